// CBlockingSocket and CCancelableSocket: every TCP byte of the server passes
// through these. Every failure becomes one result code plus a last error
// text; the cancelable variant waits in 300 ms slices, gives up with
// SB_CANCELED as soon as the server's stop flag is set, and holds a peer to
// the time limits its owner sets.
//
// A socket object belongs to one thread at a time. It owns its descriptor
// (and, in SSL mode, its SSL channel) and closes it on destruction.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <sys/uio.h>

namespace tlvv {

// Result codes of every socket and message-buffer operation.
enum ESocketResult : int32_t {
    SB_OK = 0,
    SB_NO_MEMORY = 2,
    SB_CLOSED = 11001,
    SB_SOCKET_ERROR = 11002,
    SB_CANCELED = 11003,
    SB_STRING_NO_MEMORY = 11004,
};

// The process-wide stop record: only nStop is used (0 run, 1 stop). Written
// by the thread that stops the server, read by every wait without a lock.
struct SServerStopFlag {
    std::atomic<int32_t> nReserved{0};
    std::atomic<int32_t> nStop{0};
};
extern SServerStopFlag ServerStopFlag;

// The text that callers log or send for a result code. For SB_SOCKET_ERROR
// it is strLastError plus "\r\n", or "Socket error occured" when empty.
std::string SocketErrorText(int32_t nCode, const std::string& strLastError = "");

// Invalid descriptor value.
constexpr int kInvalidSocket = -1;

// The largest bare string the greeting accepts; a peer's count above it ends
// the exchange (SB_STRING_NO_MEMORY) instead of costing an allocation.
constexpr uint32_t kMaxBareStringLength = 64 * 1024;

// An encrypted channel that carries the socket's traffic once SSL mode is
// entered. Send / Recv return the count moved, 0 (Recv: the peer closed) or
// -1; after -1, LastError() gives the channel's error number (20012: a send
// would block, 20013: a receive would block — both mean "try again").
class ISslChannel {
public:
    virtual ~ISslChannel() = default;
    virtual int Send(const void* pData, int nCount) = 0;
    virtual int Recv(void* pBuffer, int nCount) = 0;
    virtual int LastError() const = 0;
    virtual std::string ErrorText(int nError) const = 0;
    virtual void Disconnect() = 0;
};

struct SFrameHeader {
    uint32_t nWireLength = 0;
    uint32_t nOriginalLength = 0;
    uint32_t nCompressed = 0;
};

class CBlockingSocket {
public:
    CBlockingSocket();
    virtual ~CBlockingSocket();
    CBlockingSocket(const CBlockingSocket&) = delete;
    CBlockingSocket& operator=(const CBlockingSocket&) = delete;

    // Opens an IPv4 TCP socket with 32 KiB kernel buffers, TCP_NODELAY, and
    // keep-alive / no lingering on close when asked. bOverlapped has no
    // meaning on this platform and is accepted for symmetry.
    int32_t Create(bool bOverlapped, bool bKeepAlive, bool bDontLinger);
    // Adopts an accepted descriptor (closing any held one); leaves SSL mode.
    void Attach(int hSocket);
    int32_t BindAny(uint16_t nPort);
    // An empty address binds any local address; otherwise a dotted address
    // or a host name resolved to its first IPv4 address.
    int32_t Bind(const std::string& strAddress, uint16_t nPort);
    int32_t Listen();
    // Connects to an IPv4 address or host name (the client side of tests,
    // benchmarks and tools; the server only accepts).
    int32_t Connect(const std::string& strAddress, uint16_t nPort);
    // The bound local port (host order), 0 when there is none.
    uint16_t GetLocalPort() const;

    virtual int32_t Accept(int& hSocketOut);
    // Move exactly nLength bytes or fail.
    virtual int32_t Send(const void* pData, std::size_t nLength);
    virtual int32_t Receive(void* pBuffer, std::size_t nLength);

    // Bare values of the greeting: integers in network order or raw
    // little-endian, strings as a big-endian count and the bytes.
    int32_t SendInt(int32_t nValue);
    int32_t SendRawInt(int32_t nValue);
    int32_t ReceiveInt(int32_t& nValueOut);
    int32_t ReceiveRawInt(int32_t& nValueOut);
    int32_t SendString(const std::string& strValue);
    // A count above nMaxLength gives SB_STRING_NO_MEMORY without receiving
    // the bytes (the connection is then out of step and should end).
    int32_t ReceiveString(std::string& strValueOut, uint32_t nMaxLength = kMaxBareStringLength);
    int32_t SendHeader(const SFrameHeader& header);
    int32_t ReceiveHeader(SFrameHeader& headerOut);
    // Header and body as one frame: in plain mode a single gathering system
    // call where the kernel takes it all, so a small frame is one segment.
    int32_t SendFrame(const SFrameHeader& header, const void* pBody, std::size_t nLength);

