// The send and receive loops of both socket variants, over the plain
// descriptor or the SSL channel. The variants differ only in their hooks:
// the waiting one checks the stop flag before every attempt, never lets a
// system call block, and waits for readiness in 300 ms slices.
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>

#include "wire/Socket.h"
#include "wire/WireFormat.h"

namespace tlvv {
namespace {

// The channel's "try again" answers.
constexpr int kSslSendWouldBlock = 20012;
constexpr int kSslRecvWouldBlock = 20013;

constexpr int kWaitSliceMilliseconds = 300;
// A gathering send takes at most this many parts in one call.
constexpr int kMaxGatherParts = 8;

// Drops nCount bytes from the front of the parts.
void Advance(iovec*& pParts, int& nParts, std::size_t nCount) {
    while (nParts > 0 && nCount >= pParts->iov_len) {
        nCount -= pParts->iov_len;
        ++pParts;
        --nParts;
    }
    if (nParts > 0) {
        pParts->iov_base = static_cast<uint8_t*>(pParts->iov_base) + nCount;
        pParts->iov_len -= nCount;
    }
}

// Either answer means "not now": the channel needs the socket to become
// writable (20012) or readable (20013) before the call can go on.
bool SslWouldBlock(int nError) {
    return nError == kSslSendWouldBlock || nError == kSslRecvWouldBlock;
}

bool WouldBlock(int nError) {
    return nError == EAGAIN || nError == EWOULDBLOCK;
}

}  // namespace

std::size_t CBlockingSocket::MaxSendChunk() const {
    return SIZE_MAX;
}

int32_t CBlockingSocket::WaitReady(bool bForWrite) {
    // Only the SSL channel over the non-blocking descriptor gets here. One
    // slice bounds the wait in case the channel needs the other direction
    // (a renegotiation) before it can go on.
    pollfd waitFor{m_hSocket, static_cast<short>(bForWrite ? POLLOUT : POLLIN), 0};
    if (poll(&waitFor, 1, kWaitSliceMilliseconds) < 0 && errno != EINTR) {
        return SystemFailure("select", errno);
    }
    return SB_OK;
}

int32_t CBlockingSocket::Send(const void* pData, std::size_t nLength) {
    iovec part{const_cast<void*>(pData), nLength};
    return SendVector(&part, 1);
}

int32_t CBlockingSocket::SendFrame(const SFrameHeader& header, const void* pBody, std::size_t nLength) {
    uint8_t arrHeader[kFrameHeaderSize];
    EncodeFrameHeader(header, arrHeader);
    iovec arrParts[2] = {{arrHeader, sizeof(arrHeader)}, {const_cast<void*>(pBody), nLength}};
    return SendVector(arrParts, 2);
}

int32_t CBlockingSocket::Receive(void* pBuffer, std::size_t nLength) {
    return ReceiveAll(pBuffer, nLength, "Recv");
}

int32_t CBlockingSocket::SendVector(iovec* pParts, int nParts) {
    const std::size_t nMaxChunk = MaxSendChunk();
    Advance(pParts, nParts, 0);  // skips empty parts
    while (nParts > 0) {
        if (const int32_t nStop = CheckStop(); nStop != SB_OK) {
            return nStop;
        }
        std::size_t nSent = 0;
        if (m_bSslMode) {
            const std::size_t nCount = std::min({pParts->iov_len, nMaxChunk, std::size_t{INT_MAX}});
            const int nResult = m_pSslChannel->Send(pParts->iov_base, static_cast<int>(nCount));
            if (nResult <= 0) {
                const int nError = m_pSslChannel->LastError();
                if (!SslWouldBlock(nError)) {
                    return SslFailure("Send", nError);
                }
                // A TLS write can need to read first (a key update from the
                // peer), so wait for whichever direction the channel named.
                if (const int32_t nWait = WaitReady(nError == kSslSendWouldBlock); nWait != SB_OK) {
                    return nWait;
                }
                continue;
            }
            nSent = std::min(static_cast<std::size_t>(nResult), nCount);
        } else {
            iovec arrChunk[kMaxGatherParts];
            int nChunkParts = 0;
            std::size_t nChunkBytes = 0;
            for (; nChunkParts < std::min(nParts, kMaxGatherParts) && nChunkBytes < nMaxChunk;
                 ++nChunkParts) {
                const std::size_t nTake = std::min(pParts[nChunkParts].iov_len, nMaxChunk - nChunkBytes);
                arrChunk[nChunkParts] = {pParts[nChunkParts].iov_base, nTake};
                nChunkBytes += nTake;
            }
            msghdr message{};
            message.msg_iov = arrChunk;
            message.msg_iovlen = static_cast<std::size_t>(nChunkParts);
            // MSG_NOSIGNAL: a peer that went away must cost an error code,
            // never the process.
            const ssize_t nResult = sendmsg(m_hSocket, &message, MSG_NOSIGNAL | IoFlags());
            if (nResult < 0) {
                const int nError = errno;
                if (nError == EINTR) {
                    continue;
                }
                if (!WouldBlock(nError)) {
                    return SystemFailure("send", nError);
                }
                if (const int32_t nWait = WaitReady(true); nWait != SB_OK) {
                    return nWait;
                }
                continue;
            }
            nSent = static_cast<std::size_t>(nResult);
        }
        Advance(pParts, nParts, nSent);
        NoteProgress();
    }
    return SB_OK;
}

int32_t CBlockingSocket::ReceiveAll(void* pBuffer, std::size_t nLength, const char* pSslCallName) {
    auto* pNext = static_cast<uint8_t*>(pBuffer);
    while (nLength > 0) {
        if (const int32_t nStop = CheckStop(); nStop != SB_OK) {
            return nStop;
        }
        std::size_t nReceived = 0;
        if (m_bSslMode) {
            const std::size_t nCount = std::min(nLength, std::size_t{INT_MAX});
            const int nResult = m_pSslChannel->Recv(pNext, static_cast<int>(nCount));
            if (nResult == 0) {
                return SB_CLOSED;
            }
            if (nResult < 0) {
                const int nError = m_pSslChannel->LastError();
                if (!SslWouldBlock(nError)) {
                    return SslFailure(pSslCallName, nError);
                }
                // A TLS read can need to write first (answering a key update).
                if (const int32_t nWait = WaitReady(nError == kSslSendWouldBlock); nWait != SB_OK) {
                    return nWait;
                }
                continue;
            }
            nReceived = std::min(static_cast<std::size_t>(nResult), nCount);
        } else {
            const ssize_t nResult = recv(m_hSocket, pNext, nLength, IoFlags());
            if (nResult == 0) {
                return SB_CLOSED;
            }
            if (nResult < 0) {
                const int nError = errno;
                if (nError == EINTR) {
                    continue;
                }
                if (!WouldBlock(nError)) {
                    return SystemFailure("recv", nError);
                }
                if (const int32_t nWait = WaitReady(false); nWait != SB_OK) {
                    return nWait;
                }
                continue;
            }
            nReceived = static_cast<std::size_t>(nResult);
        }
        pNext += nReceived;
        nLength -= nReceived;
        NoteProgress();
    }
    return SB_OK;
}

}  // namespace tlvv
