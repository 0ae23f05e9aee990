// MD5 message digest (RFC 1321), one-shot and streaming.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tlvv {

using Md5Digest = std::array<uint8_t, 16>;

class CMd5 {
public:
    CMd5() { Reset(); }
    void Reset();
    void Update(const void* pData, std::size_t nLength);
    // Completes the digest; the object is reset afterwards.
    Md5Digest Finish();

private:
    void Transform(const uint8_t* pBlock);

    uint32_t m_arrState[4];
    uint64_t m_nTotalBytes;
    uint8_t m_arrBuffer[64];
};

Md5Digest Md5(const void* pData, std::size_t nLength);

// The 32 upper-case hexadecimal digits of the MD5 of the bytes of strText.
std::string Md5DigestText(std::string_view strText);

}  // namespace tlvv
