#include "common/Blowfish.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/HexText.h"

namespace tlvv {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes FromHex(std::string_view strHex) {
    Bytes vecBytes(strHex.size() / 2);
    EXPECT_TRUE(ParseHexText(strHex, vecBytes.data(), vecBytes.size())) << strHex;
    return vecBytes;
}

Bytes FromText(std::string_view strText) {
    return Bytes(strText.begin(), strText.end());
}

std::string ToHex(const Bytes& vecBytes) {
    return HexText(vecBytes.data(), vecBytes.size());
}

CBlowfish Keyed(const Bytes& vecKey) {
    return CBlowfish(vecKey.data(), vecKey.size());
}

Bytes EncryptCopy(const CBlowfish& bf, const Bytes& vecClear) {
    Bytes vecOut(CBlowfish::PaddedLength(vecClear.size()));
    EXPECT_EQ(vecOut.size(), bf.Encrypt(vecClear.data(), vecOut.data(), vecClear.size()));
    return vecOut;
}

Bytes DecryptCopy(const CBlowfish& bf, const Bytes& vecCipher) {
    Bytes vecOut(vecCipher.size());
    bf.Decrypt(vecCipher.data(), vecOut.data(), vecCipher.size());
    return vecOut;
}

uint32_t LittleWord(const uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// The published ECB vectors in this program's block layout. Each row is a
// published row (8-byte key, clear block, cipher block) with the bytes of
// each 4-byte half of the two blocks reversed: the published blocks are two
// big-endian words, here bytes 0-3 are the left word and 4-7 the right word,
// each little-endian. Keys are unchanged (the schedule reads key bytes the
// same way in both layouts).
struct SVector {
    const char* pszKey;
    const char* pszClear;
    const char* pszCipher;
};

constexpr SVector kEcbVectors[] = {
    {"0000000000000000", "0000000000000000", "4597F94E78DD9861"},
    {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "D56F86518ACB5EB8"},
    {"3000000000000000", "0000001001000000", "9A6F857DF2633061"},
    {"1111111111111111", "1111111111111111", "87DD66249D3C968B"},
    {"0123456789ABCDEF", "1111111111111111", "80C3F96196B08122"},
    {"1111111111111111", "67452301EFCDAB89", "30C60C7DC71EDAAF"},
    {"FEDCBA9876543210", "67452301EFCDAB89", "0FABCE0A8DA2A0C6"},
    {"7CA110454A1A6E57", "D0D6A10142677739", "4582C6592B2805EB"},
    {"0131D9619DC1376E", "A84CD55CDA57EF3D", "0BCCB8B1A0090F25"},
    {"07A1133E4A0B2686", "38D448027271F606", "77E53017A41DEA8B"},
    {"3849674C2602319E", "584B45510A44DF2D", "56785EA2EB5126CF"},
    {"04B915BA43FEB5B6", "3044FD42A27F5759", "B18238351A8FCE09"},
    {"0113B970FD34F2CE", "085E9B053A14CF51", "88D0F4481899374C"},
    {"0170F175468FB5E6", "E0D85607D2614777", "B793214398FC5189"},
    {"43297FAD38E373FE", "B81425766A48BF29", "5441F013E51A9DD6"},
    {"07A7137045DA2A16", "9011DD3B02283749", "93DAED2E799CD3FF"},
    {"04689104C2FD3B2F", "685F95269A60AF35", "39E087D8E3A62D3C"},
    {"37D06BB516CB7546", "405E4D163252274F", "4FD0995F6939165B"},
    {"1F08260D1AC2465E", "186E056BCA5C9F75", "3B7A054A7B97D324"},
    {"584023641ABA6176", "EFD64B0062601709", "C13120458EDAFAE4"},
    {"025816164629B007", "00390D48F262E76E", "39AE5575BD879BF5"},
    {"49793EBC79B3258F", "C8407543FA3C8F69", "9C5FC55319C09FB4"},
    {"4FB05E1515AB73A7", "A0432D0792520777", "FA7B8E7AA3897E93"},
    {"49E95D6D4CA229BF", "7755FE022AF11781", "7A5D9CCFB5AD8649"},
    {"018310DC409B26D6", "505C9D1DC228F718", "90B2ABD178C78B65"},
    {"1C587F1C13924FEF", "283255305A296F6D", "7437CB5501F23ED1"},
    {"0101010101010101", "67452301EFCDAB89", "48EC34FAB268B247"},
    {"1F1F1F1F0E0E0E0E", "67452301EFCDAB89", "517990A7AE3CEA08"},
    {"E0FEE0FEF1FEF1FE", "67452301EFCDAB89", "2D079EC31D63AC9F"},
    {"0000000000000000", "FFFFFFFFFFFFFFFF", "E0334901E4F6AFCD"},
    {"FFFFFFFFFFFFFFFF", "0000000000000000", "779A1EF2BC491CB7"},
    {"0123456789ABCDEF", "0000000000000000", "884659249A365457"},
    {"FEDCBA9876543210", "FFFFFFFFFFFFFFFF", "9C5A5C6B5A0A9E5D"},
};

TEST(BlowfishTest, PublishedEcbVectorsInLittleEndianLayout) {
    for (const SVector& v : kEcbVectors) {
        SCOPED_TRACE(std::string(v.pszKey) + " " + v.pszClear);
        const CBlowfish bf = Keyed(FromHex(v.pszKey));
        const Bytes vecClear = FromHex(v.pszClear);
        const Bytes vecCipher = FromHex(v.pszCipher);

        EXPECT_EQ(v.pszCipher, ToHex(EncryptCopy(bf, vecClear)));
        EXPECT_EQ(v.pszClear, ToHex(DecryptCopy(bf, vecCipher)));

        // The word routines take the halves as the buffer routines read them.
        uint32_t nLeft = LittleWord(vecClear.data());
        uint32_t nRight = LittleWord(vecClear.data() + 4);
        bf.EncryptBlock(nLeft, nRight);
        EXPECT_EQ(LittleWord(vecCipher.data()), nLeft);
        EXPECT_EQ(LittleWord(vecCipher.data() + 4), nRight);
        bf.DecryptBlock(nLeft, nRight);
        EXPECT_EQ(LittleWord(vecClear.data()), nLeft);
        EXPECT_EQ(LittleWord(vecClear.data() + 4), nRight);
    }
}

// Published key-schedule vectors: prefixes of one long key enciphering the
// published clear block FEDCBA9876543210, converted to this layout as above.
// Lengths that do not divide 72 catch a key that is not cycled byte by byte.
TEST(BlowfishTest, PublishedKeyLengthVectors) {
    const Bytes vecLongKey = FromHex(
        "F0E1D2C3B4A5968778695A4B3C2D1E0F001122334455667704689104C2FD3B2F"
        "584023641ABA61761F1F1F1F0E0E0E0EFFFFFFFFFFFFFFFF");
    const Bytes vecClear = FromHex("98BADCFE10325476");
    const struct {
        std::size_t nKeyLength;
        const char* pszCipher;
    } arrCases[] = {
        {1, "7C59ADF95E00DB49"},  {3, "0AB7C2E9F35CC61B"},  {7, "3270B78B9D6260F9"},
        {8, "4E247AE8825EC82C"},  {16, "872814935CE13BEE"}, {17, "839E42034BD1E28C"},
        {24, "624B040580D052FA"}, {56, "010445C0531F4E2E"},
    };
    for (const auto& c : arrCases) {
        SCOPED_TRACE(c.nKeyLength);
        const CBlowfish bf(vecLongKey.data(), c.nKeyLength);
        EXPECT_EQ(c.pszCipher, ToHex(EncryptCopy(bf, vecClear)));
    }
}

TEST(BlowfishTest, KeyLengthLimits) {
    Bytes vecKey(200);
    for (std::size_t i = 0; i < vecKey.size(); ++i) {
        vecKey[i] = static_cast<uint8_t>(i * 7 + 1);
    }
    const Bytes vecClear = FromText("limits!!");
    const Bytes vecAt72 = EncryptCopy(CBlowfish(vecKey.data(), 72), vecClear);

    // Bytes past the 72nd are ignored, but the 72nd itself counts.
    EXPECT_EQ(vecAt72, EncryptCopy(CBlowfish(vecKey.data(), 73), vecClear));
    EXPECT_EQ(vecAt72, EncryptCopy(CBlowfish(vecKey.data(), 200), vecClear));
    EXPECT_NE(vecAt72, EncryptCopy(CBlowfish(vecKey.data(), 71), vecClear));

    // An empty key XORs nothing in: the schedule of an all-zero key.
    const Bytes vecZeroKey(4, 0);
    const Bytes vecZeroKeyed = EncryptCopy(Keyed(vecZeroKey), vecClear);
    EXPECT_EQ(vecZeroKeyed, EncryptCopy(CBlowfish(nullptr, 0), vecClear));
    EXPECT_EQ(vecZeroKeyed, EncryptCopy(CBlowfish(vecKey.data(), 0), vecClear));
}

TEST(BlowfishTest, SetKeyStartsAfreshFromTheInitialTables) {
    const Bytes vecFirst = FromText("first key");
    const Bytes vecSecond = FromText("7KTqa915rb2M4PXN");
    const Bytes vecClear = FromText("sixteen bytes..!");

    CBlowfish bf = Keyed(vecFirst);
    bf.SetKey(vecSecond.data(), vecSecond.size());
    EXPECT_EQ(EncryptCopy(Keyed(vecSecond), vecClear), EncryptCopy(bf, vecClear));
}

// The keys this program uses: the built-in channel key and "kiwi", the key of
// stored user keys. Expected bytes were computed once with an independent
// Blowfish implementation (big-endian ECB on the byte-swapped halves).
TEST(BlowfishTest, ProgramKeys) {
    const struct {
        const char* pszKey;
        Bytes vecClear;
        const char* pszCipher;
    } arrCases[] = {
        // A user-key proof: the key enciphered under itself.
        {"7KTqa915rb2M4PXN", FromText("7KTqa915rb2M4PXN"), "81D88BE6BC43F52AB806E0D0D3276940"},
        // A 9-byte body, zero-padded to two blocks.
        {"7KTqa915rb2M4PXN", FromText("Completed"), "D9DB894AD74F45D46CD530999E9CC2DA"},
        {"kiwi", FromHex("000102030405060708090A0B0C0D0E0F"), "C25DCADBD2313AC63B352346FAEFA67E"},
        // An empty stored key value stands for 16 zero cipher bytes.
        {"kiwi", FromHex("0E7C7D2FEE58A9940E7C7D2FEE58A994"), "00000000000000000000000000000000"},
    };
    for (const auto& c : arrCases) {
        SCOPED_TRACE(std::string(c.pszKey) + " " + ToHex(c.vecClear));
        const CBlowfish bf = Keyed(FromText(c.pszKey));
        EXPECT_EQ(c.pszCipher, ToHex(EncryptCopy(bf, c.vecClear)));

        Bytes vecPadded = c.vecClear;
        vecPadded.resize(CBlowfish::PaddedLength(vecPadded.size()), 0);
        EXPECT_EQ(vecPadded, DecryptCopy(bf, FromHex(c.pszCipher)));
    }
}

TEST(BlowfishTest, EncryptPadsToWholeBlocksInPlaceOrNot) {
    const Bytes vecKey = FromText("padding");
    const CBlowfish bf = Keyed(vecKey);
    const struct {
        std::size_t n;
        std::size_t nPadded;
    } arrCases[] = {{0, 0}, {1, 8}, {7, 8}, {8, 8}, {9, 16}, {16, 16}, {17, 24}, {1001, 1008}};
    for (const auto& c : arrCases) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(c.nPadded, CBlowfish::PaddedLength(c.n));
        Bytes vecClear(c.n);
        for (std::size_t i = 0; i < c.n; ++i) {
            vecClear[i] = static_cast<uint8_t>(i * 31 + 5);
        }

        // To another buffer: exactly the padded length is written.
        Bytes vecCipher(c.nPadded + 8, 0xCC);
        EXPECT_EQ(c.nPadded, bf.Encrypt(vecClear.data(), vecCipher.data(), c.n));
        EXPECT_EQ(Bytes(8, 0xCC), Bytes(vecCipher.begin() + c.nPadded, vecCipher.end()));
        vecCipher.resize(c.nPadded);

        // In place: whatever lay in the padding is enciphered as zeros.
        Bytes vecInPlace = vecClear;
        vecInPlace.resize(c.nPadded, 0xAA);
        EXPECT_EQ(c.nPadded, bf.Encrypt(vecInPlace.data(), vecInPlace.data(), c.n));
        EXPECT_EQ(vecCipher, vecInPlace);

        Bytes vecExpected = vecClear;
        vecExpected.resize(c.nPadded, 0);
        EXPECT_EQ(vecExpected, DecryptCopy(bf, vecCipher));
        bf.Decrypt(vecInPlace.data(), vecInPlace.data(), vecInPlace.size());
        EXPECT_EQ(vecExpected, vecInPlace);
    }
}

// A length that is not a whole number of blocks (a malformed message) must
// not make Decrypt touch anything past it.
TEST(BlowfishTest, DecryptStaysWithinATornLength) {
    const CBlowfish bf = Keyed(FromText("torn"));
    const Bytes vecClear = FromText("0123456789abcdef");
    const Bytes vecCipher = EncryptCopy(bf, vecClear);

    // Exact-size buffers, so that a sanitizer build catches any overrun.
    const Bytes vecTorn(vecCipher.begin(), vecCipher.begin() + 13);
    Bytes vecOut(13);
    bf.Decrypt(vecTorn.data(), vecOut.data(), vecTorn.size());
    EXPECT_EQ(Bytes(vecClear.begin(), vecClear.begin() + 8), Bytes(vecOut.begin(), vecOut.begin() + 8));

    Bytes vecInPlace = vecCipher;
    bf.Decrypt(vecInPlace.data(), vecInPlace.data(), 13);
    EXPECT_EQ(Bytes(vecClear.begin(), vecClear.begin() + 8),
              Bytes(vecInPlace.begin(), vecInPlace.begin() + 8));
    EXPECT_EQ(Bytes(vecCipher.begin() + 13, vecCipher.end()),
              Bytes(vecInPlace.begin() + 13, vecInPlace.end()));
}

}  // namespace
}  // namespace tlvv
