#include "client/ClientSocket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>

#include "client/ClientTls.h"

namespace tlvv::client {

namespace {

// Waits are cut into slices so that a Cancel from another thread is seen.
constexpr int kSliceMilliseconds = 300;

using Clock = std::chrono::steady_clock;

}  // namespace

int32_t CClientSocket::Open(const std::string& strHost, uint16_t nPort) {
    if (const int32_t nResult = Create(false, true, true); nResult != SB_OK) {
        return nResult;
    }
    return Connect(strHost, nPort);
}

int32_t CClientSocket::StartTls(const std::string& strCaFile) {
    std::string strError;
    std::unique_ptr<CClientTlsChannel> pChannel = CClientTlsChannel::Create(m_hSocket, strCaFile, strError);
    if (!pChannel) {
        return Fail("Error at SSL_connect(): " + strError);
    }
    // The handshake waits here, under the time limit, never in a call.
    const int nFlags = fcntl(m_hSocket, F_GETFL);
    if (nFlags < 0 || fcntl(m_hSocket, F_SETFL, nFlags | O_NONBLOCK) != 0) {
        return SystemFailure("ioctlsocket", errno);
    }
    for (;;) {
        const int nStep = pChannel->HandshakeStep();
        if (nStep == 1) {
            break;
        }
        if (nStep < 0) {
            return Fail("Error at SSL_connect(): " + pChannel->ErrorText(pChannel->LastError()));
        }
        if (const int32_t nWait = WaitFor(pChannel->WantedEvents(), "SSL_connect"); nWait != SB_OK) {
            return nWait;
        }
    }
    return EnterSslMode(std::move(pChannel));
}

int32_t CClientSocket::Fail(const std::string& strText) {
    m_strLastError = strText;
    return SB_SOCKET_ERROR;
}

int32_t CClientSocket::CheckStop() const {
    return m_bCanceled.load() ? SB_CANCELED : SB_OK;
}

int CClientSocket::IoFlags() const {
    // Never block in the call: the wait below carries the time limit.
    return MSG_DONTWAIT;
}

int32_t CClientSocket::WaitReady(bool bForWrite) {
    short nEvents = bForWrite ? POLLOUT : POLLIN;
    if (m_bSslMode) {
        // TLS may need the other direction first (a handshake message).
        if (const auto* pChannel = dynamic_cast<const CClientTlsChannel*>(m_pSslChannel.get());
            pChannel != nullptr && pChannel->WantedEvents() != 0) {
            nEvents = pChannel->WantedEvents();
        }
    }
    return WaitFor(nEvents, bForWrite ? "send" : "recv");
}

int32_t CClientSocket::WaitFor(short nEvents, const char* pCallName) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(m_nTimeoutMs);
    for (;;) {
        if (m_bCanceled.load()) {
            return SB_CANCELED;
        }
        int nSlice = kSliceMilliseconds;
        if (m_nTimeoutMs > 0) {
            const auto nLeft =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (nLeft <= 0) {
                return SystemFailure(pCallName, ETIMEDOUT);
            }
            nSlice = static_cast<int>(std::min<long long>(nSlice, nLeft));
        }
        pollfd waitFor{m_hSocket, nEvents, 0};
        const int nReady = poll(&waitFor, 1, nSlice);
        if (nReady > 0) {
            // Errors and hang-ups count as ready: the next call reports them.
            return SB_OK;
        }
        if (nReady < 0 && errno != EINTR) {
            return SystemFailure("select", errno);
        }
    }
}

}  // namespace tlvv::client
