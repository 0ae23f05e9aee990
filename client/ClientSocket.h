// CClientSocket: the client's end of a connection. It is made as the server
// makes its sockets (32 KiB kernel buffers, TCP_NODELAY), never lets a
// system call block, and gives up a wait that sees no progress for the
// configured time, or at once when its owner cancels. StartTls turns the
// connection into a TLS client connection (OpenSSL), optionally verifying
// the server's certificate against a CA file.
//
// One thread uses a socket at a time; Cancel may come from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "wire/Socket.h"

namespace tlvv::client {

class CClientSocket : public CBlockingSocket {
public:
    CClientSocket() = default;
    ~CClientSocket() override = default;

    // The longest a send, receive or handshake may wait without progress;
    // 0 waits for ever. Giving up is SB_SOCKET_ERROR with "timed out".
    void SetTimeout(int nMilliseconds) { m_nTimeoutMs = nMilliseconds; }
    // Every later wait ends with SB_CANCELED; thread-safe.
    void Cancel() { m_bCanceled.store(true); }

    // Opens the socket and connects to an IPv4 address or host name.
    int32_t Open(const std::string& strHost, uint16_t nPort);

    // The TLS client handshake on the open connection; afterwards all
    // traffic is encrypted. With a CA file the server's certificate must
    // chain to it (the certificate's names are not compared with the host:
    // the server presents its root CA itself); without one it is not checked.
    int32_t StartTls(const std::string& strCaFile);

    // Records a protocol failure of the owner as this socket's last error.
    int32_t Fail(const std::string& strText);

protected:
    int32_t CheckStop() const override;
    int32_t WaitReady(bool bForWrite) override;
    int IoFlags() const override;

private:
    // Waits for the events, in slices so that Cancel is seen.
    int32_t WaitFor(short nEvents, const char* pCallName);

    int m_nTimeoutMs = 0;
    std::atomic<bool> m_bCanceled{false};
};

}  // namespace tlvv::client
