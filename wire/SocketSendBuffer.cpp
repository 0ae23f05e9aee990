/*
 * Composes one message body in a growable byte vector and sends it as one frame. Each Write call
 * encodes a value big-endian and appends it through WriteBytes, which bounds the body by
 * kMaxFrameBodyLength and turns allocation failure into SB_NO_MEMORY. SendMessage fills the header
 * from the body, swaps in a packed copy only when that copy is smaller, and hands the result to
 * the virtual SendBody. The secure variant enciphers into its own scratch vector before sending.
 * Reset, ReleaseLargeBlock and the secure send share one rule: a block up to 1 MiB is kept between
 * messages.
 */
#include "wire/SocketSendBuffer.h"

#include <algorithm>
#include <new>
#include <optional>

#include "wire/WireFormat.h"

namespace tlvv {
namespace {

// Growth is geometric, but never by less than this.
constexpr std::size_t kMinimumGrowth = 5120;
// A block up to this size is kept between messages; a larger one, left by
// an unusually large message, is given back.
constexpr std::size_t kRetainedBlock = 1024 * 1024;

// Frees the block when it is large; true when it did.
bool FreeIfLarge(std::vector<uint8_t>& vecBlock) {
    if (vecBlock.capacity() > kRetainedBlock) {
        // Swapping with an empty temporary is what gives the storage back; clear alone would keep
        // the capacity.
        std::vector<uint8_t>().swap(vecBlock);
        return true;
    }
    return false;
}

void ReleaseIfLarge(std::vector<uint8_t>& vecBlock) {
    if (!FreeIfLarge(vecBlock)) {
        // Clearing keeps the capacity, so the next message reuses the block without reallocating.
        vecBlock.clear();
    }
}

}  // namespace

void CSocketSendBuffer::Reset() {
    ReleaseIfLarge(m_vecData);
}

void CSocketSendBuffer::ReleaseLargeBlock() {
    // Unlike Reset, a block that is kept also keeps its contents.
    FreeIfLarge(m_vecData);
}

int32_t CSocketSendBuffer::WriteBytes(const void* pData, std::size_t nCount) {
    const std::size_t nLength = m_vecData.size();
    // Written as a subtraction so the sum cannot overflow. Every append passes this check, so
    // nLength never exceeds the limit.
    if (nCount > kMaxFrameBodyLength - nLength) {
        return SB_NO_MEMORY;
    }
    try {
        if (m_vecData.capacity() < nLength + nCount) {
            // Grows by the largest of the minimum, the whole write, or half the capacity. For
            // example, capacity 20000 and a 4-byte write gives max(5120, 4, 10000) = 10000, so the
            // new capacity is 30000.
            const std::size_t nGrowth = std::max({kMinimumGrowth, nCount, m_vecData.capacity() / 2});
            // The cap still leaves room for the write: nGrowth is at least nCount, and the check
            // above kept nLength + nCount within the limit.
            m_vecData.reserve(std::min<std::size_t>(m_vecData.capacity() + nGrowth, kMaxFrameBodyLength));
        }
        const auto* pBytes = static_cast<const uint8_t*>(pData);
        // After the reserve, the insert fits without reallocating. If reserve throws, the vector
        // is unchanged, so the body is as it was.
        m_vecData.insert(m_vecData.end(), pBytes, pBytes + nCount);
    } catch (const std::bad_alloc&) {
        return SB_NO_MEMORY;
    }
    return SB_OK;
}

int32_t CSocketSendBuffer::WriteByte(uint8_t nValue) {
    return WriteBytes(&nValue, 1);
}

int32_t CSocketSendBuffer::WriteInt(int32_t nValue) {
    uint8_t arrBytes[4];
    PutBigEndian32(arrBytes, static_cast<uint32_t>(nValue));
    return WriteBytes(arrBytes, sizeof(arrBytes));
}

int32_t CSocketSendBuffer::WriteBool(bool bValue) {
    return WriteInt(bValue ? 1 : 0);
}

int32_t CSocketSendBuffer::WriteString(const std::string& strValue) {
    // Checked as a whole so that a string that does not fit leaves no
    // stray count behind.
    if (strValue.size() > kMaxFrameBodyLength - 4 ||
        m_vecData.size() > kMaxFrameBodyLength - 4 - strValue.size()) {
        return SB_NO_MEMORY;
    }
    const std::size_t nLength = m_vecData.size();
    if (const int32_t nResult = WriteInt(static_cast<int32_t>(strValue.size())); nResult != SB_OK) {
        return nResult;
    }
    if (const int32_t nResult = WriteBytes(strValue.data(), strValue.size()); nResult != SB_OK) {
        // The bytes failed after the count went in; truncating back to nLength removes that count.
        m_vecData.resize(nLength);
        return nResult;
    }
    return SB_OK;
}

int32_t CSocketSendBuffer::WriteDate(double dValue) {
    const SDateParts32 parts = SplitDate(dValue);
    uint8_t arrBytes[8];
    PutBigEndian32(arrBytes, static_cast<uint32_t>(parts.nDays));
    PutBigEndian32(arrBytes + 4, static_cast<uint32_t>(parts.nMilliseconds));
    return WriteBytes(arrBytes, sizeof(arrBytes));
}

int32_t CSocketSendBuffer::SendMessage(CBlockingSocket& socket, bool bNoCompression) {
    const auto nLength = static_cast<uint32_t>(m_vecData.size());
    m_header.nWireLength = nLength;
    // Both lengths start as the plain body length. Only a packed send lowers nWireLength;
    // nOriginalLength stays the size the receiver requires the archive to unpack to.
    m_header.nOriginalLength = nLength;
    m_header.nCompressed = !bNoCompression && m_zipper.IsEnabled() ? 1 : 0;
    if (m_header.nCompressed != 0) {
        const std::optional<std::vector<uint8_t>> packed = m_zipper.Compress(m_vecData.data(), nLength);
        if (packed && packed->size() < nLength) {
            m_header.nWireLength = static_cast<uint32_t>(packed->size());
            return SendBody(socket, packed->data(), packed->size());
        }
        // A failed or not-smaller archive falls back to the plain body, and the header no longer
        // claims packing.
        m_header.nCompressed = 0;
    }
    return SendBody(socket, m_vecData.data(), nLength);
}

int32_t CSocketSendBuffer::SendBody(CBlockingSocket& socket, const uint8_t* pBody, std::size_t nLength) {
    return socket.SendFrame(m_header, pBody, nLength);
}

void CSecureSocketSendBuffer::SetKey(const ChannelKey& key) {
    m_key = key;
    m_cipher.SetKey(m_key.data(), m_key.size());
}

int32_t CSecureSocketSendBuffer::SendBody(CBlockingSocket& socket, const uint8_t* pBody,
                                          std::size_t nLength) {
    const std::size_t nPadded = CBlowfish::PaddedLength(nLength);
    try {
        m_vecCipherText.resize(nPadded);
    } catch (const std::bad_alloc&) {
        return SB_NO_MEMORY;
    }
    m_cipher.Encrypt(pBody, m_vecCipherText.data(), nLength);
    // nWireLength becomes the padded size. The receiver takes whole 8-byte blocks only and, for a
    // packed body, cuts the padding off at the archive's end record.
    m_header.nWireLength = static_cast<uint32_t>(nPadded);
    const int32_t nResult = socket.SendFrame(m_header, m_vecCipherText.data(), nPadded);
    // Trimmed only after SendFrame, because the frame's bytes live in this vector.
    ReleaseIfLarge(m_vecCipherText);
    return nResult;
}

}  // namespace tlvv
