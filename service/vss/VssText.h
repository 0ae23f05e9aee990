// Text comparisons the binding makes: names and paths of the component
// compare without regard to letter case (ASCII letters only, as the
// component's own names are 8-bit text).
#pragma once

#include <string_view>

namespace tlvv {

inline char FoldAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (FoldAscii(a[i]) != FoldAscii(b[i])) {
            return false;
        }
    }
    return true;
}

inline bool StartsWithNoCase(std::string_view strText, std::string_view strPrefix) {
    return strText.size() >= strPrefix.size() && EqualsNoCase(strText.substr(0, strPrefix.size()), strPrefix);
}

}  // namespace tlvv
