/*
 * Carries one client connection from the socket to the reply. Connect and Open hand the socket to
 * Greet, which runs the greeting in a fixed order and stores what the server says in m_greeting.
 * On the SSL port Greet also starts TLS, and only then does it build the message buffers for the
 * announced port kind. Requests and replies pass through those buffers, so SendRequest and every
 * call built on it fail until a greeting has succeeded. Each failure goes through Failed, which
 * keeps the text for LastError and returns a socket result code.
 */
#include "client/ClientConnection.h"

#include <filesystem>
#include <new>
#include <system_error>

#include "wire/CommandCodes.h"
#include "wire/SocketBufferException.h"
#include "wire/GreetingProtocol.h"

namespace tlvv::client {

namespace {

// A configured directory is used as given. Otherwise the system's temporary directory is used, or
// /tmp when the system cannot name one.
std::string TemporaryDirectory(const std::string& strConfigured) {
    if (!strConfigured.empty()) {
        return strConfigured;
    }
    std::error_code error;
    const std::filesystem::path path = std::filesystem::temp_directory_path(error);
    return error ? std::string("/tmp") : path.string();
}

}  // namespace

CClientConnection::CClientConnection(SClientOptions options) : m_options(std::move(options)) {
    // The time limit is set at construction, so it already governs the socket's open and the whole
    // greeting.
    m_socket.SetTimeout(m_options.nTimeoutMs);
}

int32_t CClientConnection::Connect(const std::string& strHost, uint16_t nPort) {
    // A failed open skips the greeting, and the socket's text for the code becomes LastError.
    if (const int32_t nResult = m_socket.Open(strHost, nPort); nResult != SB_OK) {
        return Failed(nResult);
    }
    return Greet();
}

int32_t CClientConnection::Open(int hSocket) {
    // The socket takes over the descriptor. Only the greeting runs here, with no connect.
    m_socket.Attach(hSocket);
    return Greet();
}

SWireContext CClientConnection::WireContext() const {
    // The newer request fields follow the configured client version. The vss6 field counts only
    // when the server sent a nonzero flag; it stays 0 when the flag was never read.
    return SWireContext{IsNewClientVersion(m_options.strClientVersion), m_greeting.nVss6Flag != 0};
}

int32_t CClientConnection::Greet() {
    // Cleared first, so a failed or repeated greeting keeps no values from an earlier one.
    m_greeting = SGreetingInfo{};
    int32_t nResult = SB_OK;
    // Stops at the first failure; every later step is skipped.
    const auto Step = [&nResult](auto fnStep) {
        if (nResult == SB_OK) {
            nResult = fnStep();
        }
    };
    SGreetingInfo& greeting = m_greeting;
    int32_t nMagic = 0;
    // Both ends send the same magic. The server's copy must match exactly, or the greeting stops
    // before any further read.
    Step([&] { return m_socket.SendInt(kGreetingMagic); });
    Step([&] { return m_socket.ReceiveInt(nMagic); });
    Step([&] {
        return nMagic == kGreetingMagic ? SB_OK : m_socket.Fail("The server's greeting is not ours.");
    });
    Step([&] { return m_socket.ReceiveString(greeting.strVersionList); });
    Step([&] { return m_socket.ReceiveRawInt(greeting.nDeltaTransfer); });
    Step([&] { return m_socket.ReceiveInt(greeting.nPortKind); });
    Step([&] { return m_socket.ReceiveString(greeting.strCaIdentifier); });
    Step([&] { return m_socket.ReceiveRawInt(greeting.nReservedRaw); });
    Step([&] { return m_socket.ReceiveInt(greeting.nReserved); });
    Step([&] { return m_socket.SendString(m_options.strClientVersion); });
    Step([&] { return m_socket.ReceiveInt(greeting.nOption1); });
    Step([&] { return m_socket.ReceiveInt(greeting.nOption2); });
    Step([&] { return m_socket.ReceiveRawInt(greeting.nOptionsEnd); });
    // Only a version that counts as new reads the extra vss6 field, and bHasVss6Flag records that
    // it was read.
    if (IsNewClientVersion(m_options.strClientVersion)) {
        greeting.bHasVss6Flag = true;
        Step([&] { return m_socket.ReceiveInt(greeting.nVss6Flag); });
    }
    // nResult is checked first because nPortKind holds a received value only if every earlier step
    // succeeded. On the SSL port the client says whether it wants the certificate text, reads the
    // text if it asked, and only then starts the handshake.
    if (nResult == SB_OK && greeting.nPortKind == kPortSsl) {
        const bool bAsk = m_options.bAskCertificateText;
        Step([&] { return m_socket.SendRawInt(bAsk ? kAskCertificateText : 0); });
        if (bAsk) {
            greeting.bHasCertificateText = true;
            Step([&] { return m_socket.ReceiveString(greeting.strCertificateText); });
        }
        Step([&] { return m_socket.StartTls(m_options.strCaFile); });
    }
    if (nResult != SB_OK) {
        return Failed(nResult);
    }
    // The buffers are made only after the whole greeting because their kind depends on the
    // announced port. A failed allocation becomes SB_NO_MEMORY instead of an exception.
    try {
        CreateBuffers();
    } catch (const std::bad_alloc&) {
        return Failed(SB_NO_MEMORY);
    }
    return SB_OK;
}

void CClientConnection::CreateBuffers() {
    // Blowfish buffers are made only on the Blowfish port. The receive side is always set to
    // unpack, while the send side packs only when bCompress is set.
    m_buffers = MakeMessageBuffers(m_greeting.nPortKind == kPortBlowfish);
    const std::string strDirectory = TemporaryDirectory(m_options.strTempDirectory);
    m_buffers.pSend->ConfigureZip(m_options.bCompress, 0, strDirectory);
    m_buffers.pRecv->ConfigureZip(true, 0, strDirectory);
}

int32_t CClientConnection::SendRequest(const CWireRequest& request) {
    // The buffers exist only after a successful greeting, so a request on a connection that never
    // greeted fails here.
    if (!m_buffers.pSend) {
        return Failed("The connection is not open.");
    }
    m_buffers.pSend->Reset();
    if (const int32_t nResult = WriteRequest(request, *m_buffers.pSend, WireContext()); nResult != SB_OK) {
        return Failed(nResult);
    }
    if (const int32_t nResult = m_buffers.pSend->SendMessage(m_socket); nResult != SB_OK) {
        return Failed(nResult);
    }
    return SB_OK;
}

int32_t CClientConnection::ReceiveReply(SReply& replyOut) {
    if (!m_buffers.pRecv) {
        return Failed("The connection is not open.");
    }
    try {
        if (const int32_t nResult = m_buffers.pRecv->ReceiveMessage(m_socket); nResult != SB_OK) {
            return Failed(nResult);
        }
        // Only the envelope is read, the code and then the text; the operation's values stay in
        // the receive buffer for Values().
        replyOut.nCode = m_buffers.pRecv->ReadInt();
        replyOut.strText = m_buffers.pRecv->ReadString();
    } catch (const CCancelableSocketBufferException& e) {
        // A read past the end of the reply throws, and the throw becomes SB_SOCKET_ERROR with the
        // buffer's message.
        return Failed("The reply is malformed. " + e.GetErrorMessage());
    }
    return SB_OK;
}

int32_t CClientConnection::Call(const CWireRequest& request, SReply& replyOut) {
    if (const int32_t nResult = SendRequest(request); nResult != SB_OK) {
        return nResult;
    }
    return ReceiveReply(replyOut);
}

int32_t CClientConnection::Ping() {
    const CWireRequest request{CommandCode(ECommand::Ping), {}};
    if (const int32_t nResult = SendRequest(request); nResult != SB_OK) {
        return nResult;
    }
    // The ping answer carries no envelope, so it is received here directly and not through
    // ReceiveReply.
    try {
        if (const int32_t nResult = m_buffers.pRecv->ReceiveMessage(m_socket); nResult != SB_OK) {
            return Failed(nResult);
        }
    } catch (const CCancelableSocketBufferException& e) {
        return Failed("The ping answer is malformed. " + e.GetErrorMessage());
    }
    // A Blowfish body arrives padded to whole blocks; the header keeps its
    // true length.
    const SFrameHeader& header = m_buffers.pRecv->GetHeader();
    // For example, an uncompressed answer on the Blowfish port, padded to one 8-byte block, has
    // GetSize 8 but nOriginalLength 1, so the check below sees length 1.
    const std::size_t nLength = header.nCompressed != 0 ? m_buffers.pRecv->GetSize() : header.nOriginalLength;
    if (nLength != 1 || m_buffers.pRecv->GetSize() < 1 || m_buffers.pRecv->GetData()[0] != 1) {
        return Failed("The ping answer is not a single byte 1.");
    }
    return SB_OK;
}

int32_t CClientConnection::NoOperation() {
    // Only sends; no reply is awaited.
    return SendRequest(CWireRequest{CommandCode(ECommand::NoOperation), {}});
}

int32_t CClientConnection::SetChannelKey(const ChannelKey& key) {
    if (const int32_t nResult = SendRequest(SetChannelKeyRequest(key)); nResult != SB_OK) {
        return nResult;
    }
    // The key switches only after the request went out, so the request itself still travels under
    // the old key.
    m_buffers.SetChannelKey(key);
    return SB_OK;
}

int32_t CClientConnection::Failed(int32_t nCode) {
    m_strLastError = m_socket.ErrorText(nCode);
    return nCode;
}

int32_t CClientConnection::Failed(const std::string& strText) {
    m_strLastError = strText;
    // Failures that have no socket code are all reported as SB_SOCKET_ERROR.
    return SB_SOCKET_ERROR;
}

}  // namespace tlvv::client
