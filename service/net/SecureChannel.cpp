/*
 * Runs the server side of the TLS handshake and checks user-key proofs. SslAccept fills a
 * CSslServerContext in fixed order: it creates the context, loads the certificate, then the
 * private key, then accepts with an optional give-up test built from the stop flag and the
 * deadline. It then wraps the connection in a CSslChannel that the socket takes over. A failing
 * step logs through FailStep and empties the context holder.
 */
#include "service/net/SecureChannel.h"

#include <functional>
#include <memory>
#include <new>

#include "common/Blowfish.h"
#include "service/net/SslChannel.h"
#include "service/log/ServerLog.h"

namespace tlvv {

namespace {

// A failed handshake step; written whatever the log switch says.
bool FailStep(CServerLog& log, const char* pAction) {
    // Returns false so that a caller can return its result directly. Catching everything keeps a
    // log failure from escaping into the handshake.
    try {
        std::string strIgnored;
        log.WriteErrorLine(kSslLogSubject, pAction, false, SslErrorText(), strIgnored);
    } catch (...) {
        // The connection ends either way; a log we cannot write changes nothing.
    }
    return false;
}

}  // namespace

// The old handle is destroyed only when it differs from the new one, so passing the held handle
// keeps it alive. Reset() with no argument frees the handle and leaves the holder empty.
void CSslServerContext::Reset(SslContextHandle hContext) {
    if (m_hContext != nullptr && m_hContext != hContext) {
        m_ssl.DestroyCtx(m_hContext);
    }
    m_hContext = hContext;
}

bool SslAccept(CBlockingSocket& socket, const std::string& strCertPath, const std::string& strKeyPath,
               CSslServerContext& contextOut, CServerLog& log, const SHandshakeLimits& limits) {
    CSSLInterface& ssl = contextOut.Interface();
    contextOut.Reset(ssl.CreateCtx(kSslServerContext));
    if (contextOut.Get() == nullptr) {
        return FailStep(log, "Create SSL Context");
    }
    if (ssl.SetCtx(contextOut.Get(), kSslCertificateFile, strCertPath) == 0) {
        FailStep(log, "Set SSL Context(Public Key)");
        contextOut.Reset();
        return false;
    }
    if (ssl.SetCtx(contextOut.Get(), kSslPrivateKeyFile, strKeyPath) == 0) {
        FailStep(log, "Set SSL Context(Private Key)");
        contextOut.Reset();
        return false;
    }
    // Stopping is reused after a failed accept, so a handshake that ends because the server stops
    // writes no line.
    const auto Stopping = [&limits] {
        return limits.pStopFlag != nullptr && limits.pStopFlag->nStop.load(std::memory_order_relaxed) != 0;
    };
    // fnGiveUp stays empty when neither limit is set, which leaves only the SSL library's own time
    // limit. The lambda captures by reference, so it is valid only during the Accept call.
    std::function<bool()> fnGiveUp;
    if (limits.pStopFlag != nullptr || limits.deadline) {
        fnGiveUp = [&] {
            return Stopping() || (limits.deadline && std::chrono::steady_clock::now() >= *limits.deadline);
        };
    }
    SslConnectionHandle hConnection = nullptr;
    if (ssl.Accept(contextOut.Get(), socket.GetHandle(), hConnection, fnGiveUp) == 0) {
        if (!Stopping()) {
            FailStep(log, "SSL Accept");
        }
        contextOut.Reset();
        return false;
    }
    std::unique_ptr<ISslChannel> pChannel;
    try {
        pChannel = std::make_unique<CSslChannel>(hConnection, ssl);
    } catch (const std::bad_alloc&) {
        ssl.Disconnect(hConnection);
        contextOut.Reset();
        return false;
    }
    // From here the channel owns hConnection, and contextOut keeps the context for the
    // connection's life.
    return socket.EnterSslMode(std::move(pChannel)) == SB_OK;
}

std::string SslErrorText() {
    return SslErrorText(SslInterface().GetError());
}

// Only a key enciphered under itself deciphers back to itself. decipheredOut holds the deciphered
// bytes even when the result is false.
bool CheckUserKeyProof(const ChannelKey& storedKey, const uint8_t* pProof, ChannelKey& decipheredOut) {
    const CBlowfish cipher(storedKey.data(), storedKey.size());
    cipher.Decrypt(pProof, decipheredOut.data(), decipheredOut.size());
    return decipheredOut == storedKey;
}

}  // namespace tlvv
