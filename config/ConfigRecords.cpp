/*
 * Compares two names without regard to case: they are equal only when their lengths match and each
 * byte pair agrees after std::tolower, with each byte cast to unsigned char first.
 */
#include "config/ConfigRecords.h"

#include <algorithm>
#include <cctype>

namespace tlvv {

bool NamesEqual(std::string_view strA, std::string_view strB) {
    return strA.size() == strB.size() &&
           std::equal(strA.begin(), strA.end(), strB.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) ==
                      std::tolower(static_cast<unsigned char>(b));
           });
}

}  // namespace tlvv
