// CClientTlsChannel: a TLS client connection (OpenSSL) in the shape the
// socket layer takes for SSL mode. Used by CClientSocket only.
//
// Send / Recv return the count moved, 0 (Recv: the server closed, with or
// without close_notify) or -1 with LastError: 20012 / 20013 when the call
// must be repeated once the descriptor is ready for WantedEvents(), 20010 /
// 20011 for a failure, whose text ErrorText gives. One thread at a time.
#pragma once

#include <openssl/ssl.h>

#include <memory>
#include <string>

#include "wire/Socket.h"

namespace tlvv::client {

struct SSslCtxFree {
    void operator()(SSL_CTX* p) const { SSL_CTX_free(p); }
};
struct SSslFree {
    void operator()(SSL* p) const { SSL_free(p); }
};
using SslCtxPtr = std::unique_ptr<SSL_CTX, SSslCtxFree>;
using SslPtr = std::unique_ptr<SSL, SSslFree>;

// The last queued OpenSSL error as text (and the queue emptied), or
// strFallback when there is none.
std::string TakeOpenSslError(const std::string& strFallback);

class CClientTlsChannel final : public ISslChannel {
public:
    // A connection over the descriptor that has not yet shaken hands; null
    // with the reason in strErrorOut when the CA file cannot be used.
    static std::unique_ptr<CClientTlsChannel> Create(int hSocket, const std::string& strCaFile,
                                                     std::string& strErrorOut);
    ~CClientTlsChannel() override { Disconnect(); }
    CClientTlsChannel(const CClientTlsChannel&) = delete;
    CClientTlsChannel& operator=(const CClientTlsChannel&) = delete;

    // One step of the handshake: 1 done, 0 repeat once WantedEvents() is
    // ready, -1 failed (ErrorText(LastError())).
    int HandshakeStep();

    int Send(const void* pData, int nCount) override;
    int Recv(void* pBuffer, int nCount) override;
    int LastError() const override { return m_nLastError; }
    std::string ErrorText(int nError) const override;
    void Disconnect() override;

    // POLLIN or POLLOUT: what the last "repeat" answer waits for.
    short WantedEvents() const { return m_nWantedEvents; }

private:
    CClientTlsChannel(SslCtxPtr pContext, SslPtr pSsl)
        : m_pContext(std::move(pContext)), m_pSsl(std::move(pSsl)) {}
    // Files away the outcome of a failed call; returns -1 (or 0 for a clean
    // end of stream when bReading).
    int Failed(int nResult, int nRepeatError, int nFailError, bool bReading);

    SslCtxPtr m_pContext;
    SslPtr m_pSsl;
    int m_nLastError = 0;
    std::string m_strLastErrorText;
    short m_nWantedEvents = 0;
    bool m_bFatal = false;
};

}  // namespace tlvv::client
