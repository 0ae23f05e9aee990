/*
 * Picks the listening addresses from ServerIP and the host's list, and words a failed address
 * lookup for the start-up log.
 */
#include "service/host/ListenAddresses.h"

#include <algorithm>

namespace tlvv {

std::vector<std::string> ChooseListenAddresses(const std::string& strServerIP,
                                               const std::vector<std::string>& vecHostAddresses) {
    std::vector<std::string> vecAddresses;
    if (std::find(vecHostAddresses.begin(), vecHostAddresses.end(), strServerIP) != vecHostAddresses.end()) {
        vecAddresses.push_back(strServerIP);
    } else {
        vecAddresses = vecHostAddresses;
    }
    if (std::find(vecAddresses.begin(), vecAddresses.end(), kLoopbackAddress) == vecAddresses.end()) {
        vecAddresses.push_back(kLoopbackAddress);
    }
    return vecAddresses;
}

bool HostAddressFailure(platform::EHostAddressResult eResult, std::string& strActionOut,
                        std::string& strMessageOut) {
    switch (eResult) {
        case platform::EHostAddressResult::kOk:
            return false;
        case platform::EHostAddressResult::kNoAddress:
            strActionOut = "Check Server Ips";
            strMessageOut = "There is no IP address on the host.";
            return true;
        case platform::EHostAddressResult::kLookupFailed:
            break;
    }
    // Reached for kLookupFailed and for any value outside the switch's cases.
    strActionOut = "Get Available Ips On Server";
    strMessageOut = "Error getting IP address of the host.";
    return true;
}

}  // namespace tlvv
