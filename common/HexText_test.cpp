/*
 * Checks hexadecimal writing and parsing: fixed cases, a round trip through all 256 byte values,
 * refused inputs that must leave the output untouched, and lengths that would read past the text.
 */
#include "common/HexText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace tlvv {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(HexTextTest, WritesUpperCaseHighNibbleFirst) {
    const struct {
        Bytes vecBytes;
        const char* pszText;
    } arrCases[] = {
        {{}, ""},
        {{0x00}, "00"},
        {{0x09, 0x0A, 0xA0, 0xF0, 0xFF}, "090AA0F0FF"},
    };
    for (const auto& c : arrCases) {
        EXPECT_EQ(c.pszText, HexText(c.vecBytes.data(), c.vecBytes.size()));
    }

    // Every byte value written once and parsed back covers each digit in both nibbles.
    Bytes vecAll(256);
    for (int i = 0; i < 256; ++i) {
        vecAll[i] = static_cast<uint8_t>(i);
    }
    const std::string strAll = HexText(vecAll.data(), vecAll.size());
    Bytes vecBack(256);
    ASSERT_TRUE(ParseHexText(strAll, vecBack.data(), vecBack.size()));
    EXPECT_EQ(vecAll, vecBack);
}

TEST(HexTextTest, ParsesOnlyUpperCaseDigitsAndLeavesOutputAloneOnFailure) {
    const struct {
        std::string strText;
        std::size_t nLength;
        bool bOk;
        Bytes vecExpected;
    } arrCases[] = {
        {"0FA0FF", 3, true, {0x0F, 0xA0, 0xFF}},
        {"0FA0FFzz", 3, true, {0x0F, 0xA0, 0xFF}},  // only the first 2n characters count
        {"", 0, true, {}},
        {"0fa0ff", 3, false, {}},  // lower case is refused
        {"0FA0F", 3, false, {}},   // too short
        {"0G", 1, false, {}},
        {"0 ", 1, false, {}},
        {"-1", 1, false, {}},
        {std::string("A\0", 2), 1, false, {}},
    };
    for (const auto& c : arrCases) {
        SCOPED_TRACE(c.strText);
        // Prefilled with 0x5A so that a failed parse can be shown to have stored nothing.
        Bytes vecOut(c.nLength, 0x5A);
        EXPECT_EQ(c.bOk, ParseHexText(c.strText, vecOut.data(), c.nLength));
        EXPECT_EQ(c.bOk ? c.vecExpected : Bytes(c.nLength, 0x5A), vecOut);
    }
}

TEST(HexTextTest, ParseNeverReadsPastTheText) {
    // An unterminated heap copy, so that a sanitizer build catches a read past it.
    const auto pText = std::make_unique<char[]>(3);
    std::copy_n("ABC", 3, pText.get());
    uint8_t arrOut[2] = {};
    EXPECT_FALSE(ParseHexText(std::string_view(pText.get(), 3), arrOut, 2));
    // The largest length must be refused by comparing it with half the text length, since doubling
    // it would wrap around.
    EXPECT_FALSE(
        ParseHexText(std::string_view(pText.get(), 3), arrOut, std::numeric_limits<std::size_t>::max()));
}

}  // namespace
}  // namespace tlvv
