#include "testsupport/Ports.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <set>

namespace tlvv::testsupport {
namespace {

// A TCP socket on 127.0.0.1:nPort, optionally with SO_REUSEADDR and
// listening; -1 with errno set when bind or listen fails.
class CProbe {
public:
    // Only bind and listen failures end up in m_nError. The setsockopt result is not recorded, so
    // a probe asked to reuse still reports only what bind and listen say.
    CProbe(uint16_t nPort, bool bReuse, bool bListen) {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int nOn = 1;
        if (bReuse) {
            ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &nOn, sizeof(nOn));
        }
        const sockaddr_in address = Loopback(nPort);
        if (::bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
            (bListen && ::listen(m_fd, 4) != 0)) {
            m_nError = errno;
        }
    }
    ~CProbe() { ::close(m_fd); }
    CProbe(const CProbe&) = delete;
    CProbe& operator=(const CProbe&) = delete;

    // Port and address are converted to network byte order, so the same loopback address serves
    // both the probes and ConnectError.
    static sockaddr_in Loopback(uint16_t nPort) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(nPort);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return address;
    }
    int Error() const { return m_nError; }

private:
    int m_fd = -1;
    int m_nError = 0;
};

// Errno of a connection attempt to 127.0.0.1:nPort (0 when it connects).
int ConnectError(uint16_t nPort) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = CProbe::Loopback(nPort);
    // Yields 0 when connect succeeds. Otherwise errno is read right after connect, before close
    // can overwrite it.
    const int nError = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 ? 0 : errno;
    ::close(fd);
    return nError;
}

TEST(HoldFreePortsTest, HeldPortsAreDistinctAndRefuseConnections) {
    std::set<uint16_t> setPorts;
    // Three calls of four ports each must give 12 distinct ports, because earlier ports stay held
    // until the process exits. The smallest of them must then refuse a connection.
    for (int nRound = 0; nRound < 3; ++nRound) {
        for (const uint16_t nPort : HoldFreePorts(4)) {
            EXPECT_TRUE(setPorts.insert(nPort).second) << nPort << " handed out twice";
        }
    }
    EXPECT_EQ(setPorts.size(), 12u);
    EXPECT_EQ(ConnectError(*setPorts.begin()), ECONNREFUSED) << "nobody listens on a held port";
}

// Only a listener with SO_REUSEADDR (as the server binds) takes a held port,
// and only one at a time.
TEST(HoldFreePortsTest, OnlyOneReusingListenerTakesAHeldPort) {
    const std::vector<uint16_t> vecPorts = HoldFreePorts(1);
    ASSERT_EQ(vecPorts.size(), 1u);
    const uint16_t nPort = vecPorts[0];

    // Probed before any listener exists, so EADDRINUSE here can only come from the holder's bind.
    const CProbe plain(nPort, false, false);
    EXPECT_EQ(plain.Error(), EADDRINUSE) << "a bind without SO_REUSEADDR must not get it";

    // Binding with SO_REUSEADDR and listening, as the server does, takes the port over, and a
    // connect then succeeds.
    const CProbe server(nPort, true, true);
    ASSERT_EQ(server.Error(), 0);
    EXPECT_EQ(ConnectError(nPort), 0);

    // A second reusing listener fails, because the port now has a listener, not just the
    // non-listening holder.
    const CProbe second(nPort, true, true);
    EXPECT_EQ(second.Error(), EADDRINUSE) << "a port in use stays in use";
}

}  // namespace
}  // namespace tlvv::testsupport
