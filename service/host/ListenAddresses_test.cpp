#include "service/host/ListenAddresses.h"

#include <gtest/gtest.h>
#include <net/if.h>
#include <sys/socket.h>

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
        // The host listed the loopback already: it keeps its place, once.
        {"All IPs", {"127.0.0.1", "10.0.0.5"}, {"127.0.0.1", "10.0.0.5"}},
        {"127.0.0.1", {"10.0.0.5", "127.0.0.1"}, {"127.0.0.1"}},
        {"All IPs", {}, {"127.0.0.1"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ChooseListenAddresses(c.pServerIP, c.vecHost), c.vecExpected)
            << "ServerIP '" << c.pServerIP << "'";
    }
}

// From the interface list to the listeners: "All IPs" serves every up
// interface's IPv4 address, not just the loopback, and a "ServerIP" naming a
// real interface is one of the host's addresses.
TEST(ListenAddressesTest, EveryUpInterfaceIsServed) {
    using platform::SInterfaceAddress;
    const std::vector<SInterfaceAddress> vecInterfaces = {
        {"lo", IFF_UP | IFF_LOOPBACK, AF_INET, "127.0.0.1"},
        {"eth0", IFF_UP, AF_INET, "192.0.2.2"},
        {"eth0", IFF_UP, AF_INET6, "2001:db8::2"},
        {"eth1", 0, AF_INET, "198.51.100.7"},  // down
    };
    Addresses vecHost;
    ASSERT_EQ(platform::HostAddressesFromInterfaces(vecInterfaces, vecHost), platform::EHostAddressResult::kOk);
    EXPECT_EQ(ChooseListenAddresses("All IPs", vecHost), (Addresses{"127.0.0.1", "192.0.2.2"}));
    EXPECT_EQ(ChooseListenAddresses("192.0.2.2", vecHost), (Addresses{"192.0.2.2", "127.0.0.1"}));
    EXPECT_EQ(ChooseListenAddresses("198.51.100.7", vecHost), (Addresses{"127.0.0.1", "192.0.2.2"}));
}

TEST(ListenAddressesTest, EachLookupFailureHasItsStartupText) {
    using platform::EHostAddressResult;
    const struct {
        EHostAddressResult eResult;
        bool bFails;
        const char* pAction;
        const char* pMessage;
    } cases[] = {
        {EHostAddressResult::kOk, false, "", ""},
        {EHostAddressResult::kNoAddress, true, "Check Server Ips", "There is no IP address on the host."},
        {EHostAddressResult::kLookupFailed, true, "Get Available Ips On Server",
         "Error getting IP address of the host."},
    };
    for (const auto& c : cases) {
        std::string strAction;
        std::string strMessage;
        EXPECT_EQ(HostAddressFailure(c.eResult, strAction, strMessage), c.bFails);
        EXPECT_EQ(strAction, c.pAction);
        EXPECT_EQ(strMessage, c.pMessage);
    }
}

}  // namespace
}  // namespace tlvv
