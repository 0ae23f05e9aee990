// CSslContext: one server-side TLS configuration with its certificate and
// private key. What a CSSLInterface context handle stands for.
//
// TLS 1.2 is the oldest version spoken, TLS 1.3 the newest; TLS 1.2 offers
// only forward-secret suites. Sessions are never resumed: a context serves
// one connection, so neither a session cache nor tickets could ever pay
// off. Owned by the CSSLInterface that made it; used by one thread at a
// time. Connections made from it keep their own reference to the library
// context, so they may outlive this object.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include <openssl/ssl.h>

#include "outside/ca/OpenSslPtr.h"

namespace tlvv {

using SslCtxPtr = std::unique_ptr<SSL_CTX, SOpenSslFree<SSL_CTX, SSL_CTX_free>>;

class CSslContext {
public:
    // Null when the library cannot make or configure the context.
    static std::unique_ptr<CSslContext> CreateServer();

    explicit CSslContext(SslCtxPtr pContext) : m_pContext(std::move(pContext)) {}
    CSslContext(const CSslContext&) = delete;
    CSslContext& operator=(const CSslContext&) = delete;

    // The certificate the server presents (PEM; text before the PEM block,
    // such as an identifier line, is skipped).
    bool UseCertificateFile(const std::string& strPath);
    // The matching private key (PEM, unencrypted). Refused when no
    // certificate was set or the key does not belong to it.
    bool UsePrivateKeyFile(const std::string& strPath);

    SSL_CTX* Get() const { return m_pContext.get(); }

private:
    SslCtxPtr m_pContext;
};

}  // namespace tlvv
