// Which local addresses the server listens on.
#pragma once

#include <string>
#include <vector>

#include "platform/HostAddresses.h"

namespace tlvv {

// The loopback address, served in every case so that local clients and the
// manager on the same machine can always connect.
inline constexpr char kLoopbackAddress[] = "127.0.0.1";

// "ServerIP" equal to one of the host's addresses (exact text): that address
// alone; anything else ("All IPs", an address the host does not have): all
// host addresses in their order. Then the loopback address is appended
// unless the list holds it already.
std::vector<std::string> ChooseListenAddresses(const std::string& strServerIP,
                                               const std::vector<std::string>& vecHostAddresses);

// The start-up step's log action and message for a host-address lookup that
// gave no list; false for kOk (nothing to report).
bool HostAddressFailure(platform::EHostAddressResult eResult, std::string& strActionOut,
                        std::string& strMessageOut);

}  // namespace tlvv
