#include "platform/HostAddresses.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

namespace tlvv::platform {

EHostAddressResult GetHostAddresses(std::vector<std::string>& vecAddressesOut) {
    vecAddressesOut.clear();
    char szHost[512] = {};
    if (::gethostname(szHost, sizeof(szHost) - 1) != 0) {
        return EHostAddressResult::kLookupFailed;
    }

    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;  // one entry per address rather than one per socket type
    addrinfo* pFirst = nullptr;
    const int nResult = ::getaddrinfo(szHost, nullptr, &hints, &pFirst);
    struct SFree {
        void operator()(addrinfo* p) const { ::freeaddrinfo(p); }
    };
    const std::unique_ptr<addrinfo, SFree> pList(pFirst);
    if (nResult == EAI_NODATA || nResult == EAI_ADDRFAMILY) {
        return EHostAddressResult::kNoAddress;  // the name is known, it has no IPv4 address
    }
    if (nResult != 0) {
        return EHostAddressResult::kLookupFailed;
    }

    std::vector<std::string> vecAddresses;
    for (const addrinfo* p = pList.get(); p != nullptr; p = p->ai_next) {
        if (p->ai_family != AF_INET || p->ai_addr == nullptr || p->ai_addrlen < sizeof(sockaddr_in)) {
            continue;
        }
        const auto* pAddress = reinterpret_cast<const sockaddr_in*>(p->ai_addr);
        char szText[INET_ADDRSTRLEN] = {};
        if (::inet_ntop(AF_INET, &pAddress->sin_addr, szText, sizeof(szText)) == nullptr) {
            continue;
        }
        if (std::find(vecAddresses.begin(), vecAddresses.end(), szText) == vecAddresses.end()) {
            vecAddresses.emplace_back(szText);
        }
    }
    if (vecAddresses.empty()) {
        return EHostAddressResult::kNoAddress;
    }
    vecAddressesOut = std::move(vecAddresses);
    return EHostAddressResult::kOk;
}

}  // namespace tlvv::platform
