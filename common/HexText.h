// Upper-case hexadecimal text of bytes, two digits a byte, high nibble first
// (the notation of every stored digest and key).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tlvv {

std::string HexText(const uint8_t* pBytes, std::size_t nLength);

// Parses exactly nLength bytes from the first 2*nLength characters, which
// must be the digits "0"-"9" and "A"-"F" (upper case only). False, with
// pOut untouched, when the text is shorter or holds any other character.
bool ParseHexText(std::string_view strText, uint8_t* pOut, std::size_t nLength);

}  // namespace tlvv
