#include "outside/ssl/SslContext.h"

#include <openssl/err.h>

#include "outside/ca/CertificateFile.h"

namespace tlvv {
namespace {

// TLS 1.2 suites: ephemeral key exchange only, AEAD first; CBC with SHA-2
// stays for older clients. TLS 1.3 keeps the library's suites.
constexpr const char* kTls12Ciphers =
    "ECDHE+AESGCM:ECDHE+CHACHA20:DHE+AESGCM:DHE+CHACHA20:ECDHE+AES:!aNULL:!eNULL:!MD5:!SHA1:!RC4:!3DES";

bool Configure(SSL_CTX* pContext) {
    // An abrupt close reads as the peer closing: the protocol above frames
    // every message with its length, so a cut stream is noticed there.
    SSL_CTX_set_options(pContext, SSL_OP_CIPHER_SERVER_PREFERENCE | SSL_OP_NO_RENEGOTIATION |
                                      SSL_OP_NO_COMPRESSION | SSL_OP_IGNORE_UNEXPECTED_EOF);
    // The socket layer retries a send with the same bytes but counts what
    // went, so partial writes are welcome.
    SSL_CTX_set_mode(pContext, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    SSL_CTX_set_session_cache_mode(pContext, SSL_SESS_CACHE_OFF);
    return SSL_CTX_set_min_proto_version(pContext, TLS1_2_VERSION) == 1 &&
           SSL_CTX_set_cipher_list(pContext, kTls12Ciphers) == 1 && SSL_CTX_set_dh_auto(pContext, 1) == 1 &&
           SSL_CTX_set_num_tickets(pContext, 0) == 1;
}

}  // namespace

std::unique_ptr<CSslContext> CSslContext::CreateServer() {
    SslCtxPtr pContext(SSL_CTX_new(TLS_server_method()));
    if (!pContext || !Configure(pContext.get())) {
        return nullptr;
    }
    return std::make_unique<CSslContext>(std::move(pContext));
}

bool CSslContext::UseCertificateFile(const std::string& strPath) {
    X509Ptr pCertificate = LoadCertificateFile(strPath);
    return pCertificate && SSL_CTX_use_certificate(m_pContext.get(), pCertificate.get()) == 1;
}

bool CSslContext::UsePrivateKeyFile(const std::string& strPath) {
    EvpPkeyPtr pKey = LoadPrivateKeyFile(strPath);
    return pKey && SSL_CTX_use_PrivateKey(m_pContext.get(), pKey.get()) == 1 &&
           SSL_CTX_check_private_key(m_pContext.get()) == 1;
}

}  // namespace tlvv
