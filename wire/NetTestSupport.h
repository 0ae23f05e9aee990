// Helpers of the net tests: connected socket pairs, raw peer I/O and frame
// bytes. Test-only; failures are reported through GoogleTest.
#pragma once

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "wire/Socket.h"
#include "wire/WireFormat.h"

namespace tlvv::nettest {

// Two connected stream sockets of this machine, adopted by the two objects.
inline void ConnectPair(CBlockingSocket& first, CBlockingSocket& second) {
    int arrFds[2] = {-1, -1};
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, arrFds));
    first.Attach(arrFds[0]);
    second.Attach(arrFds[1]);
}

// A loopback TCP connection: the client connected to an accepted socket,
// both made as the server makes its listening socket.
inline void ConnectTcp(CBlockingSocket& client, CBlockingSocket& accepted) {
    CBlockingSocket listener;
    ASSERT_EQ(SB_OK, listener.Create(false, true, true));
    ASSERT_EQ(SB_OK, listener.Bind("127.0.0.1", 0));
    ASSERT_EQ(SB_OK, listener.Listen());
    ASSERT_EQ(SB_OK, client.Create(false, false, false));
    ASSERT_EQ(SB_OK, client.Connect("127.0.0.1", listener.GetLocalPort()));
    int hAccepted = kInvalidSocket;
    ASSERT_EQ(SB_OK, listener.Accept(hAccepted));
    accepted.Attach(hAccepted);
}

// Writes all bytes to the descriptor as they are.
inline void WriteRaw(int hSocket, const std::string& strBytes) {
    std::size_t nDone = 0;
    while (nDone < strBytes.size()) {
        const ssize_t n = ::send(hSocket, strBytes.data() + nDone, strBytes.size() - nDone, MSG_NOSIGNAL);
        ASSERT_GT(n, 0);
        nDone += static_cast<std::size_t>(n);
    }
}

// Reads exactly nCount bytes (fewer only when the peer closes).
inline std::string ReadRaw(int hSocket, std::size_t nCount) {
    std::string strBytes(nCount, '\0');
    std::size_t nDone = 0;
    while (nDone < nCount) {
        const ssize_t n = ::recv(hSocket, strBytes.data() + nDone, nCount - nDone, 0);
        if (n <= 0) {
            break;
        }
        nDone += static_cast<std::size_t>(n);
    }
    strBytes.resize(nDone);
    return strBytes;
}

inline std::string BigEndian(uint32_t nValue) {
    uint8_t arrBytes[4];
    PutBigEndian32(arrBytes, nValue);
    return std::string(reinterpret_cast<const char*>(arrBytes), 4);
}

inline std::string FrameBytes(uint32_t nWireLength, uint32_t nOriginalLength, uint32_t nCompressed,
                              const std::string& strBody) {
    return BigEndian(nWireLength) + BigEndian(nOriginalLength) + BigEndian(nCompressed) + strBody;
}

}  // namespace tlvv::nettest
