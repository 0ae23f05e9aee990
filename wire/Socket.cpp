// CBlockingSocket: creation, naming, connection set-up, close, bare values
// and error texts. The transfer loops live in SocketIo.cpp.
#include "wire/Socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/SystemError.h"
#include "wire/WireFormat.h"

namespace tlvv {

// The one process-wide stop record; the header declares it extern, and the cancelable socket
// points at it unless its owner sets another.
SServerStopFlag ServerStopFlag;

namespace {

// Small kernel buffers keep many idle connections cheap; both ends of a
// connection must use them or loopback throughput collapses.
constexpr int kKernelBufferSize = 32 * 1024;

// A dotted address, or the first IPv4 address of a host name; on failure
// the resolver's text is left in strErrorOut.
bool ResolveIpv4(const std::string& strAddress, in_addr& addressOut, std::string& strErrorOut) {
    // inet_aton returns nonzero for any numeric address form it accepts, so a literal address
    // never reaches the resolver.
    if (inet_aton(strAddress.c_str(), &addressOut) != 0) {
        return true;
    }
    // The hints restrict results to IPv4 stream addresses, which is what lets ai_addr be read as a
    // sockaddr_in below.
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* pResult = nullptr;
    const int nError = getaddrinfo(strAddress.c_str(), nullptr, &hints, &pResult);
    if (nError != 0 || pResult == nullptr) {
        // A resolver error gives the gai_strerror text; "no address" covers a zero return that
        // still produced no list.
        strErrorOut = nError != 0 ? gai_strerror(nError) : "no address";
        return false;
    }
    // Only the first entry of the result list is used, and its address is copied out before the
    // list is freed.
    addressOut = reinterpret_cast<const sockaddr_in*>(pResult->ai_addr)->sin_addr;
    freeaddrinfo(pResult);
    return true;
}

// The port goes to network order here, e.g. 8080 (0x1F90) is stored as the bytes 0x1F then 0x90;
// callers pass it in host order.
sockaddr_in MakeAddress(in_addr address, uint16_t nPort) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr = address;
    sa.sin_port = htons(nPort);
    return sa;
}

}  // namespace

// Both out-of-memory codes share one text, and any code not listed, such as a raw system error
// number, gives "Unspecified error".
std::string SocketErrorText(int32_t nCode, const std::string& strLastError) {
    switch (nCode) {
        case SB_OK:
            return "Completed";
        case SB_NO_MEMORY:
        case SB_STRING_NO_MEMORY:
            return "Out of memory: the possible cause could be that the versions of Client and Server are "
                   "not "
                   "compatible";
        case SB_CLOSED:
            return "Socket is closed by server";
        case SB_SOCKET_ERROR:
            // Only SB_SOCKET_ERROR uses the recorded last error text.
            return strLastError.empty() ? "Socket error occured" : strLastError + "\r\n";
        case SB_CANCELED:
            return "Canceled";
        default:
            return "Unspecified error";
    }
}

CBlockingSocket::CBlockingSocket() = default;

// Closing here releases the descriptor and any SSL channel; Close's result code is dropped.
CBlockingSocket::~CBlockingSocket() {
    Close();
}

// Any held descriptor is closed first, so a second Create does not leak the earlier one;
// SOCK_CLOEXEC keeps the descriptor out of programs started by exec.
int32_t CBlockingSocket::Create(bool /*bOverlapped*/, bool bKeepAlive, bool bDontLinger) {
    Close();
    const int hSocket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (hSocket < 0) {
        // The call name is only text in the last error message.
        return SystemFailure("WSASocket", errno);
    }
    const int nOn = 1;
    const int nBufferSize = kKernelBufferSize;
    // With l_onoff at zero lingering is off, so close returns at once.
    const linger noLinger{0, 0};
    // The && chain stops at the first failing option, and errno still holds that call's error when
    // it is read below, before close can change it.
    bool bOk = setsockopt(hSocket, SOL_SOCKET, SO_SNDBUF, &nBufferSize, sizeof(nBufferSize)) == 0 &&
               setsockopt(hSocket, SOL_SOCKET, SO_RCVBUF, &nBufferSize, sizeof(nBufferSize)) == 0 &&
               setsockopt(hSocket, IPPROTO_TCP, TCP_NODELAY, &nOn, sizeof(nOn)) == 0;
    if (bOk && bKeepAlive) {
        bOk = setsockopt(hSocket, SOL_SOCKET, SO_KEEPALIVE, &nOn, sizeof(nOn)) == 0;
    }
    if (bOk && bDontLinger) {
        bOk = setsockopt(hSocket, SOL_SOCKET, SO_LINGER, &noLinger, sizeof(noLinger)) == 0;
    }
    // On any option failure the new descriptor is closed and m_hSocket stays kInvalidSocket, so
    // the object remains closed.
    if (!bOk) {
        const int nError = errno;
        ::close(hSocket);
        return SystemFailure("setsockopt", nError);
    }
    m_hSocket = hSocket;
    return SB_OK;
}

// Ownership of hSocket passes to this object; Close first leaves SSL mode and disconnects any held
// channel.
void CBlockingSocket::Attach(int hSocket) {
    Close();
    m_hSocket = hSocket;
}

