/*
 * Checks the MD5 code in three ways: against the stored upper-case digests, through both
 * Md5DigestText and the one-shot Md5; across the lengths where padding spills into another block;
 * and by streaming. ToHex turns a digest into text through HexText for the padding test. The
 * streaming test reuses one CMd5 for every chunk size. It needs Finish to reset the object, or
 * each round would carry over the bytes of the one before.
 */
#include "common/Md5.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "common/HexText.h"

namespace tlvv {
namespace {

// Text of a raw digest, so that the padding cases compare in the same upper-case form as
// Md5DigestText gives.
std::string ToHex(const Md5Digest& arrDigest) {
    return HexText(arrDigest.data(), arrDigest.size());
}

// The test suite of RFC 1321, in the stored upper-case notation.
TEST(Md5Test, RfcTestSuite) {
    const struct {
        const char* pszText;
        const char* pszDigest;
    } arrCases[] = {
        {"", "D41D8CD98F00B204E9800998ECF8427E"},
        {"a", "0CC175B9C0F1B6A831C399E269772661"},
        {"abc", "900150983CD24FB0D6963F7D28E17F72"},
        {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
        {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "D174AB98D277D9F5A5611C2C9F419D9F"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57EDF4A22BE3C955AC49DA2E2107B67A"},
    };
    for (const auto& c : arrCases) {
        // The pointer becomes a string_view, so only the bytes before the terminator are hashed;
        // the empty text hashes zero bytes.
        EXPECT_EQ(c.pszDigest, Md5DigestText(c.pszText)) << '"' << c.pszText << '"';
    }
}

// Lengths either side of where the padding needs a second block.
TEST(Md5Test, PaddingBoundaries) {
    // n is the count of 'a' bytes hashed for each expected digest.
    const struct {
        std::size_t n;
        const char* pszDigest;
    } arrCases[] = {
        {55, "EF1772B6DFF9A122358552954AD0DF65"}, {56, "3B0C8AC703F828B04C6C197006D17218"},
        {63, "B06521F39153D618550606BE297466D5"}, {64, "014842D480B571495A4A0363793F7367"},
        {65, "C743A45E0D2E6A95CB859ADAE0248435"}, {1000, "CABE45DCC9AE5B66BA86600CCA6B8BA8"},
    };
    for (const auto& c : arrCases) {
        // 55 + 1 + 8 = 64 fills one block exactly, while 56 needs a second block; 63, 64 and 65
        // test the block edge itself.
        const std::string strText(c.n, 'a');
        EXPECT_EQ(c.pszDigest, ToHex(Md5(strText.data(), strText.size()))) << c.n << " x 'a'";
    }
}

TEST(Md5Test, StreamingInAnyChunksEqualsOneShot) {
    std::string strText(1000, '\0');
    for (std::size_t i = 0; i < strText.size(); ++i) {
        // Gives varied bytes from the index, keeping the low 8 bits; e.g. i = 8 gives 104 + 1 =
        // 105.
        strText[i] = static_cast<char>(i * 13 + i / 7);
    }
    const Md5Digest arrWhole = Md5(strText.data(), strText.size());

    CMd5 md5;
    // The sizes cover single bytes, the sizes around 64, and calls that span several blocks; with
    // 1000 bytes most sizes end on a short piece.
    for (std::size_t nChunk : {1, 3, 55, 63, 64, 65, 200}) {
        for (std::size_t o = 0; o < strText.size(); o += nChunk) {
            // std::min keeps the last piece inside the buffer, e.g. chunks of 64 end with 1000 -
            // 960 = 40 bytes.
            md5.Update(strText.data() + o, std::min(nChunk, strText.size() - o));
            // A zero-length update with a null pointer must be a no-op between real pieces.
            md5.Update(nullptr, 0);
        }
        // Finish also starts the object afresh for the next round.
        EXPECT_EQ(arrWhole, md5.Finish()) << "chunks of " << nChunk;
    }
}

}  // namespace
}  // namespace tlvv