    // From now on all traffic goes through the channel; the descriptor turns
    // non-blocking. A null channel is refused (SB_SOCKET_ERROR).
    int32_t EnterSslMode(std::unique_ptr<ISslChannel> pChannel);
    bool InSslMode() const { return m_bSslMode; }

    // SB_CLOSED when closed (also when there was nothing to close), or
    // SB_SOCKET_ERROR when the system reported an error while closing (the
    // descriptor is released either way: it must never be closed twice).
    int32_t Close();
    bool IsOpen() const { return m_hSocket != kInvalidSocket; }
    int GetHandle() const { return m_hSocket; }

    const std::string& LastErrorText() const { return m_strLastError; }
    // The text for a result code; for SB_SOCKET_ERROR it is this socket's
    // last error text plus "\r\n", or "Socket error occured" when none.
    std::string ErrorText(int32_t nCode) const;

protected:
    // Records "Error at <call>(): <system text>" for errno (or the number,
    // or just "Error at <call>()" for 0) and returns SB_SOCKET_ERROR.
    int32_t SystemFailure(const char* pCallName, int nError);
    int32_t SslFailure(const char* pCallName, int nSslError);

    // The transfer loops shared by both variants. Every attempt is made
    // first and waited for only when it would block, so bytes already held
    // by the SSL channel are never left waiting for the descriptor.
    int32_t SendVector(iovec* pParts, int nParts);
    int32_t ReceiveAll(void* pBuffer, std::size_t nLength, const char* pSslCallName);

    // Hooks of the waiting variant. CheckStop runs before every attempt;
    // WaitReady after an attempt that would block (the plain variant only
    // meets that in SSL mode, and then just waits one slice).
    virtual int32_t CheckStop() const { return SB_OK; }
    virtual int32_t WaitReady(bool bForWrite);
    // Extra flags for send / recv, and the most one send call may take.
    virtual int IoFlags() const { return 0; }
    virtual std::size_t MaxSendChunk() const;
    // Called after every send or receive call that moved bytes.
    virtual void NoteProgress() {}

    int m_hSocket = kInvalidSocket;
    std::unique_ptr<ISslChannel> m_pSslChannel;
    bool m_bSslMode = false;
    std::string m_strLastError;
};

// Time limits for a peer that stalls: each is off at zero. A wait (of a
// send or a receive alike) that would pass one fails with SB_SOCKET_ERROR,
// the last error text naming recv() or send() and "Connection timed out".
struct SWaitLimits {
    // How long everything may take from when the limits take effect.
    std::chrono::milliseconds total{0};
    // How long may pass without a byte moving either way.
    std::chrono::milliseconds stall{0};
};

// The waiting variant: every accept, send and receive checks the stop flag
// first and waits for readiness in 300 ms slices, checking the flag before
// and after each slice; no system call of it blocks, and a send hands at
// most 64 KiB to one call.
class CCancelableSocket : public CBlockingSocket {
public:
    using Clock = std::chrono::steady_clock;

    CCancelableSocket() = default;
    ~CCancelableSocket() override = default;

    // Defaults to the process-wide ServerStopFlag; set before any other use.
    void SetStopFlag(const SServerStopFlag* pStopFlag) { m_pStopFlag = pStopFlag; }

    // The limits from now on, replacing any earlier ones.
    void SetWaitLimits(const SWaitLimits& limits);
    // The limits from the moment the next byte moves: the wait for that
    // byte (a frame's first) has none, what follows has these.
    void SetWaitLimitsFromNextByte(const SWaitLimits& limits);
    // No limits from now on (the default).
    void ClearWaitLimits();
    // When the total limit in effect runs out; nothing without one (or
    // before it took effect).
    std::optional<Clock::time_point> Deadline() const;

    int32_t Accept(int& hSocketOut) override;
    int32_t Send(const void* pData, std::size_t nLength) override;
    int32_t Receive(void* pBuffer, std::size_t nLength) override;

protected:
    int32_t CheckStop() const override;
    int32_t WaitReady(bool bForWrite) override;
    int IoFlags() const override;
    std::size_t MaxSendChunk() const override;
    void NoteProgress() override;

private:
    bool StopRequested() const;
    // Polls in 300 ms slices until ready, stopped or past a limit; bOneSlice
    // returns after the first slice even when nothing happened. pCallName
    // names the call in a time-out's text.
    int32_t WaitSlices(short nEvents, bool bOneSlice, const char* pCallName);
    // The earliest moment a limit in effect runs out.
    std::optional<Clock::time_point> LimitEnd() const;

    // The process-wide flag unless the owner sets another.
    const SServerStopFlag* m_pStopFlag = &ServerStopFlag;
    SWaitLimits m_limits;
    // Limits set and waiting for the next byte to take effect.
    bool m_bLimitsPending = false;
    // Limits in effect since m_started; the last byte moved at m_lastProgress.
    bool m_bLimitsActive = false;
    Clock::time_point m_started;
    Clock::time_point m_lastProgress;
};

}  // namespace tlvv
