// The server's side of the two secure channels: the TLS handshake that puts
// an SSL-port connection into SSL mode, the text of the SSL library's last
// error, and the check of a client's proof that it holds a user key.
//
// SslAccept writes its own failure lines to the given server log (subject
// "TLVV_Service") whatever the log switch says: a failed handshake is
// otherwise invisible. Everything here is thread-safe; a context holder and
// a socket belong to one connection thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "outside/ssl/SslInterface.h"
#include "wire/ChannelKey.h"
#include "wire/Socket.h"

namespace tlvv {

class CServerLog;

// Subject of the handshake's log lines.
inline constexpr char kSslLogSubject[] = "TLVV_Service";

// Owns one SSL context handle of the process-wide interface and destroys it
// with itself. A connection keeps its context until it ends.
class CSslServerContext {
public:
    explicit CSslServerContext(CSSLInterface& ssl = SslInterface()) : m_ssl(ssl) {}
    ~CSslServerContext() { Reset(); }
    CSslServerContext(const CSslServerContext&) = delete;
    CSslServerContext& operator=(const CSslServerContext&) = delete;

    void Reset(SslContextHandle hContext = nullptr);
    SslContextHandle Get() const { return m_hContext; }
    CSSLInterface& Interface() const { return m_ssl; }

private:
    CSSLInterface& m_ssl;
    SslContextHandle m_hContext = nullptr;
};

// What may end a handshake before the SSL library's own time limit.
struct SHandshakeLimits {
    // Set: the handshake gives up within 300 ms of a stop, and writes no
    // line for it (the connection ends because the server does).
    const SServerStopFlag* pStopFlag = nullptr;
    // Set: the handshake gives up at this time too, logged as a time-out.
    std::optional<std::chrono::steady_clock::time_point> deadline;
};

// Runs the server handshake on the socket with the root CA's certificate and
// private-key files. True: the socket is in SSL mode and contextOut holds the
// connection's context. False: the failing step is in the log with the SSL
// library's text (unless the server stopped), and the socket is as it was
// (the caller ends it).
bool SslAccept(CBlockingSocket& socket, const std::string& strCertPath, const std::string& strKeyPath,
               CSslServerContext& contextOut, CServerLog& log, const SHandshakeLimits& limits = {});

// The text for the SSL library's last error on this thread.
std::string SslErrorText();

// A client proves it holds a user key by sending the key enciphered under
// itself. Deciphers the proof with the stored key into decipheredOut and
// tells whether it equals the stored key.
bool CheckUserKeyProof(const ChannelKey& storedKey, const uint8_t* pProof, ChannelKey& decipheredOut);

}  // namespace tlvv
