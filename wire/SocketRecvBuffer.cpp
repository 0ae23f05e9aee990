#include "wire/SocketRecvBuffer.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

#include "outside/zip/Dunzip.h"
#include "wire/WireFormat.h"

namespace tlvv {
namespace {

// The end record that closes a zip archive without a comment.
constexpr std::size_t kZipEndRecordSize = 22;

// A packed body on the Blowfish port arrives with up to 7 zero bytes of
// cipher padding after the archive, which the unzip routine would take for
// a damaged end record. The archive ends where its end record does.
std::size_t WithoutCipherPadding(const uint8_t* pBody, std::size_t nSize) {
    for (std::size_t nPad = 0; nPad < 8 && nPad + kZipEndRecordSize <= nSize; ++nPad) {
        if (nPad > 0 && pBody[nSize - nPad] != 0) {
            break;
        }
        const uint8_t* pEnd = pBody + nSize - nPad - kZipEndRecordSize;
        if (pEnd[0] == 'P' && pEnd[1] == 'K' && pEnd[2] == 5 && pEnd[3] == 6 && pEnd[20] == 0 &&
            pEnd[21] == 0) {
            return nSize - nPad;
        }
    }
    return nSize;
}

}  // namespace

int32_t CSocketRecvBuffer::ReceiveMessage(CBlockingSocket& socket) {
    m_nSize = 0;
    m_nPosition = 0;
    m_header = SFrameHeader{};
    if (const int32_t nResult = socket.ReceiveHeader(m_header); nResult != SB_OK) {
        return nResult;
    }
    if (m_header.nWireLength > m_nMaxBodyLength || m_header.nOriginalLength > m_nMaxBodyLength) {
        return SB_NO_MEMORY;
    }
    // A small block is reused; a large one is not kept for the next body.
    ReleaseLargeBlock();
    if (const int32_t nResult = ReceiveBody(socket); nResult != SB_OK) {
        m_nSize = 0;
        return nResult;
    }
    if (m_header.nCompressed != 0) {
        Unpack();
    }
    return SB_OK;
}

void CSocketRecvBuffer::SetMaxBodyLength(uint32_t nMaxLength) {
    m_nMaxBodyLength = std::min(nMaxLength, kMaxFrameBodyLength);
}

void CSocketRecvBuffer::ReleaseLargeBlock() {
    if (m_nAllocated > kReceiveGrowthStep) {
        m_pData.reset();
        m_nAllocated = 0;
        m_nSize = 0;
        m_nPosition = 0;
    }
}

int32_t CSocketRecvBuffer::ReceiveBody(CBlockingSocket& socket) {
    const int32_t nResult = ReceiveWireBytes(socket);
    if (nResult == SB_OK) {
        m_nSize = m_header.nWireLength;
    }
    return nResult;
}

int32_t CSocketRecvBuffer::ReceiveWireBytes(CBlockingSocket& socket) {
    const std::size_t nTotal = m_header.nWireLength;
    for (std::size_t nDone = 0; nDone < nTotal;) {
        const std::size_t nStepEnd = std::min(nTotal, nDone + kReceiveGrowthStep);
        if (nStepEnd > m_nAllocated &&
            !Reserve(std::min(nTotal, std::max(nStepEnd, 2 * m_nAllocated)), nDone)) {
            return SB_NO_MEMORY;
        }
        if (const int32_t nResult = socket.Receive(m_pData.get() + nDone, nStepEnd - nDone);
            nResult != SB_OK) {
            return nResult;
        }
        nDone = nStepEnd;
    }
    return SB_OK;
}

bool CSocketRecvBuffer::Reserve(std::size_t nCapacity, std::size_t nKeep) {
    std::unique_ptr<uint8_t[]> pNew;
    try {
        pNew = std::make_unique_for_overwrite<uint8_t[]>(nCapacity);
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (nKeep > 0) {
        std::memcpy(pNew.get(), m_pData.get(), nKeep);
    }
    m_pData = std::move(pNew);
    m_nAllocated = nCapacity;
    return true;
}

void CSocketRecvBuffer::Unpack() {
    std::string strError;
    // The announced size is the most the archive may produce, so an archive
    // that inflates without end costs no more than an honest one.
    std::optional<std::vector<uint8_t>> unpacked =
        m_zipper.Decompress(m_pData.get(), m_nSize, m_header.nOriginalLength, strError);
    if (!unpacked) {
        m_nSize = 0;
        throw CCancelableSocketBufferException(strError);
    }
    if (unpacked->size() != m_header.nOriginalLength) {
        m_nSize = 0;
        throw CCancelableSocketBufferException(DunzipText(kDunzipBadStructure));
    }
    m_nSize = unpacked->size();
    if (m_nSize > m_nAllocated && !Reserve(m_nSize, 0)) {
        m_nSize = 0;
        throw std::bad_alloc();
    }
    if (m_nSize > 0) {
        std::memcpy(m_pData.get(), unpacked->data(), m_nSize);
    }
}

const uint8_t* CSocketRecvBuffer::Take(std::size_t nCount) {
    if (nCount > m_nSize - m_nPosition) {
        throw CCancelableSocketBufferException();
    }
    if (nCount == 0) {
        static const uint8_t kNothing = 0;
        return &kNothing;
    }
    const uint8_t* pValue = m_pData.get() + m_nPosition;
    m_nPosition += nCount;
    return pValue;
}

uint8_t CSocketRecvBuffer::ReadByte() {
    return *Take(1);
}

int32_t CSocketRecvBuffer::ReadInt() {
    return static_cast<int32_t>(GetBigEndian32(Take(4)));
}

bool CSocketRecvBuffer::ReadBool() {
    return ReadInt() != 0;
}

std::string CSocketRecvBuffer::ReadString() {
    // The count is the peer's: taken as unsigned, a negative one is simply
    // more than the body holds.
    const uint32_t nCount = GetBigEndian32(Take(4));
    const uint8_t* pBytes = Take(nCount);
    return std::string(reinterpret_cast<const char*>(pBytes), nCount);
}

double CSocketRecvBuffer::ReadDate() {
    const int32_t nDays = ReadInt();
    const int32_t nMilliseconds = ReadInt();
    return JoinDate(nDays, nMilliseconds);
}

void CSocketRecvBuffer::ReadBytes(void* pOut, std::size_t nCount) {
    const uint8_t* pBytes = Take(nCount);
    if (nCount > 0) {
        std::memcpy(pOut, pBytes, nCount);
    }
}

void CSecureSocketRecvBuffer::SetKey(const ChannelKey& key) {
    m_key = key;
    m_cipher.SetKey(m_key.data(), m_key.size());
}

int32_t CSecureSocketRecvBuffer::ReceiveBody(CBlockingSocket& socket) {
    // Whole blocks only: deciphering a torn block in place has nothing
    // sound to produce, and no honest sender makes one.
    if (m_header.nWireLength % 8 != 0) {
        return SB_NO_MEMORY;
    }
    if (const int32_t nResult = ReceiveWireBytes(socket); nResult != SB_OK) {
        return nResult;
    }
    m_cipher.Decrypt(m_pData.get(), m_pData.get(), m_header.nWireLength);
    m_nSize = m_header.nCompressed != 0 ? WithoutCipherPadding(m_pData.get(), m_header.nWireLength)
                                        : m_header.nWireLength;
    return SB_OK;
}

}  // namespace tlvv
