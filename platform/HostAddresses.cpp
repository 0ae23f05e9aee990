/*
 * Lists this host's IPv4 addresses by reading the interface list with getifaddrs and copying each
 * entry into an SInterfaceAddress (name, flags, family, numeric text). HostAddressesFromInterfaces
 * then filters that snapshot. Because reading and filtering are split, tests can run the rule on a
 * made-up list. AddressText gives text for IPv4 and IPv6 entries only.
 */
#include "platform/HostAddresses.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <memory>

namespace tlvv::platform {

namespace {

// Numeric text of an interface address, empty for families without one.
std::string AddressText(const sockaddr* pAddress) {
    // Sized for IPv6 text, the longer of the two forms, so one buffer serves both families.
    char szText[INET6_ADDRSTRLEN] = {};
    if (pAddress->sa_family == AF_INET) {
        const auto* pIn = reinterpret_cast<const sockaddr_in*>(pAddress);
        if (::inet_ntop(AF_INET, &pIn->sin_addr, szText, sizeof(szText)) != nullptr) {
            return szText;
        }
    } else if (pAddress->sa_family == AF_INET6) {
        const auto* pIn6 = reinterpret_cast<const sockaddr_in6*>(pAddress);
        if (::inet_ntop(AF_INET6, &pIn6->sin6_addr, szText, sizeof(szText)) != nullptr) {
            return szText;
        }
    }
    // Other families, such as AF_PACKET, and failed conversions give empty text.
    return {};
}

}  // namespace

EHostAddressResult HostAddressesFromInterfaces(const std::vector<SInterfaceAddress>& vecInterfaces,
                                               std::vector<std::string>& vecAddressesOut) {
    vecAddressesOut.clear();
    for (const SInterfaceAddress& entry : vecInterfaces) {
        // Loopback is kept, because only IFF_UP is tested and IFF_LOOPBACK is not.
        if ((entry.nFlags & IFF_UP) == 0 || entry.nFamily != AF_INET) {
            continue;
        }
        // Re-print the parsed address so every entry has one canonical text.
        in_addr address{};
        char szText[INET_ADDRSTRLEN] = {};
        if (::inet_pton(AF_INET, entry.strAddress.c_str(), &address) != 1 ||
            ::inet_ntop(AF_INET, &address, szText, sizeof(szText)) == nullptr) {
            continue;
        }
        if (std::find(vecAddressesOut.begin(), vecAddressesOut.end(), szText) == vecAddressesOut.end()) {
            vecAddressesOut.emplace_back(szText);
        }
    }
    return vecAddressesOut.empty() ? EHostAddressResult::kNoAddress : EHostAddressResult::kOk;
}

EHostAddressResult GetHostAddresses(std::vector<std::string>& vecAddressesOut) {
    vecAddressesOut.clear();
    ifaddrs* pFirst = nullptr;
    // On failure the output stays empty from the clear above.
    if (::getifaddrs(&pFirst) != 0) {
        return EHostAddressResult::kLookupFailed;
    }
    struct SFree {
        void operator()(ifaddrs* p) const { ::freeifaddrs(p); }
    };
    // Frees the list on every return path, including when a push_back below throws.
    const std::unique_ptr<ifaddrs, SFree> pList(pFirst);

    std::vector<SInterfaceAddress> vecInterfaces;
    for (const ifaddrs* p = pList.get(); p != nullptr; p = p->ifa_next) {
        SInterfaceAddress entry;
        entry.strName = p->ifa_name != nullptr ? p->ifa_name : "";
        entry.nFlags = p->ifa_flags;
        // An entry with no address gets AF_UNSPEC and an empty string, so the family test in the
        // filter drops it.
        entry.nFamily = p->ifa_addr != nullptr ? p->ifa_addr->sa_family : AF_UNSPEC;
        if (p->ifa_addr != nullptr) {
            entry.strAddress = AddressText(p->ifa_addr);
        }
        vecInterfaces.push_back(std::move(entry));
    }

    // Filled through a local, so the caller's vector is replaced only on kOk.
    std::vector<std::string> vecAddresses;
    const EHostAddressResult eResult = HostAddressesFromInterfaces(vecInterfaces, vecAddresses);
    if (eResult == EHostAddressResult::kOk) {
        vecAddressesOut = std::move(vecAddresses);
    }
    return eResult;
}

}  // namespace tlvv::platform
