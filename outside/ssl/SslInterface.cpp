/*
 * Issues handles for contexts and connections. Each handle is the object's own address, and two
 * mutex-guarded maps from that address to the owning pointer back the handles. Every call first
 * looks its handle up in a map, so unknown or released handles are refused without being
 * dereferenced. The lock covers only the lookups and the inserts or removals, never the TLS work.
 * Failures store their number in a thread-local variable, which GetError reads back. Success
 * leaves that variable unchanged.
 */
#include "outside/ssl/SslInterface.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <new>
#include <utility>

#include "outside/ssl/SslConnection.h"
#include "outside/ssl/SslContext.h"

namespace tlvv {
namespace {

// There is one value per thread, shared by every CSSLInterface instance on that thread.
thread_local int t_nLastError = 0;

}  // namespace

CSSLInterface::CSSLInterface() {
    // Initialising the library here registers its exit-time cleanup before
    // a static instance's destructor, so that destructor runs first and can
    // still free what is left.
    if (OPENSSL_init_ssl(0, nullptr) == 1) {
        // If library initialisation fails, the BIO method stays null, and every later Accept fails
        // with kSslInitFailed.
        m_pBioMethod = NewSocketBioMethod();
    }
}

CSSLInterface::~CSSLInterface() = default;

// Clearing the OpenSSL error queue keeps entries from one failure from being read by later OpenSSL
// calls on the same thread.
int CSSLInterface::Fail(int nError, int nResult) {
    t_nLastError = nError;
    ERR_clear_error();
    return nResult;
}

// The pointer is returned after the lock is released. Using it afterwards relies on the rule that
// a handle is not released while it is in use.
CSslContext* CSSLInterface::FindContext(SslContextHandle hContext) {
    std::lock_guard lock(m_mutex);
    const auto it = m_mapContexts.find(hContext);
    return it == m_mapContexts.end() ? nullptr : it->second.get();
}

CSslConnection* CSSLInterface::FindConnection(SslConnectionHandle hConnection) {
    std::lock_guard lock(m_mutex);
    const auto it = m_mapConnections.find(hConnection);
    return it == m_mapConnections.end() ? nullptr : it->second.get();
}

SslContextHandle CSSLInterface::CreateCtx(int nType) {
    if (nType != kSslServerContext) {
        Fail(kSslBadType);
        return nullptr;
    }
    std::unique_ptr<CSslContext> pContext = CSslContext::CreateServer();
    if (!pContext) {
        Fail(kSslNoContext);
        return nullptr;
    }
    // A live object's address cannot already be a key, so emplace always inserts. If it throws,
    // the context is freed as pContext or the discarded node goes out of scope.
    CSslContext* hContext = pContext.get();
    try {
        std::lock_guard lock(m_mutex);
        m_mapContexts.emplace(hContext, std::move(pContext));
    } catch (const std::bad_alloc&) {
        Fail(kSslOutOfMemory);
        return nullptr;
    }
    return hContext;
}

int CSSLInterface::SetCtx(SslContextHandle hContext, int nType, const std::string& strPath) {
    CSslContext* pContext = FindContext(hContext);
    if (pContext == nullptr) {
        return Fail(kSslBadContext);
    }
    bool bDone = false;
    if (nType == kSslCertificateFile) {
        bDone = pContext->UseCertificateFile(strPath);
    } else if (nType == kSslPrivateKeyFile) {
        bDone = pContext->UsePrivateKeyFile(strPath);
    } else {
        return Fail(kSslBadType);
    }
    // Success returns 1. Any refusal by the library, such as an unreadable file or a key that does
    // not match the certificate, becomes kSslCallFailed.
    return bDone ? 1 : Fail(kSslCallFailed);
}

int CSSLInterface::Accept(SslContextHandle hContext, int hSocket, SslConnectionHandle& hConnectionOut,
                          const std::function<bool()>& fnGiveUp) {
    // The out handle is nulled first, so a caller sees null on every failure path.
    hConnectionOut = nullptr;
    CSslContext* pContext = FindContext(hContext);
    if (pContext == nullptr) {
        return Fail(kSslBadContext);
    }
    if (!m_pBioMethod) {
        return Fail(kSslInitFailed);
    }
    std::unique_ptr<CSslConnection> pConnection =
        CSslConnection::Create(pContext->Get(), m_pBioMethod.get(), hSocket);
    if (!pConnection) {
        return Fail(kSslNoConnection);
    }
    if (const int nError =
            pConnection->Accept(std::chrono::milliseconds(m_nHandshakeTimeout.load()), fnGiveUp);
        nError != 0) {
        return Fail(nError);
    }
    CSslConnection* hConnection = pConnection.get();
    try {
        std::lock_guard lock(m_mutex);
        m_mapConnections.emplace(hConnection, std::move(pConnection));
    } catch (const std::bad_alloc&) {
        return Fail(kSslOutOfMemory);
    }
    hConnectionOut = hConnection;
    return 1;
}

int CSSLInterface::Send(SslConnectionHandle hConnection, const void* pData, int nCount) {
    CSslConnection* pConnection = FindConnection(hConnection);
    if (pConnection == nullptr) {
        return Fail(kSslBadConnection, -1);
    }
    int nError = 0;
    // Write sets nError only when it returns a negative result. That number is then recorded and
    // turned into -1.
    const int nResult = pConnection->Write(pData, nCount, nError);
    return nResult < 0 ? Fail(nError, -1) : nResult;
}

int CSSLInterface::Recv(SslConnectionHandle hConnection, void* pBuffer, int nCount, int nFlags) {
    CSslConnection* pConnection = FindConnection(hConnection);
    if (pConnection == nullptr) {
        return Fail(kSslBadConnection, -1);
    }
    if (nFlags != 0) {
        return Fail(kSslRecvFailed, -1);
    }
    int nError = 0;
    const int nResult = pConnection->Read(pBuffer, nCount, nError);
    return nResult < 0 ? Fail(nError, -1) : nResult;
}

void CSSLInterface::Disconnect(SslConnectionHandle hConnection) {
    std::unique_ptr<CSslConnection> pConnection;
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_mapConnections.find(hConnection);
        if (it == m_mapConnections.end()) {
            Fail(kSslBadConnection);
            return;
        }
        // The connection is taken out of the map under the lock, and shut down and freed after the
        // lock is released.
        pConnection = std::move(it->second);
        m_mapConnections.erase(it);
    }
    pConnection->Shutdown();
}

void CSSLInterface::DestroyCtx(SslContextHandle hContext) {
    std::unique_ptr<CSslContext> pContext;
    // pContext is declared before the lock, so it is destroyed after the lock is released. The
    // context is therefore freed outside the mutex.
    std::lock_guard lock(m_mutex);
    const auto it = m_mapContexts.find(hContext);
    if (it == m_mapContexts.end()) {
        Fail(kSslBadContext);
        return;
    }
    pContext = std::move(it->second);
    m_mapContexts.erase(it);
}

int CSSLInterface::GetError() const {
    return t_nLastError;
}

void CSSLInterface::SetHandshakeTimeout(std::chrono::milliseconds timeout) {
    m_nHandshakeTimeout.store(timeout.count());
}

CSSLInterface& SslInterface() {
    // The function-local static is created on first call, and C++ makes that initialisation
    // thread-safe.
    static CSSLInterface s_instance;
    return s_instance;
}

}  // namespace tlvv
