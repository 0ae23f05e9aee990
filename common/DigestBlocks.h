// The block buffering and final padding that MD4 and MD5 share: input is cut
// into 64-byte blocks, and the message ends with one 0x80 byte, zeros up to
// 56 bytes into a block and the length in bits as a 64-bit little-endian
// number. The digest is the four state words, little-endian.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/ByteOrder.h"

namespace tlvv::detail {

// Feeds bytes; fnTransform(const uint8_t* block) consumes each whole block.
template <typename FTransform>
void DigestUpdate(uint64_t& nTotalBytes, uint8_t (&arrBuffer)[64], const void* pData, std::size_t nLength,
                  FTransform fnTransform) {
    if (nLength == 0) {
        return;
    }
    const auto* p = static_cast<const uint8_t*>(pData);
    std::size_t nBuffered = static_cast<std::size_t>(nTotalBytes % 64);
    nTotalBytes += nLength;

    if (nBuffered > 0) {
        const std::size_t nTake = std::min(nLength, 64 - nBuffered);
        std::memcpy(arrBuffer + nBuffered, p, nTake);
        p += nTake;
        nLength -= nTake;
        nBuffered += nTake;
        if (nBuffered < 64) {
            return;
        }
        fnTransform(arrBuffer);
    }
    // Whole blocks straight from the caller's bytes, without a copy.
    for (; nLength >= 64; p += 64, nLength -= 64) {
        fnTransform(p);
    }
    if (nLength > 0) {
        std::memcpy(arrBuffer, p, nLength);
    }
}

template <typename FTransform>
std::array<uint8_t, 16> DigestFinish(const uint32_t (&arrState)[4], uint64_t& nTotalBytes,
                                     uint8_t (&arrBuffer)[64], FTransform fnTransform) {
    const uint64_t nBits = nTotalBytes * 8;
    uint8_t arrPad[72] = {0x80};
    const std::size_t nBuffered = static_cast<std::size_t>(nTotalBytes % 64);
    const std::size_t nPad = (nBuffered < 56 ? 56 : 120) - nBuffered;
    StoreLittle32(arrPad + nPad, static_cast<uint32_t>(nBits));
    StoreLittle32(arrPad + nPad + 4, static_cast<uint32_t>(nBits >> 32));
    DigestUpdate(nTotalBytes, arrBuffer, arrPad, nPad + 8, fnTransform);

    std::array<uint8_t, 16> arrDigest;
    for (int i = 0; i < 4; ++i) {
        StoreLittle32(arrDigest.data() + 4 * i, arrState[i]);
    }
    return arrDigest;
}

}  // namespace tlvv::detail
