/*
 * Computes MD4 digests. Reset loads the four-word starting state and zeroes the byte count. Update
 * hands the count, the block buffer and Transform to the shared digest helper. Transform mixes
 * each 64-byte block, read as 16 little-endian words, into the state in three rounds of 16 steps.
 * Finish lets the shared helper produce the digest, then resets so the same object can start a new
 * message; Md4 wraps one Update and one Finish around a whole buffer.
 */
#include "common/Md4.h"

#include "common/DigestBlocks.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace tlvv {
namespace {

// Selection, majority and parity, in short forms. Where the two
// terms share no bits, + stands for | so that it merges with the sums of the step.
[[gnu::always_inline]] inline uint32_t F(uint32_t x, uint32_t y, uint32_t z) {
    // Selection: each bit comes from y where x has a 1 and from z where x has a 0, written with
    // one AND instead of two.
    return z ^ (x & (y ^ z));
}
[[gnu::always_inline]] inline uint32_t G(uint32_t x, uint32_t y, uint32_t z) {
    // Majority: x & y and z & (x ^ y) never share a set bit, so their sum equals their OR.
    return (x & y) + (z & (x ^ y));
}
[[gnu::always_inline]] inline uint32_t H(uint32_t x, uint32_t y, uint32_t z) {
    return x ^ y ^ z;
}

constexpr uint32_t kRound2 = 0x5A827999;
constexpr uint32_t kRound3 = 0x6ED9EBA1;

// Adds the round function of the other three words, a message word and the round constant to a,
// then rotates left by s. The calls pass the words in rotated order, so a, d, c and b take turns
// as the word updated.
template <uint32_t (*Fn)(uint32_t, uint32_t, uint32_t), uint32_t t>
[[gnu::always_inline]] inline void Step(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, int s) {
    a = std::rotl(a + Fn(b, c, d) + x + t, s);
}

}  // namespace

void CMd4::Reset() {
    m_arrState[0] = 0x67452301;
    m_arrState[1] = 0xEFCDAB89;
    m_arrState[2] = 0x98BADCFE;
    m_arrState[3] = 0x10325476;
    m_nTotalBytes = 0;
}

void CMd4::Transform(const uint8_t* pBlock) {
    uint32_t x[16];
    for (int i = 0; i < 16; ++i) {
        x[i] = LoadLittle32(pBlock + 4 * i);
    }
    uint32_t a = m_arrState[0];
    uint32_t b = m_arrState[1];
    uint32_t c = m_arrState[2];
    uint32_t d = m_arrState[3];

    // Round one takes the message words in order, with no constant and shifts cycling 3, 7, 11,
    // 19.
    Step<F, 0>(a, b, c, d, x[0], 3);
    Step<F, 0>(d, a, b, c, x[1], 7);
    Step<F, 0>(c, d, a, b, x[2], 11);
    Step<F, 0>(b, c, d, a, x[3], 19);
    Step<F, 0>(a, b, c, d, x[4], 3);
    Step<F, 0>(d, a, b, c, x[5], 7);
    Step<F, 0>(c, d, a, b, x[6], 11);
    Step<F, 0>(b, c, d, a, x[7], 19);
    Step<F, 0>(a, b, c, d, x[8], 3);
    Step<F, 0>(d, a, b, c, x[9], 7);
    Step<F, 0>(c, d, a, b, x[10], 11);
    Step<F, 0>(b, c, d, a, x[11], 19);
    Step<F, 0>(a, b, c, d, x[12], 3);
    Step<F, 0>(d, a, b, c, x[13], 7);
    Step<F, 0>(c, d, a, b, x[14], 11);
    Step<F, 0>(b, c, d, a, x[15], 19);

    // Round two reads the words as a 4-by-4 grid by columns: 0, 4, 8, 12, then 1, 5, 9, 13, and so
    // on.
    Step<G, kRound2>(a, b, c, d, x[0], 3);
    Step<G, kRound2>(d, a, b, c, x[4], 5);
    Step<G, kRound2>(c, d, a, b, x[8], 9);
    Step<G, kRound2>(b, c, d, a, x[12], 13);
    Step<G, kRound2>(a, b, c, d, x[1], 3);
    Step<G, kRound2>(d, a, b, c, x[5], 5);
    Step<G, kRound2>(c, d, a, b, x[9], 9);
    Step<G, kRound2>(b, c, d, a, x[13], 13);
    Step<G, kRound2>(a, b, c, d, x[2], 3);
    Step<G, kRound2>(d, a, b, c, x[6], 5);
    Step<G, kRound2>(c, d, a, b, x[10], 9);
    Step<G, kRound2>(b, c, d, a, x[14], 13);
    Step<G, kRound2>(a, b, c, d, x[3], 3);
    Step<G, kRound2>(d, a, b, c, x[7], 5);
    Step<G, kRound2>(c, d, a, b, x[11], 9);
    Step<G, kRound2>(b, c, d, a, x[15], 13);

    // Round three takes the words in bit-reversed order of their index: 0, 8, 4, 12, 2, 10, 6, 14,
    // then the odd ones in the same pattern.
    Step<H, kRound3>(a, b, c, d, x[0], 3);
    Step<H, kRound3>(d, a, b, c, x[8], 9);
    Step<H, kRound3>(c, d, a, b, x[4], 11);
    Step<H, kRound3>(b, c, d, a, x[12], 15);
    Step<H, kRound3>(a, b, c, d, x[2], 3);
    Step<H, kRound3>(d, a, b, c, x[10], 9);
    Step<H, kRound3>(c, d, a, b, x[6], 11);
    Step<H, kRound3>(b, c, d, a, x[14], 15);
    Step<H, kRound3>(a, b, c, d, x[1], 3);
    Step<H, kRound3>(d, a, b, c, x[9], 9);
    Step<H, kRound3>(c, d, a, b, x[5], 11);
    Step<H, kRound3>(b, c, d, a, x[13], 15);
    Step<H, kRound3>(a, b, c, d, x[3], 3);
    Step<H, kRound3>(d, a, b, c, x[11], 9);
    Step<H, kRound3>(c, d, a, b, x[7], 11);
    Step<H, kRound3>(b, c, d, a, x[15], 15);

    // Adding to the state rather than replacing it chains each block onto all the blocks before
    // it.
    m_arrState[0] += a;
    m_arrState[1] += b;
    m_arrState[2] += c;
    m_arrState[3] += d;
}

void CMd4::Update(const void* pData, std::size_t nLength) {
    detail::DigestUpdate(m_nTotalBytes, m_arrBuffer, pData, nLength,
                         [this](const uint8_t* pBlock) { Transform(pBlock); });
}

Md4Digest CMd4::Finish() {
    const Md4Digest arrDigest = detail::DigestFinish(m_arrState, m_nTotalBytes, m_arrBuffer,
                                                     [this](const uint8_t* pBlock) { Transform(pBlock); });
    // Reset after the digest is taken, so the object is ready for a new message.
    Reset();
    return arrDigest;
}

Md4Digest Md4(const void* pData, std::size_t nLength) {
    CMd4 md4;
    md4.Update(pData, nLength);
    return md4.Finish();
}

}  // namespace tlvv
