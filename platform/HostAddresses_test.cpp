/*
 * Checks the address rule in two ways. A table of made-up interface lists goes through
 * HostAddressesFromInterfaces, covering down interfaces, non-IPv4 families, duplicates, loopback
 * and malformed text. GetHostAddresses is also compared against this machine's own getifaddrs
 * list.
 */
#include "platform/HostAddresses.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tlvv::platform {
namespace {

constexpr unsigned int kUp = IFF_UP;
// Loopback rows carry IFF_LOOPBACK to show that the flag does not exclude them.
constexpr unsigned int kUpLoopback = IFF_UP | IFF_LOOPBACK;

struct SHostAddressCase {
    const char* pszName;
    std::vector<SInterfaceAddress> vecInterfaces;
    EHostAddressResult eExpected;
    std::vector<std::string> vecExpected;
};

TEST(HostAddressesTest, InterfaceListGivesUpIPv4AddressesInOrderOnce) {
    const std::vector<SHostAddressCase> vecCases = {
        {"mixed list",
         {
             {"lo", kUpLoopback, AF_INET, "127.0.0.1"},
             {"lo", kUpLoopback, AF_INET6, "::1"},
             {"eth0", kUp, AF_PACKET, ""},
             {"eth0", kUp, AF_INET, "192.0.2.2"},
             {"eth1", 0, AF_INET, "198.51.100.9"},  // down
             {"eth0", kUp, AF_INET6, "2001:db8::2"},
             {"eth0:1", kUp, AF_INET, "192.0.2.2"},  // duplicate
             {"wlan0", kUp, AF_INET, "203.0.113.4"},
         },
         EHostAddressResult::kOk,
         {"127.0.0.1", "192.0.2.2", "203.0.113.4"}},
        {"loopback alone still counts",
         {{"lo", kUpLoopback, AF_INET, "127.0.0.1"}},
         EHostAddressResult::kOk,
         {"127.0.0.1"}},
        {"empty list", {}, EHostAddressResult::kNoAddress, {}},
        {"only down or non-IPv4",
         {{"eth0", 0, AF_INET, "192.0.2.2"}, {"eth1", kUp, AF_INET6, "2001:db8::1"}},
         EHostAddressResult::kNoAddress,
         {}},
        {"malformed address text is skipped",
         {{"eth0", kUp, AF_INET, "not an address"}, {"eth1", kUp, AF_INET, "192.0.2.300"}},
         EHostAddressResult::kNoAddress,
         {}},
    };
    for (const SHostAddressCase& testCase : vecCases) {
        SCOPED_TRACE(testCase.pszName);
        // The "stale" seed must be gone afterwards, even in kNoAddress cases, which proves the
        // vector is replaced rather than appended to.
        std::vector<std::string> vecAddresses = {"stale"};
        EXPECT_EQ(HostAddressesFromInterfaces(testCase.vecInterfaces, vecAddresses), testCase.eExpected);
        EXPECT_EQ(vecAddresses, testCase.vecExpected);
    }
}

// The real list must reach every address a remote client can use, not only
// what the host's own name resolves to (often a loopback address alone).
TEST(HostAddressesTest, ThisHostListsEveryUpIPv4Interface) {
    // The expected list is built straight from getifaddrs with the same up-and-IPv4 test. It may
    // hold duplicates, which is harmless because only membership is checked below.
    std::vector<std::string> vecExpected;
    ifaddrs* pFirst = nullptr;
    ASSERT_EQ(::getifaddrs(&pFirst), 0);
    for (const ifaddrs* p = pFirst; p != nullptr; p = p->ifa_next) {
        if (p->ifa_addr == nullptr || p->ifa_addr->sa_family != AF_INET || (p->ifa_flags & IFF_UP) == 0) {
            continue;
        }
        char szText[INET_ADDRSTRLEN] = {};
        ASSERT_NE(::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(p->ifa_addr)->sin_addr, szText,
                              sizeof(szText)),
                  nullptr);
        vecExpected.emplace_back(szText);
    }
    ::freeifaddrs(pFirst);
    // With no up IPv4 interface, GetHostAddresses would return kNoAddress, so the test is skipped
    // rather than failed.
    if (vecExpected.empty()) {
        GTEST_SKIP() << "no up IPv4 interface on this machine";
    }

    std::vector<std::string> vecAddresses;
    ASSERT_EQ(GetHostAddresses(vecAddresses), EHostAddressResult::kOk);
    // Only membership is checked, not order or length.
    for (const std::string& strAddress : vecExpected) {
        EXPECT_NE(std::find(vecAddresses.begin(), vecAddresses.end(), strAddress), vecAddresses.end())
            << strAddress;
    }
}

}  // namespace
}  // namespace tlvv::platform
