#include "testsupport/Ports.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>

namespace tlvv::testsupport {

namespace {

// Sockets that hold handed-out ports; closed only when the process ends.
std::mutex g_mutexHeld;
std::vector<int> g_vecHeld;

// Binds a fresh socket to a port the kernel picks among those nothing is
// bound to; -1 when that fails.
int BindHolder(uint16_t& nPortOut) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    const int nOn = 1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    socklen_t nLength = sizeof(address);
    if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &nOn, sizeof(nOn)) != 0 ||
        ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &nLength) != 0) {
        ::close(fd);
        return -1;
    }
    nPortOut = ntohs(address.sin_port);
    return fd;
}

}  // namespace

std::vector<uint16_t> HoldFreePorts(int nCount) {
    std::vector<uint16_t> vecPorts;
    std::lock_guard<std::mutex> lock(g_mutexHeld);
    for (int i = 0; i < nCount; ++i) {
        uint16_t nPort = 0;
        const int fd = BindHolder(nPort);
        if (fd < 0) {
            break;
        }
        g_vecHeld.push_back(fd);
        vecPorts.push_back(nPort);
    }
    return vecPorts;
}

}  // namespace tlvv::testsupport
