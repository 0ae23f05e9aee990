// Loading and storing 32-bit words in a fixed byte order, whatever the
// machine's own.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace tlvv {

// Copies through memcpy, so p needs no alignment, only four readable bytes; the word is swapped
// only on big-endian machines. For example, bytes 01 02 03 04 give 0x04030201.
[[gnu::always_inline]] inline uint32_t LoadLittle32(const uint8_t* p) {
    uint32_t n;
    std::memcpy(&n, p, 4);
    if constexpr (std::endian::native == std::endian::big) {
        n = __builtin_bswap32(n);
    }
    return n;
}

// Swaps before the copy, so the least significant byte lands first at p.
[[gnu::always_inline]] inline void StoreLittle32(uint8_t* p, uint32_t n) {
    if constexpr (std::endian::native == std::endian::big) {
        n = __builtin_bswap32(n);
    }
    std::memcpy(p, &n, 4);
}

// Bytes 01 02 03 04 give 0x01020304, swapped only on little-endian machines.
[[gnu::always_inline]] inline uint32_t LoadBig32(const uint8_t* p) {
    uint32_t n;
    std::memcpy(&n, p, 4);
    if constexpr (std::endian::native == std::endian::little) {
        n = __builtin_bswap32(n);
    }
    return n;
}

[[gnu::always_inline]] inline void StoreBig32(uint8_t* p, uint32_t n) {
    if constexpr (std::endian::native == std::endian::little) {
        n = __builtin_bswap32(n);
    }
    std::memcpy(p, &n, 4);
}

}  // namespace tlvv