int32_t CBlockingSocket::BindAny(uint16_t nPort) {
    // The empty address string makes Bind use INADDR_ANY.
    return Bind("", nPort);
}

int32_t CBlockingSocket::Bind(const std::string& strAddress, uint16_t nPort) {
    in_addr address{};
    address.s_addr = htonl(INADDR_ANY);
    if (!strAddress.empty()) {
        std::string strResolveError;
        if (!ResolveIpv4(strAddress, address, strResolveError)) {
            // A resolve failure records the resolver's text and returns without touching the
            // socket.
            m_strLastError = "Error at gethostbyname(): " + strResolveError + "\r\n";
            return SB_SOCKET_ERROR;
        }
    }
    // A restarted server must be able to listen again while connections of
    // the previous run linger in TIME_WAIT; this does not let two listeners
    // share a port.
    const int nOn = 1;
    // The result is not checked: failing to set the option does not stop the bind attempt.
    setsockopt(m_hSocket, SOL_SOCKET, SO_REUSEADDR, &nOn, sizeof(nOn));
    const sockaddr_in sa = MakeAddress(address, nPort);
    if (bind(m_hSocket, reinterpret_cast<const sockaddr*>(&sa), sizeof(sa)) != 0) {
        return SystemFailure("bind", errno);
    }
    return SB_OK;
}

int32_t CBlockingSocket::Listen() {
    // SOMAXCONN asks for the system's largest accept queue.
    if (listen(m_hSocket, SOMAXCONN) != 0) {
        return SystemFailure("listen", errno);
    }
    return SB_OK;
}

// Precondition: Create has opened m_hSocket; a failed resolve leaves the socket untouched.
int32_t CBlockingSocket::Connect(const std::string& strAddress, uint16_t nPort) {
    in_addr address{};
    std::string strResolveError;
    if (!ResolveIpv4(strAddress, address, strResolveError)) {
        m_strLastError = "Error at gethostbyname(): " + strResolveError + "\r\n";
        return SB_SOCKET_ERROR;
    }
    const sockaddr_in sa = MakeAddress(address, nPort);
    if (connect(m_hSocket, reinterpret_cast<const sockaddr*>(&sa), sizeof(sa)) != 0) {
        return SystemFailure("connect", errno);
    }
    return SB_OK;
}

// Returns 0 when there is no descriptor, getsockname fails, or the name is not IPv4.
uint16_t CBlockingSocket::GetLocalPort() const {
    sockaddr_in sa{};
    socklen_t nLength = sizeof(sa);
    if (m_hSocket == kInvalidSocket ||
        getsockname(m_hSocket, reinterpret_cast<sockaddr*>(&sa), &nLength) != 0 || sa.sin_family != AF_INET) {
        return 0;
    }
    return ntohs(sa.sin_port);
}

int32_t CBlockingSocket::Accept(int& hSocketOut) {
    for (;;) {
        // The peer address is not wanted; the accepted descriptor also gets close-on-exec.
        const int hAccepted = accept4(m_hSocket, nullptr, nullptr, SOCK_CLOEXEC);
        if (hAccepted >= 0) {
            hSocketOut = hAccepted;
            return SB_OK;
        }
        // A connection that was reset while queued is not the listener's
        // failure; the next one is waited for.
        if (errno != EINTR && errno != ECONNABORTED) {
            // The comparisons above do not change errno, so it still holds accept's error here.
            return SystemFailure("accept", errno);
        }
    }
}

// The channel and SSL mode are held whichever way fcntl ends; Close clears both.
int32_t CBlockingSocket::EnterSslMode(std::unique_ptr<ISslChannel> pChannel) {
    if (!pChannel) {
        m_strLastError = "Error at ioctlsocket(): no SSL channel";
        return SB_SOCKET_ERROR;
    }
    m_pSslChannel = std::move(pChannel);
    m_bSslMode = true;
    // Reading the flags and adding O_NONBLOCK keeps the descriptor's other status flags.
    const int nFlags = fcntl(m_hSocket, F_GETFL);
    if (nFlags < 0 || fcntl(m_hSocket, F_SETFL, nFlags | O_NONBLOCK) != 0) {
        return SystemFailure("ioctlsocket", errno);
    }
    return SB_OK;
}

// Success also returns SB_CLOSED, not SB_OK, so callers test for SB_CLOSED; a second call returns
// it at once.
int32_t CBlockingSocket::Close() {
    if (m_hSocket == kInvalidSocket) {
        return SB_CLOSED;
    }
    m_bSslMode = false;
    if (m_pSslChannel) {
        // The channel is disconnected before the descriptor is closed, while it can still use it.
        m_pSslChannel->Disconnect();
        m_pSslChannel.reset();
    }
    const int hSocket = m_hSocket;
    // The descriptor is gone even when close reports an error; keeping it
    // would risk closing a descriptor that another thread reuses.
    m_hSocket = kInvalidSocket;
    if (::close(hSocket) != 0) {
        return SystemFailure("closesocket", errno);
    }
    return SB_CLOSED;
}

