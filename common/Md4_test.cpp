/*
 * Checks the MD4 code against fixed digests and checks that feeding data in pieces gives the same
 * digest as hashing it whole. Md4Text turns a one-shot digest into text through HexText. The first
 * test compares that text with stored upper-case digests. The second test hashes one 1000-byte
 * buffer in several chunk sizes through a single CMd4, and relies on Finish leaving the object
 * ready for the next round.
 */
#include "common/Md4.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "common/HexText.h"

namespace tlvv {
namespace {

// Builds the digest in one call, then turns its 16 bytes into the text form that the table
// compares against.
std::string Md4Text(const std::string& strText) {
    const Md4Digest arrDigest = Md4(strText.data(), strText.size());
    return HexText(arrDigest.data(), arrDigest.size());
}

// The padding adds one 0x80 byte and an 8-byte length: 55 bytes still fit one 64-byte block (55 +
// 1 + 8 = 64), 56 need a second one (65 > 64), and 63, 64 and 65 sit either side of one full
// block.
TEST(Md4Test, RfcTestSuiteAndPaddingBoundaries) {
    const struct {
        std::string strText;
        const char* pszDigest;
    } arrCases[] = {
        // The test suite of RFC 1320.
        {"", "31D6CFE0D16AE931B73C59D7E0C089C0"},
        {"a", "BDE52CB31DE33E46245E05FBDBD6FB24"},
        {"abc", "A448017AAF21D8525FC10AE87AA6729D"},
        {"message digest", "D9130A8164549FE818874806E1C7014B"},
        {"abcdefghijklmnopqrstuvwxyz", "D79E1C308AA5BBCDEEA8ED63DF412DA9"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "043F8582F241DB351CE627E153E7F0E4"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "E33B4DDC9C38F2199C3E7B164FCC0536"},
        // Lengths either side of where the padding needs a second block.
        {std::string(55, 'a'), "C889C81DD86C4D2E025778944EA02881"},
        {std::string(56, 'a'), "D5F9A9E9257077A5F08B0B92F348B0AD"},
        {std::string(63, 'a'), "7EA3DA77432D44C323671097D1348FC8"},
        {std::string(64, 'a'), "52F5076FABD22680234A3FA9F9DC5732"},
        {std::string(65, 'a'), "330E377BF231F3CACFECC2C182FE7E5B"},
        {std::string(1000, 'a'), "5F1BF26A8067C9159B91F1440F7C9E8A"},
    };
    for (const auto& c : arrCases) {
        // The size is streamed before the text so that a failure on the long cases can be told
        // apart at a glance.
        EXPECT_EQ(c.pszDigest, Md4Text(c.strText)) << c.strText.size() << " bytes: \"" << c.strText << '"';
    }
}

TEST(Md4Test, StreamingInAnyChunksEqualsOneShot) {
    // Bytes are made from the index so they change along the buffer; the cast keeps the low 8
    // bits, e.g. i = 20 gives 260 + 2 = 262, stored as 6.
    std::string strText(1000, '\0');
    for (std::size_t i = 0; i < strText.size(); ++i) {
        strText[i] = static_cast<char>(i * 13 + i / 7);
    }
    const Md4Digest arrWhole = Md4(strText.data(), strText.size());

    CMd4 md4;
    // 1 and 3 feed tiny pieces, 55 to 65 straddle the block and padding sizes, and 200 spans
    // several blocks per call.
    for (std::size_t nChunk : {1, 3, 55, 63, 64, 65, 200}) {
        for (std::size_t o = 0; o < strText.size(); o += nChunk) {
            // The last piece is clipped to what is left, e.g. for chunks of 55 the pieces end at
            // 990 and the final call gets 10 bytes.
            md4.Update(strText.data() + o, std::min(nChunk, strText.size() - o));
            // An empty update with a null pointer between pieces must leave the state unchanged.
            md4.Update(nullptr, 0);
        }
        // Finish also starts the object afresh for the next round.
        EXPECT_EQ(arrWhole, md4.Finish()) << "chunks of " << nChunk;
    }
}

}  // namespace
}  // namespace tlvv
