// MD4 message digest (RFC 1320), one-shot and streaming.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace tlvv {

using Md4Digest = std::array<uint8_t, 16>;

class CMd4 {
public:
    CMd4() { Reset(); }
    void Reset();
    void Update(const void* pData, std::size_t nLength);
    // Completes the digest; the object is reset afterwards.
    Md4Digest Finish();

private:
    void Transform(const uint8_t* pBlock);

    uint32_t m_arrState[4];
    uint64_t m_nTotalBytes;
    uint8_t m_arrBuffer[64];
};

Md4Digest Md4(const void* pData, std::size_t nLength);

}  // namespace tlvv