std::string CBlockingSocket::ErrorText(int32_t nCode) const {
    return SocketErrorText(nCode, m_strLastError);
}

// When platform::SystemMessage gives no text the number is used instead, e.g. "Error at connect():
// 111"; a zero nError gives just "Error at connect()".
int32_t CBlockingSocket::SystemFailure(const char* pCallName, int nError) {
    std::string strText = std::string("Error at ") + pCallName + "()";
    if (nError != 0) {
        const std::string strMessage = platform::SystemMessage(nError);
        strText += ": " + (strMessage.empty() ? std::to_string(nError) : strMessage);
    }
    m_strLastError = std::move(strText);
    return SB_SOCKET_ERROR;
}

// Without a channel the text ends in "(): " with nothing after it.
int32_t CBlockingSocket::SslFailure(const char* pCallName, int nSslError) {
    const std::string strText = m_pSslChannel ? m_pSslChannel->ErrorText(nSslError) : std::string();
    m_strLastError = std::string("Error at ") + pCallName + "(): " + strText;
    return SB_SOCKET_ERROR;
}

// PutBigEndian32 stores the most significant byte first: 258 (0x00000102) goes out as 00 00 01 02.
int32_t CBlockingSocket::SendInt(int32_t nValue) {
    uint8_t arrBytes[4];
    PutBigEndian32(arrBytes, static_cast<uint32_t>(nValue));
    return Send(arrBytes, sizeof(arrBytes));
}

int32_t CBlockingSocket::SendRawInt(int32_t nValue) {
    const auto nBits = static_cast<uint32_t>(nValue);
    // Least significant byte first, the mirror of SendInt: 258 goes out as 02 01 00 00.
    const uint8_t arrBytes[4] = {static_cast<uint8_t>(nBits), static_cast<uint8_t>(nBits >> 8),
                                 static_cast<uint8_t>(nBits >> 16), static_cast<uint8_t>(nBits >> 24)};
    return Send(arrBytes, sizeof(arrBytes));
}

// nValueOut changes only on SB_OK; a failed or short read leaves it as it was.
int32_t CBlockingSocket::ReceiveInt(int32_t& nValueOut) {
    uint8_t arrBytes[4];
    const int32_t nResult = Receive(arrBytes, sizeof(arrBytes));
    if (nResult == SB_OK) {
        nValueOut = static_cast<int32_t>(GetBigEndian32(arrBytes));
    }
    return nResult;
}

int32_t CBlockingSocket::ReceiveRawInt(int32_t& nValueOut) {
    uint8_t arrBytes[4];
    const int32_t nResult = Receive(arrBytes, sizeof(arrBytes));
    if (nResult == SB_OK) {
        // Reassembles the little-endian bytes: 02 01 00 00 give 258.
        nValueOut = static_cast<int32_t>(uint32_t{arrBytes[0]} | (uint32_t{arrBytes[1]} << 8) |
                                         (uint32_t{arrBytes[2]} << 16) | (uint32_t{arrBytes[3]} << 24));
    }
    return nResult;
}

int32_t CBlockingSocket::SendString(const std::string& strValue) {
    // Count and bytes leave together, as one segment for a short string.
    std::string strWire(4, '\0');
    PutBigEndian32(reinterpret_cast<uint8_t*>(strWire.data()), static_cast<uint32_t>(strValue.size()));
    strWire += strValue;
    return Send(strWire.data(), strWire.size());
}

// The count is checked before allocating, so one call allocates at most nMaxLength bytes; a count
// of 0 reads only the four count bytes and gives an empty string.
int32_t CBlockingSocket::ReceiveString(std::string& strValueOut, uint32_t nMaxLength) {
    uint8_t arrCount[4];
    if (const int32_t nResult = Receive(arrCount, sizeof(arrCount)); nResult != SB_OK) {
        return nResult;
    }
    // A negative count reads as a huge one and is refused with the rest.
    const uint32_t nCount = GetBigEndian32(arrCount);
    if (nCount > nMaxLength) {
        return SB_STRING_NO_MEMORY;
    }
    std::string strValue(nCount, '\0');
    if (const int32_t nResult = Receive(strValue.data(), nCount); nResult != SB_OK) {
        return nResult;
    }
    // strValueOut changes only after the whole body has arrived.
    strValueOut = std::move(strValue);
    return SB_OK;
}

// The header is encoded into kFrameHeaderSize bytes and handed to one Send call.
int32_t CBlockingSocket::SendHeader(const SFrameHeader& header) {
    uint8_t arrBytes[kFrameHeaderSize];
    EncodeFrameHeader(header, arrBytes);
    return Send(arrBytes, sizeof(arrBytes));
}

int32_t CBlockingSocket::ReceiveHeader(SFrameHeader& headerOut) {
    uint8_t arrBytes[kFrameHeaderSize];
    const int32_t nResult = Receive(arrBytes, sizeof(arrBytes));
    if (nResult == SB_OK) {
        // headerOut is filled only when every header byte has arrived.
        headerOut = DecodeFrameHeader(arrBytes);
    }
    return nResult;
}

}  // namespace tlvv
