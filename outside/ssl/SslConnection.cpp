/*
 * Runs the server side of one TLS connection over a socket descriptor and maps OpenSSL results
 * onto the channel's error numbers. Create ties a new SSL object to a socket BIO that reads the
 * descriptor from m_socketState. Accept switches the descriptor to non-blocking for the length of
 * Handshake, which alternates SSL_accept with poll waits until a deadline. Write and Read pass a
 * failed call to FailureOf, which turns it into a would-block or failure number. Any fatal error
 * sets m_bBroken, and that flag stops Shutdown from sending close_notify.
 */
#include "outside/ssl/SslConnection.h"

#include <fcntl.h>
#include <openssl/err.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "outside/ssl/SslErrors.h"

namespace tlvv {
namespace {

// How long one wait of a handshake that can be given up lasts at most.
constexpr int kGiveUpSliceMilliseconds = 300;

// Whole milliseconds left until the deadline, rounded up; 0 when it passed.
int MillisecondsLeft(std::chrono::steady_clock::time_point deadline) {
    // A deadline already reached or passed gives 0, and the handshake takes 0 to mean time out.
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) {
        return 0;
    }
    // Rounding up keeps a short remainder from turning into a zero-length poll: 1.2 ms left gives
    // 2, not 1. The value is clamped to INT_MAX because poll takes an int timeout.
    const auto nMilliseconds = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return static_cast<int>(std::min<decltype(nMilliseconds)>(nMilliseconds, INT_MAX));
}

}  // namespace

std::unique_ptr<CSslConnection> CSslConnection::Create(SSL_CTX* pContext, const BIO_METHOD* pBioMethod,
                                                       int hSocket) {
    // The BIO is given the address of m_socketState, so the state must sit in this heap object,
    // whose address does not move while the unique_ptr owns it.
    auto pConnection = std::make_unique<CSslConnection>();
    pConnection->m_socketState.hSocket = hSocket;
    pConnection->m_pSsl.reset(SSL_new(pContext));
    BioPtr pBio = NewSocketBio(pBioMethod, &pConnection->m_socketState);
    // On failure the owning pointers free whichever of the SSL object and the BIO was made.
    if (!pConnection->m_pSsl || !pBio) {
        return nullptr;
    }
    // SSL_set_bio takes over the one reference for both directions.
    BIO* pRawBio = pBio.release();
    SSL_set_bio(pConnection->m_pSsl.get(), pRawBio, pRawBio);
    return pConnection;
}

int CSslConnection::Accept(std::chrono::milliseconds timeout, const std::function<bool()>& fnGiveUp) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    const int hSocket = m_socketState.hSocket;
    // The original flags are kept so that the exact mode can be put back after the handshake,
    // whatever its result.
    const int nFlags = ::fcntl(hSocket, F_GETFL);
    if (nFlags < 0) {
        m_bBroken = true;
        return kSslAcceptFailed;
    }
    // The handshake waits with poll, never in a blocking read, so the
    // deadline holds whatever the peer does.
    const bool bWasBlocking = (nFlags & O_NONBLOCK) == 0;
    if (bWasBlocking && ::fcntl(hSocket, F_SETFL, nFlags | O_NONBLOCK) != 0) {
        m_bBroken = true;
        return kSslAcceptFailed;
    }
    // The deadline is fixed once here. Retries inside Handshake draw on the same budget instead of
    // each getting a fresh timeout.
    const int nResult = Handshake(deadline, fnGiveUp);
    if (bWasBlocking) {
        ::fcntl(hSocket, F_SETFL, nFlags);
    }
    // A failed handshake counts as broken, so a later Shutdown on this object sends nothing.
    if (nResult != 0) {
        m_bBroken = true;
    }
    return nResult;
}

