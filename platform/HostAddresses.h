// The IPv4 addresses of this host, as the resolver gives them for the host's
// own name. Thread-safe.
#pragma once

#include <string>
#include <vector>

namespace tlvv::platform {

enum class EHostAddressResult {
    kOk,            // at least one address
    kLookupFailed,  // the host name could not be read or resolved
    kNoAddress,     // the name resolves, but to no IPv4 address
};

// Dotted addresses ("192.0.2.7") in the resolver's order, each once. The
// list is filled only with kOk.
EHostAddressResult GetHostAddresses(std::vector<std::string>& vecAddressesOut);

}  // namespace tlvv::platform
