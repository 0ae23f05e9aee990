#include "service/host/ListenAddresses.h"

#include <gtest/gtest.h>

namespace tlvv {
namespace {

using Addresses = std::vector<std::string>;

TEST(ListenAddressesTest, ServerIpChoosesAndLoopbackIsAlwaysServedOnce) {
    const Addresses vecTwo = {"10.0.0.5", "192.168.1.2"};
    const struct {
        const char* pServerIP;
        Addresses vecHost;
        Addresses vecExpected;
    } cases[] = {
        {"10.0.0.5", vecTwo, {"10.0.0.5", "127.0.0.1"}},
        {"192.168.1.2", vecTwo, {"192.168.1.2", "127.0.0.1"}},
        {"All IPs", vecTwo, {"10.0.0.5", "192.168.1.2", "127.0.0.1"}},
        // An address the host does not have is served like "All IPs".
        {"10.9.9.9", vecTwo, {"10.0.0.5", "192.168.1.2", "127.0.0.1"}},
        // The match is exact text: a stray blank is not the address.
        {"10.0.0.5 ", vecTwo, {"10.0.0.5", "192.168.1.2", "127.0.0.1"}},
        {"", vecTwo, {"10.0.0.5", "192.168.1.2", "127.0.0.1"}},
        // The resolver listed the loopback already: it keeps its place, once.
        {"All IPs", {"127.0.0.1", "10.0.0.5"}, {"127.0.0.1", "10.0.0.5"}},
        {"127.0.0.1", {"10.0.0.5", "127.0.0.1"}, {"127.0.0.1"}},
        {"All IPs", {}, {"127.0.0.1"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ChooseListenAddresses(c.pServerIP, c.vecHost), c.vecExpected)
            << "ServerIP '" << c.pServerIP << "'";
    }
}

}  // namespace
}  // namespace tlvv
