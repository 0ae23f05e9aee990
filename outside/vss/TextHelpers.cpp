/*
 * Implements ASCII-only case folding and the checks for item names, labels and comments. Lower
 * changes only 'A'..'Z', so EqualsNoCase, StartsWithNoCase and NameKey agree byte for byte and
 * leave every other byte unchanged. NameKey's output is the form that name_key columns hold and
 * that lookups compare.
 */
#include "outside/vss/TextHelpers.h"

namespace tlvv::vss {

namespace {
// Uses a fixed range instead of std::tolower, so the result does not depend on the locale.
char Lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
}  // namespace

bool EqualsNoCase(std::string_view a, std::string_view b) {
    // Lower never changes the length, so strings of different sizes can never compare equal.
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (Lower(a[i]) != Lower(b[i])) {
            return false;
        }
    }
    return true;
}

bool StartsWithNoCase(std::string_view str, std::string_view strPrefix) {
    return str.size() >= strPrefix.size() && EqualsNoCase(str.substr(0, strPrefix.size()), strPrefix);
}

std::string NameKey(std::string_view strName) {
    std::string strKey(strName);
    for (char& c : strKey) {
        c = Lower(c);
    }
    return strKey;
}

bool IsValidItemName(std::string_view strName) {
    if (strName.empty() || strName.size() > kMaxNameLength || strName == "." || strName == ".." ||
        strName.front() == '$' || strName.front() == ' ' || strName.back() == ' ') {
        return false;
    }
    for (const char c : strName) {
        // Lengths are counted in bytes. Bytes from 0x80 up pass this test, so UTF-8 names are
        // accepted.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            return false;
        }
        if (std::string_view("/\\:*?\"<>|,;").find(c) != std::string_view::npos) {
            return false;
        }
    }
    return true;
}

bool IsValidLabel(std::string_view strLabel) {
    if (strLabel.empty() || strLabel.size() > kMaxLabelLength) {
        return false;
    }
    for (const char c : strLabel) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            return false;
        }
    }
    return true;
}

std::string CutComment(std::string_view strComment) {
    // substr clamps to the string's length, so shorter comments come back whole. The cut is by
    // bytes and can split a multi-byte UTF-8 character.
    return std::string(strComment.substr(0, kMaxCommentLength));
}

}  // namespace tlvv::vss
