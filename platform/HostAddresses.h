// The IPv4 addresses of this host, taken from its network interfaces (never
// from resolving the host's own name, which often maps to a loopback address
// alone or does not resolve at all). Thread-safe.
#pragma once

#include <string>
#include <vector>

namespace tlvv::platform {

enum class EHostAddressResult {
    kOk,            // at least one address
    kLookupFailed,  // the interface list could not be read
    kNoAddress,     // no interface that is up has an IPv4 address
};

// One address of one interface, as the interface list reports it.
struct SInterfaceAddress {
    std::string strName;      // interface name ("eth0"); one interface may appear several times
    unsigned int nFlags = 0;  // IFF_* flags of the interface
    int nFamily = 0;          // AF_INET, AF_INET6, AF_PACKET, ... (AF_UNSPEC when it has no address)
    std::string strAddress;   // numeric text of the address for AF_INET/AF_INET6, else empty
};

// Dotted addresses ("192.0.2.7") of every interface that is up, loopback
// included, in interface order, each once. The list is filled only with kOk.
EHostAddressResult GetHostAddresses(std::vector<std::string>& vecAddressesOut);

// The rule GetHostAddresses applies to the system's interface list: the
// IPv4 addresses of up interfaces in list order, duplicates dropped, text
// that is not a dotted IPv4 address skipped. kOk or kNoAddress; the list
// is always replaced (empty unless kOk).
EHostAddressResult HostAddressesFromInterfaces(const std::vector<SInterfaceAddress>& vecInterfaces,
                                               std::vector<std::string>& vecAddressesOut);

}  // namespace tlvv::platform
