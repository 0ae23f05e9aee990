/*
 * Trims trailing white space from the caller's name in place. It then refuses an empty result with
 * no warning, and refuses any name holding a character of kInvalidNameCharacters with the fixed
 * warning.
 */
#include "config/NameCheck.h"

#include <cctype>

namespace tlvv {

bool CheckName(std::string& strName, std::string& strWarning) {
    strWarning.clear();
    while (!strName.empty() && std::isspace(static_cast<unsigned char>(strName.back()))) {
        strName.pop_back();
    }
    if (strName.empty()) {
        return false;
    }
    if (strName.find_first_of(kInvalidNameCharacters) != std::string::npos) {
        strWarning = std::string("You may have entered some invalid characters. Invalid characters: \"") +
                     kInvalidNameCharacters + "\"";
        return false;
    }
    return true;
}

}  // namespace tlvv
