// The check every name typed into the manager passes before it reaches the
// store: database aliases, user names, excluded file types, user-key names.
// Pure and thread-safe.
#pragma once

#include <string>

namespace tlvv {

// The characters no name may hold (they would break the configuration
// file's keys or a path built from the name), in the order the warning
// lists them.
inline constexpr char kInvalidNameCharacters[] = "!@$%*()=|\\{}[]/?:;'\"<>";

// Trims trailing white space from strName in place, then checks it. An empty
// name is refused with an empty warning; a name holding an invalid character
// is refused with "You may have entered some invalid characters. Invalid
// characters: \"<the whole set>\"". True when the name may be used.
bool CheckName(std::string& strName, std::string& strWarning);

}  // namespace tlvv
