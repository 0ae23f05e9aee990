#include "common/HexText.h"

namespace tlvv {
namespace {

constexpr char kDigits[] = "0123456789ABCDEF";

// The value of an upper-case hexadecimal digit, or -1 for any other character.
int DigitValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

}  // namespace

std::string HexText(const uint8_t* pBytes, std::size_t nLength) {
    std::string strText(2 * nLength, '\0');
    for (std::size_t i = 0; i < nLength; ++i) {
        strText[2 * i] = kDigits[pBytes[i] >> 4];
        strText[2 * i + 1] = kDigits[pBytes[i] & 0x0F];
    }
    return strText;
}

bool ParseHexText(std::string_view strText, uint8_t* pOut, std::size_t nLength) {
    // Compared by halving the text length so that a huge nLength cannot overflow.
    if (nLength > strText.size() / 2) {
        return false;
    }
    // Checked whole before anything is stored, so a failure leaves pOut as it was.
    for (std::size_t i = 0; i < 2 * nLength; ++i) {
        if (DigitValue(strText[i]) < 0) {
            return false;
        }
    }
    for (std::size_t i = 0; i < nLength; ++i) {
        pOut[i] = static_cast<uint8_t>(DigitValue(strText[2 * i]) << 4 | DigitValue(strText[2 * i + 1]));
    }
    return true;
}

}  // namespace tlvv
