// CCancelableSocket: the waiting variant. Nothing it does may block past a
// 300 ms slice, so a set stop flag is always seen: sends and receives use
// non-blocking calls and wait with poll (no descriptor-number limit), and
// the listening descriptor is made non-blocking so that a connection that
// vanishes between the wait and accept cannot hang the listener. The time
// limits are checked only where a call waits, so a peer that keeps the
// bytes coming costs no clock reads beyond one per call that moved some.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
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

void CCancelableSocket::SetWaitLimits(const SWaitLimits& limits) {
    m_limits = limits;
    m_bLimitsPending = false;
    m_bLimitsActive = limits.total.count() > 0 || limits.stall.count() > 0;
    m_started = m_lastProgress = Clock::now();
}

void CCancelableSocket::SetWaitLimitsFromNextByte(const SWaitLimits& limits) {
    m_limits = limits;
    m_bLimitsActive = false;
    m_bLimitsPending = limits.total.count() > 0 || limits.stall.count() > 0;
}

void CCancelableSocket::ClearWaitLimits() {
    m_limits = SWaitLimits{};
    m_bLimitsPending = false;
    m_bLimitsActive = false;
}

std::optional<CCancelableSocket::Clock::time_point> CCancelableSocket::Deadline() const {
    if (!m_bLimitsActive || m_limits.total.count() <= 0) {
        return std::nullopt;
    }
    return m_started + m_limits.total;
}

void CCancelableSocket::NoteProgress() {
    if (m_bLimitsPending) {
        m_bLimitsPending = false;
        m_bLimitsActive = true;
        m_started = m_lastProgress = Clock::now();
    } else if (m_bLimitsActive && m_limits.stall.count() > 0) {
        m_lastProgress = Clock::now();
    }
}

std::optional<CCancelableSocket::Clock::time_point> CCancelableSocket::LimitEnd() const {
    if (!m_bLimitsActive) {
        return std::nullopt;
    }
    std::optional<Clock::time_point> end = Deadline();
    if (m_limits.stall.count() > 0) {
        const Clock::time_point stallEnd = m_lastProgress + m_limits.stall;
        end = end ? std::min(*end, stallEnd) : stallEnd;
    }
    return end;
}

int32_t CCancelableSocket::WaitReady(bool bForWrite) {
    // The SSL channel may need the other direction first; re-trying it
    // after every slice keeps such a wait from lasting.
    return WaitSlices(bForWrite ? POLLOUT : POLLIN, m_bSslMode, bForWrite ? "send" : "recv");
}

int32_t CCancelableSocket::WaitSlices(short nEvents, bool bOneSlice, const char* pCallName) {
    const std::optional<Clock::time_point> end = LimitEnd();
    for (;;) {
        if (StopRequested()) {
            return SB_CANCELED;
        }
        int nSlice = kWaitSliceMilliseconds;
        if (end) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*end - Clock::now()).count();
            if (left <= 0) {
                return SystemFailure(pCallName, ETIMEDOUT);
            }
            nSlice = static_cast<int>(std::min<decltype(left)>(left, nSlice));
        }
        pollfd waitFor{m_hSocket, nEvents, 0};
        const int nReady = poll(&waitFor, 1, nSlice);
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
        if (const int32_t nWait = WaitSlices(POLLIN, false, "accept"); nWait != SB_OK) {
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
