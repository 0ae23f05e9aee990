// CSslChannel: carries a socket's traffic over one CSSLInterface connection,
// in the shape the socket layer takes (EnterSslMode).
//
// It owns the connection handle: Disconnect, or destruction, ends the
// connection (close_notify when sound) exactly once; afterwards Send and
// Recv fail with kSslBadConnection. LastError is the calling thread's last
// SSL error number, so it is read on the thread that made the failing call.
// Used by one thread at a time, like the socket that holds it.
#pragma once

#include <string>

#include "outside/ssl/SslInterface.h"
#include "wire/Socket.h"

namespace tlvv {

class CSslChannel final : public ISslChannel {
public:
    CSslChannel(SslConnectionHandle hConnection, CSSLInterface& ssl = SslInterface())
        : m_ssl(ssl), m_hConnection(hConnection) {}
    ~CSslChannel() override { Disconnect(); }
    CSslChannel(const CSslChannel&) = delete;
    CSslChannel& operator=(const CSslChannel&) = delete;

    int Send(const void* pData, int nCount) override { return m_ssl.Send(m_hConnection, pData, nCount); }
    int Recv(void* pBuffer, int nCount) override { return m_ssl.Recv(m_hConnection, pBuffer, nCount, 0); }
    int LastError() const override { return m_ssl.GetError(); }
    std::string ErrorText(int nError) const override { return SslErrorText(nError); }
    void Disconnect() override {
        if (m_hConnection != nullptr) {
            m_ssl.Disconnect(m_hConnection);
            m_hConnection = nullptr;
        }
    }

private:
    CSSLInterface& m_ssl;
    SslConnectionHandle m_hConnection;
};

}  // namespace tlvv
