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

}  // namespace tlvv
