// CClientConnection: one connection to tlvvservice as a client sees it. It
// connects, runs the client's half of the greeting (GreetingProtocol.h) on
// whichever port kind the server announces, makes the message buffers of
// that kind (Blowfish ones under the initial channel key, TLS after the
// greeting on the SSL port), sends requests composed from the shared
// request table, and reads reply envelopes, leaving the operation's values
// in the receive buffer for the caller.
//
// Every call returns a socket result code (SB_OK on success); LastError()
// says what went wrong. A connection is used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "client/ClientSocket.h"
#include "wire/ChannelKey.h"
#include "wire/MessageBuffers.h"
#include "wire/SocketRecvBuffer.h"
#include "wire/SocketSendBuffer.h"
#include "wire/WireRequest.h"

namespace tlvv::client {

struct SClientOptions {
    // Sent in the greeting; "6.2" and later get the newer request fields.
    std::string strClientVersion = "6.2";
    // SSL port: ask for the certificate text before the handshake.
    bool bAskCertificateText = false;
    // SSL port: the server's certificate must chain to this PEM file (text
    // before the certificate, such as an identifier line, is skipped);
    // empty: not checked.
    std::string strCaFile;
    // Pack request bodies that are worth it.
    bool bCompress = false;
    // Where packing and unpacking keep their temporary files; empty: the
    // system's temporary directory.
    std::string strTempDirectory;
    // See CClientSocket::SetTimeout; 0 waits for ever.
    int nTimeoutMs = 0;
};

// Everything the server said in the greeting, in its order.
struct SGreetingInfo {
    std::string strVersionList;
    int32_t nDeltaTransfer = 0;
    int32_t nPortKind = 0;
    std::string strCaIdentifier;
    int32_t nReservedRaw = -1;
    int32_t nReserved = -1;
    int32_t nOption1 = 0;
    int32_t nOption2 = 0;
    int32_t nOptionsEnd = 0;
    bool bHasVss6Flag = false;
    int32_t nVss6Flag = 0;
    bool bHasCertificateText = false;
    std::string strCertificateText;
};

// The reply envelope; on success the values follow in Values().
struct SReply {
    int32_t nCode = 0;
    std::string strText;
};

// Port kinds as the greeting announces them.
inline constexpr int32_t kPortUnsecure = 0;
inline constexpr int32_t kPortBlowfish = 1;
inline constexpr int32_t kPortSsl = 2;

class CClientConnection {
public:
    explicit CClientConnection(SClientOptions options = {});
    ~CClientConnection() = default;
    CClientConnection(const CClientConnection&) = delete;
    CClientConnection& operator=(const CClientConnection&) = delete;

    // Connects and greets.
    int32_t Connect(const std::string& strHost, uint16_t nPort);
    // Greets over a descriptor that is already connected (taken over).
    int32_t Open(int hSocket);
    void Close() { m_socket.Close(); }
    // Ends every wait of the connection; any thread.
    void Cancel() { m_socket.Cancel(); }

    const SGreetingInfo& Greeting() const { return m_greeting; }
    // The optional request fields this connection carries.
    SWireContext WireContext() const;

    // Composes the request with the shared table and sends it as one frame.
    int32_t SendRequest(const CWireRequest& request);
    // Receives one reply and reads its envelope.
    int32_t ReceiveReply(SReply& replyOut);
    int32_t Call(const CWireRequest& request, SReply& replyOut);
    // The rest of the last reply: the operation's values.
    CSocketRecvBuffer& Values() { return *m_buffers.pRecv; }

    // 0x52: SB_OK when the server answers with exactly one byte 1.
    int32_t Ping();
    // 0x27: nothing comes back.
    int32_t NoOperation();
    // 0x60: the server enciphers with the key from its next message on; so
    // does this end on the Blowfish port (elsewhere the key means nothing).
    int32_t SetChannelKey(const ChannelKey& key);

    // The pieces, for callers that speak the sub-protocols or test the
    // server with frames of their own.
    CClientSocket& Socket() { return m_socket; }
    CSocketSendBuffer& SendBuffer() { return *m_buffers.pSend; }
    CSocketRecvBuffer& RecvBuffer() { return *m_buffers.pRecv; }

    const std::string& LastError() const { return m_strLastError; }

private:
    int32_t Greet();
    void CreateBuffers();
    // Keeps the text of a failed call and returns its code.
    int32_t Failed(int32_t nCode);
    int32_t Failed(const std::string& strText);

    SClientOptions m_options;
    CClientSocket m_socket;
    SGreetingInfo m_greeting;
    SMessageBuffers m_buffers;
    std::string m_strLastError;
};

}  // namespace tlvv::client
