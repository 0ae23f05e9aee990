// CSslConnection: the server side of one TLS connection over a socket
// descriptor that it does not own. What a CSSLInterface connection handle
// stands for.
//
// Results follow the channel's conventions: a count, 0 when the peer closed
// (Read), or -1 with an ESslError number. On a non-blocking descriptor an
// operation that would block answers kSslSendWouldBlock or
// kSslRecvWouldBlock (whichever direction the TLS layer waits for) and is to
// be repeated with the same arguments. Used by one thread at a time.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include <openssl/ssl.h>

#include "outside/ca/OpenSslPtr.h"
#include "outside/ssl/SocketBio.h"

namespace tlvv {

using SslPtr = std::unique_ptr<SSL, SOpenSslFree<SSL, SSL_free>>;

class CSslConnection {
public:
    // A connection over hSocket using the context's settings; null when the
    // library cannot make it.
    static std::unique_ptr<CSslConnection> Create(SSL_CTX* pContext, const BIO_METHOD* pBioMethod,
                                                  int hSocket);

    CSslConnection() = default;
    CSslConnection(const CSslConnection&) = delete;
    CSslConnection& operator=(const CSslConnection&) = delete;

    // The server handshake, finished within the time or given up
    // (kSslTimeOut): however slowly a peer trickles its bytes, it cannot
    // hold the caller longer. fnGiveUp, when given, is asked at least every
    // 300 ms and ends the handshake (kSslTimeOut) when it answers true. The
    // descriptor's blocking mode is the same afterwards as before. 0 or an
    // ESslError number.
    int Accept(std::chrono::milliseconds timeout, const std::function<bool()>& fnGiveUp = {});

    int Write(const void* pData, int nCount, int& nErrorOut);
    int Read(void* pBuffer, int nCount, int& nErrorOut);

    // Says goodbye (close_notify) when the connection is still sound; one
    // attempt that never blocks.
    void Shutdown();

private:
    int Handshake(std::chrono::steady_clock::time_point deadline, const std::function<bool()>& fnGiveUp);
    // The error number for a failed read or write.
    int FailureOf(int nResult, int nFailure);

    // Declared before the TLS object, which refers to it until freed.
    SSocketBioState m_socketState;
    SslPtr m_pSsl;
    // After a fatal error the TLS object may not say goodbye.
    bool m_bBroken = false;
};

}  // namespace tlvv
