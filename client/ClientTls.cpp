/*
 * Runs an OpenSSL client connection over a descriptor the caller already connected. Create builds
 * a context (TLS 1.2 at least, optionally verifying against a CA file) and an SSL object in client
 * state. HandshakeStep is then called until it returns 1, and only after that do Send and Recv
 * move data. Each failure is filed in the channel: a code, a text, the poll events to wait for
 * before repeating, and a fatal flag that keeps Disconnect from attempting a shutdown. Every call
 * first clears OpenSSL's error queue, so the error read afterwards belongs to that call.
 */
#include "client/ClientTls.h"

#include <openssl/err.h>
#include <poll.h>

#include <cerrno>
#include <cstring>

namespace tlvv::client {

namespace {

constexpr int kSendWouldBlock = 20012;
constexpr int kRecvWouldBlock = 20013;
constexpr int kSendFailed = 20010;
constexpr int kRecvFailed = 20011;
constexpr int kConnectFailed = 20009;

}  // namespace

// Drains the whole queue but keeps only the newest entry: with two errors queued, the text is the
// second one's, and the queue is left empty.
std::string TakeOpenSslError(const std::string& strFallback) {
    unsigned long nLast = 0;
    while (const unsigned long nError = ERR_get_error()) {
        nLast = nError;
    }
    if (nLast == 0) {
        return strFallback;
    }
    char szText[256] = {};
    ERR_error_string_n(nLast, szText, sizeof(szText));
    return szText;
}

std::unique_ptr<CClientTlsChannel> CClientTlsChannel::Create(int hSocket, const std::string& strCaFile,
                                                             std::string& strErrorOut) {
    ERR_clear_error();
    SslCtxPtr pContext(SSL_CTX_new(TLS_client_method()));
    if (!pContext || SSL_CTX_set_min_proto_version(pContext.get(), TLS1_2_VERSION) != 1) {
        strErrorOut = TakeOpenSslError("cannot make a TLS context");
        return nullptr;
    }
    // The protocol frames every message with its length, so a stream cut
    // short is noticed there; a missing close_notify is just an end.
    SSL_CTX_set_options(pContext.get(), SSL_OP_IGNORE_UNEXPECTED_EOF);
    if (!strCaFile.empty()) {
        if (SSL_CTX_load_verify_locations(pContext.get(), strCaFile.c_str(), nullptr) != 1) {
            strErrorOut =
                "cannot use the CA file \"" + strCaFile + "\": " + TakeOpenSslError("no certificate");
            return nullptr;
        }
        // With no verify callback, a chain that does not reach the loaded CA fails the handshake;
        // without a CA file the verify mode is left untouched.
        SSL_CTX_set_verify(pContext.get(), SSL_VERIFY_PEER, nullptr);
    }
    SslPtr pSsl(SSL_new(pContext.get()));
    if (!pSsl || SSL_set_fd(pSsl.get(), hSocket) != 1) {
        strErrorOut = TakeOpenSslError("cannot make a TLS connection");
        return nullptr;
    }
    // Client state, so the first handshake step sends the hello instead of waiting for one.
    SSL_set_connect_state(pSsl.get());
    return std::unique_ptr<CClientTlsChannel>(new CClientTlsChannel(std::move(pContext), std::move(pSsl)));
}

int CClientTlsChannel::HandshakeStep() {
    ERR_clear_error();
    const int nResult = SSL_do_handshake(m_pSsl.get());
    if (nResult == 1) {
        return 1;
    }
    const int nError = SSL_get_error(m_pSsl.get(), nResult);
    if (nError == SSL_ERROR_WANT_READ || nError == SSL_ERROR_WANT_WRITE) {
        m_nWantedEvents = nError == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT;
        return 0;
    }
    m_bFatal = true;
    m_nLastError = kConnectFailed;
    // The verify result is checked first, so a rejected certificate is reported by its reason
    // rather than by the handshake's generic error.
    const long nVerify = SSL_get_verify_result(m_pSsl.get());
    m_strLastErrorText = nVerify != X509_V_OK ? std::string("certificate not trusted: ") +
                                                    X509_verify_cert_error_string(nVerify)
                                              : TakeOpenSslError("the server ended the handshake");
    return -1;
}

int CClientTlsChannel::Failed(int nResult, int nRepeatError, int nFailError, bool bReading) {
    // Saved at once, before SSL_get_error and the text lookups below can change errno.
    const int nSavedErrno = errno;
    const int nError = SSL_get_error(m_pSsl.get(), nResult);
    switch (nError) {
        case SSL_ERROR_WANT_READ:
        case SSL_ERROR_WANT_WRITE:
            m_nWantedEvents = nError == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT;
            m_nLastError = nRepeatError;
            return -1;
        // A close_notify is a clean end for a read (0), but a failure for a write.
        case SSL_ERROR_ZERO_RETURN:
            if (bReading) {
                return 0;
            }
            break;
        case SSL_ERROR_SYSCALL:
            // A read that reports a system error with errno still 0 and nothing queued is an end
            // of stream without close_notify, also taken as a clean end.
            if (bReading && nSavedErrno == 0 && ERR_peek_error() == 0) {
                return 0;
            }
            break;
        default:
            break;
    }
    m_bFatal = true;
    m_nLastError = nFailError;
    // Text preference: the newest OpenSSL error, then the saved errno's text, then "TLS failure".
    m_strLastErrorText =
        TakeOpenSslError(nSavedErrno != 0 ? std::string(strerror(nSavedErrno)) : std::string("TLS failure"));
    return -1;
}

int CClientTlsChannel::Send(const void* pData, int nCount) {
    if (!m_pSsl) {
        m_nLastError = kSendFailed;
        return -1;
    }
    ERR_clear_error();
    // Reset so that Failed can tell a real system error from none.
    errno = 0;
    const int nResult = SSL_write(m_pSsl.get(), pData, nCount);
    return nResult > 0 ? nResult : Failed(nResult, kSendWouldBlock, kSendFailed, false);
}

int CClientTlsChannel::Recv(void* pBuffer, int nCount) {
    if (!m_pSsl) {
        m_nLastError = kRecvFailed;
        return -1;
    }
    ERR_clear_error();
    errno = 0;
    const int nResult = SSL_read(m_pSsl.get(), pBuffer, nCount);
    return nResult > 0 ? nResult : Failed(nResult, kRecvWouldBlock, kRecvFailed, true);
}

std::string CClientTlsChannel::ErrorText(int nError) const {
    // Only the latest error has a stored text; any other code gets the generic "TLS error N".
    if (nError == m_nLastError && !m_strLastErrorText.empty()) {
        return m_strLastErrorText;
    }
    return "TLS error " + std::to_string(nError);
}

void CClientTlsChannel::Disconnect() {
    // A shutdown is sent only on a finished handshake that has not failed.
    if (m_pSsl && !m_bFatal && SSL_is_init_finished(m_pSsl.get()) == 1) {
        // One attempt; the descriptor is non-blocking, so this never waits.
        ERR_clear_error();
        SSL_shutdown(m_pSsl.get());
    }
    ERR_clear_error();
    // The connection is freed before the context it was made from.
    m_pSsl.reset();
    m_pContext.reset();
}

}  // namespace tlvv::client
