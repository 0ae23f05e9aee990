// CBlowfish: the Blowfish block cipher (16 rounds, the published pi tables
// and key schedule) in the program's block layout and ECB mode.
//
// Block layout: an 8-byte block is two 32-bit words read little-endian,
// bytes 0-3 the left half and bytes 4-7 the right half. Every block is
// enciphered on its own; a partial last block is padded with zero bytes.
// A context is owned by one thread at a time; making one (SetKey) costs a
// full key schedule.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tlvv {

class CBlowfish {
public:
    // Keys of 1 to 72 bytes; longer keys use their first 72 bytes. An empty
    // key (length 0, or pKey null) XORs nothing into the P-array: the same
    // schedule as a key whose bytes are all zero.
    CBlowfish(const uint8_t* pKey, std::size_t nKeyLength);
    CBlowfish(const CBlowfish&) = default;
    CBlowfish& operator=(const CBlowfish&) = default;

    void SetKey(const uint8_t* pKey, std::size_t nKeyLength);

    void EncryptBlock(uint32_t& nLeft, uint32_t& nRight) const;
    void DecryptBlock(uint32_t& nLeft, uint32_t& nRight) const;

    // Enciphers n bytes into PaddedLength(n) bytes at pDestination (which may
    // equal pSource; it must then have room for the padding) and returns
    // that length.
    std::size_t Encrypt(const uint8_t* pSource, uint8_t* pDestination, std::size_t n) const;

    // Deciphers the n bytes block by block (callers pass a multiple of 8);
    // pDestination may equal pSource. Padding is not removed. Nothing past n
    // is read or written: a torn last block is deciphered as if zero-padded
    // and only its first n % 8 bytes are stored.
    void Decrypt(const uint8_t* pSource, uint8_t* pDestination, std::size_t n) const;

    // n rounded up to a multiple of 8.
    static std::size_t PaddedLength(std::size_t n) { return (n + 7) & ~static_cast<std::size_t>(7); }

private:
    uint32_t m_arrP[18];
    uint32_t m_arrS[4][256];
};

}  // namespace tlvv
