// CSSLInterface: the server's SSL channel library. A context carries the
// server's certificate and key; Accept runs the handshake on an accepted
// socket and yields a connection, through which all later traffic of that
// socket goes.
//
// Calls (results as the connection code relies on them):
//   CreateCtx(0)                    -> context handle, null on failure
//   SetCtx(ctx, 2, certificate)     -> non-zero on success
//   SetCtx(ctx, 4, private key)     -> non-zero on success (must match the certificate)
//   Accept(ctx, socket, out conn[, give up]) -> non-zero on success
//   Send(conn, bytes, n)            -> count sent, or -1
//   Recv(conn, buffer, n, 0)        -> count received, 0 when the peer closed, or -1
//   Disconnect(conn), DestroyCtx(ctx)
//   GetError()                      -> the calling thread's last error number (SslErrors.h)
// Every failing call records its number for GetError on the calling thread;
// calls that succeed leave it as it was.
//
// Ownership: handles are owned by the interface that issued them and stay
// valid until Disconnect / DestroyCtx, or until the interface is destroyed,
// which frees whatever is left. Unknown or already released handles are
// refused (kSslBadContext, kSslBadConnection), never followed. Sockets stay
// the caller's. A connection does not need its context to stay alive.
//
// Threads: every member may be called from any thread at once, but a handle
// is used by one thread at a time, and it is not released while another
// thread is still using it.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "outside/ca/OpenSslPtr.h"
#include "outside/ssl/SslErrors.h"

namespace tlvv {

class CSslContext;
class CSslConnection;
using SslContextHandle = CSslContext*;
using SslConnectionHandle = CSslConnection*;

// CreateCtx: the only context kind, a server.
constexpr int kSslServerContext = 0;
// SetCtx: what the file holds.
constexpr int kSslCertificateFile = 2;
constexpr int kSslPrivateKeyFile = 4;

// How long a handshake may take unless the owner sets another limit.
constexpr std::chrono::milliseconds kDefaultHandshakeTimeout{30'000};

class CSSLInterface {
public:
    CSSLInterface();
    ~CSSLInterface();
    CSSLInterface(const CSSLInterface&) = delete;
    CSSLInterface& operator=(const CSSLInterface&) = delete;

    SslContextHandle CreateCtx(int nType);
    int SetCtx(SslContextHandle hContext, int nType, const std::string& strPath);
    // The socket may be blocking or not; it is left as it was. The
    // handshake ends within the handshake time limit (kSslTimeOut), and,
    // when fnGiveUp is given, within 300 ms of it answering true (a stop, or
    // the caller's own time limit; also kSslTimeOut). fnGiveUp is called on
    // this thread only.
    int Accept(SslContextHandle hContext, int hSocket, SslConnectionHandle& hConnectionOut,
               const std::function<bool()>& fnGiveUp = {});
    // On a non-blocking socket an operation that would block fails with
    // kSslSendWouldBlock or kSslRecvWouldBlock; repeat it with the same
    // arguments. nFlags of Recv must be 0.
    int Send(SslConnectionHandle hConnection, const void* pData, int nCount);
    int Recv(SslConnectionHandle hConnection, void* pBuffer, int nCount, int nFlags);
    // Sends close_notify when the connection is sound (never blocking) and
    // frees the connection.
    void Disconnect(SslConnectionHandle hConnection);
    void DestroyCtx(SslContextHandle hContext);
    int GetError() const;

    // The time limit of later handshakes.
    void SetHandshakeTimeout(std::chrono::milliseconds timeout);

private:
    // Records the number for GetError and returns nResult.
    static int Fail(int nError, int nResult = 0);
    CSslContext* FindContext(SslContextHandle hContext);
    CSslConnection* FindConnection(SslConnectionHandle hConnection);

    // Shared by every connection's socket BIO; declared first so that it
    // outlives them.
    BioMethodPtr m_pBioMethod;
    std::atomic<std::chrono::milliseconds::rep> m_nHandshakeTimeout{kDefaultHandshakeTimeout.count()};
    std::mutex m_mutex;  // guards both maps, not the objects in them
    std::unordered_map<CSslContext*, std::unique_ptr<CSslContext>> m_mapContexts;
    std::unordered_map<CSslConnection*, std::unique_ptr<CSslConnection>> m_mapConnections;
};

// The process-wide instance, made on first use and destroyed at exit.
CSSLInterface& SslInterface();

}  // namespace tlvv