int CSslConnection::Handshake(std::chrono::steady_clock::time_point deadline,
                              const std::function<bool()>& fnGiveUp) {
    for (;;) {
        ERR_clear_error();
        // When SSL_accept returns 1 the handshake is complete. Any other result is classified.
        // Only WANT_READ and WANT_WRITE lead to a wait, and the poll event chosen is the direction
        // the TLS layer is waiting for.
        const int nResult = SSL_accept(m_pSsl.get());
        if (nResult == 1) {
            return 0;
        }
        short nEvents = 0;
        switch (SSL_get_error(m_pSsl.get(), nResult)) {
            case SSL_ERROR_WANT_READ:
                nEvents = POLLIN;
                break;
            case SSL_ERROR_WANT_WRITE:
                nEvents = POLLOUT;
                break;
            default:
                return kSslAcceptFailed;
        }
        // The inner loop repeats poll until the socket is ready. A zero result (a slice ran out)
        // or EINTR loops back to recompute the remaining time. Readiness breaks out so that
        // SSL_accept is tried again.
        for (;;) {
            int nWait = MillisecondsLeft(deadline);
            // fnGiveUp is checked before every wait. With a 30 s deadline and a callback, each
            // poll lasts at most 300 ms, so a true answer is seen within about one slice.
            if (nWait == 0 || (fnGiveUp && fnGiveUp())) {
                return kSslTimeOut;
            }
            if (fnGiveUp) {
                nWait = std::min(nWait, kGiveUpSliceMilliseconds);
            }
            pollfd waitFor{m_socketState.hSocket, nEvents, 0};
            const int nReady = ::poll(&waitFor, 1, nWait);
            if (nReady > 0) {
                break;
            }
            if (nReady < 0 && errno != EINTR) {
                return kSslAcceptFailed;
            }
        }
    }
}

// A null pointer or negative count fails without touching the TLS object. A zero count returns 0
// and leaves nErrorOut unchanged.
int CSslConnection::Write(const void* pData, int nCount, int& nErrorOut) {
    if (pData == nullptr || nCount < 0) {
        nErrorOut = kSslSendFailed;
        return -1;
    }
    if (nCount == 0) {
        return 0;
    }
    ERR_clear_error();
    const int nResult = SSL_write(m_pSsl.get(), pData, nCount);
    if (nResult > 0) {
        return nResult;
    }
    nErrorOut = FailureOf(nResult, kSslSendFailed);
    return -1;
}

int CSslConnection::Read(void* pBuffer, int nCount, int& nErrorOut) {
    // Unlike Write, a zero count counts as an error here, because a 0 result from Read means the
    // peer closed.
    if (pBuffer == nullptr || nCount <= 0) {
        nErrorOut = kSslRecvFailed;
        return -1;
    }
    ERR_clear_error();
    const int nResult = SSL_read(m_pSsl.get(), pBuffer, nCount);
    if (nResult > 0) {
        return nResult;
    }
    // A clean close_notify from the peer, or an unexpected EOF when the context ignores it, comes
    // back as 0 rather than as an error.
    if (SSL_get_error(m_pSsl.get(), nResult) == SSL_ERROR_ZERO_RETURN) {
        return 0;
    }
    nErrorOut = FailureOf(nResult, kSslRecvFailed);
    return -1;
}

int CSslConnection::FailureOf(int nResult, int nFailure) {
    // SSL_get_error reads this thread's OpenSSL error queue, so it has to run before the queue is
    // cleared.
    const int nSslError = SSL_get_error(m_pSsl.get(), nResult);
    ERR_clear_error();
    switch (nSslError) {
        case SSL_ERROR_WANT_WRITE:
            return kSslSendWouldBlock;
        case SSL_ERROR_WANT_READ:
            return kSslRecvWouldBlock;
        case SSL_ERROR_SYSCALL:
        case SSL_ERROR_SSL:
            // After SYSCALL or SSL errors the connection must not attempt a TLS shutdown, so it is
            // marked broken. Other codes, such as a zero return on write, fail without marking it.
            m_bBroken = true;
            return nFailure;
        default:
            return nFailure;
    }
}

void CSslConnection::Shutdown() {
    // A connection that never finished its handshake, or failed fatally, is freed without a
    // goodbye.
    if (m_bBroken || !SSL_is_init_finished(m_pSsl.get())) {
        return;
    }
    m_socketState.bNeverBlock = true;
    ERR_clear_error();
    // The result is ignored: there is a single attempt only. The error queue is cleared afterwards
    // so that nothing is left behind for later calls on this thread.
    SSL_shutdown(m_pSsl.get());
    ERR_clear_error();
}

}  // namespace tlvv
