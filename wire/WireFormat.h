// Byte-level encodings of the wire: big-endian integers, the 12-byte frame
// header, the split of a date into whole days and milliseconds, and the
// limits a receiver holds a peer to. Pure functions, thread-safe.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "wire/Socket.h"

namespace tlvv {

constexpr std::size_t kFrameHeaderSize = 12;

// The largest body, packed or unpacked, that a frame may carry. A header
// that claims more ends the connection; senders refuse to compose more, so
// whatever we send we also accept.
constexpr uint32_t kMaxFrameBodyLength = 64u * 1024 * 1024;

// What a server's receive buffer holds a peer to before it has logged in:
// every request that needs no login fits in a few KiB, so a stranger's
// frame may cost at most this much, packed or unpacked.
constexpr uint32_t kMaxPreLoginFrameBodyLength = 1024u * 1024;

// A received body is stored as its bytes arrive, at most this many ahead of
// them, so that a header's claim alone never costs memory.
constexpr std::size_t kReceiveGrowthStep = 256 * 1024;

constexpr double kMillisecondsPerDay = 86400000.0;

inline void PutBigEndian32(uint8_t* p, uint32_t nValue) {
    p[0] = static_cast<uint8_t>(nValue >> 24);
    p[1] = static_cast<uint8_t>(nValue >> 16);
    p[2] = static_cast<uint8_t>(nValue >> 8);
    p[3] = static_cast<uint8_t>(nValue);
}

inline uint32_t GetBigEndian32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

inline void EncodeFrameHeader(const SFrameHeader& header, uint8_t* pOut) {
    PutBigEndian32(pOut, header.nWireLength);
    PutBigEndian32(pOut + 4, header.nOriginalLength);
    PutBigEndian32(pOut + 8, header.nCompressed);
}

inline SFrameHeader DecodeFrameHeader(const uint8_t* p) {
    return SFrameHeader{GetBigEndian32(p), GetBigEndian32(p + 4), GetBigEndian32(p + 8)};
}

// A date as whole days and milliseconds into the day, both truncated toward
// zero (so a date before the epoch gives two non-positive parts). Values
// beyond the 32-bit day range, and non-numbers, are clamped rather than
// left undefined.
struct SDateParts32 {
    int32_t nDays = 0;
    int32_t nMilliseconds = 0;
};

inline SDateParts32 SplitDate(double dValue) {
    if (std::isnan(dValue)) {
        return {};
    }
    constexpr double kMaxDays = 2147483647.0;
    dValue = std::fmax(-kMaxDays, std::fmin(kMaxDays, dValue));
    const double dDays = std::trunc(dValue);
    const double dMilliseconds = std::trunc((dValue - dDays) * kMillisecondsPerDay);
    return SDateParts32{static_cast<int32_t>(dDays), static_cast<int32_t>(dMilliseconds)};
}

inline double JoinDate(int32_t nDays, int32_t nMilliseconds) {
    return static_cast<double>(nDays) + static_cast<double>(nMilliseconds) / kMillisecondsPerDay;
}

}  // namespace tlvv
