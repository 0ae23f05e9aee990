// CCancelableSocket: the waiting variant. Nothing it does may block past a
// 300 ms slice, so a set stop flag is always seen: sends and receives use
// non-blocking calls and wait with poll (no descriptor-number limit), and
// the listening descriptor is made non-blocking so that a connection that
// vanishes between the wait and accept cannot hang the listener.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

#include "wire/Socket.h"

namespace tlvv {
namespace {

constexpr int kWaitSliceMilliseconds = 300;
// Hands at most this much to one send call.
constexpr std::size_t kMaxWaitingSend = 64 * 1024;

}  // namespace

bool CCancelableSocket::StopRequested() const {
    return m_pStopFlag != nullptr && m_pStopFlag->nStop.load(std::memory_order_relaxed) != 0;
}

int32_t CCancelableSocket::CheckStop() const {
    return StopRequested() ? SB_CANCELED : SB_OK;
}

int CCancelableSocket::IoFlags() const {
    return MSG_DONTWAIT;
}

std::size_t CCancelableSocket::MaxSendChunk() const {
    return kMaxWaitingSend;
}

int32_t CCancelableSocket::WaitReady(bool bForWrite) {
    // The SSL channel may need the other direction first; re-trying it
    // after every slice keeps such a wait from lasting.
    return WaitSlices(bForWrite ? POLLOUT : POLLIN, m_bSslMode);
}

int32_t CCancelableSocket::WaitSlices(short nEvents, bool bOneSlice) {
    for (;;) {
        if (StopRequested()) {
            return SB_CANCELED;
        }
        pollfd waitFor{m_hSocket, nEvents, 0};
        const int nReady = poll(&waitFor, 1, kWaitSliceMilliseconds);
        if (nReady < 0 && errno != EINTR) {
            return SystemFailure("select", errno);
        }
        // An error or hang-up condition counts as ready: the next call
        // reports it.
        if (nReady > 0) {
            return SB_OK;
        }
        if (StopRequested()) {
            return SB_CANCELED;
        }
        if (bOneSlice) {
            return SB_OK;
        }
    }
}

int32_t CCancelableSocket::Accept(int& hSocketOut) {
    if (StopRequested()) {
        return SB_CANCELED;
    }
    const int nFlags = fcntl(m_hSocket, F_GETFL);
    if (nFlags < 0 || ((nFlags & O_NONBLOCK) == 0 && fcntl(m_hSocket, F_SETFL, nFlags | O_NONBLOCK) != 0)) {
        return SystemFailure("ioctlsocket", errno);
    }
    for (;;) {
        if (const int32_t nWait = WaitSlices(POLLIN, false); nWait != SB_OK) {
            return nWait;
        }
        // The accepted descriptor does not inherit the listener's
        // non-blocking mode.
        const int hAccepted = accept4(m_hSocket, nullptr, nullptr, SOCK_CLOEXEC);
        if (hAccepted >= 0) {
            hSocketOut = hAccepted;
            return SB_OK;
        }
        const int nError = errno;
        if (nError != EAGAIN && nError != EWOULDBLOCK && nError != EINTR && nError != ECONNABORTED) {
            return SystemFailure("accept", nError);
        }
    }
}

int32_t CCancelableSocket::Send(const void* pData, std::size_t nLength) {
    return CBlockingSocket::Send(pData, nLength);
}

int32_t CCancelableSocket::Receive(void* pBuffer, std::size_t nLength) {
    return ReceiveAll(pBuffer, nLength, "recv");
}

}  // namespace tlvv
