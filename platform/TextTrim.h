// Trimming the end of a text in place: the line end of a line or of a system
// message, the trailing separators of a path. Pure functions, any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tlvv::platform {

// Removes every trailing '\r' and '\n'.
void TrimLineEnd(std::string& strText);
void TrimLineEnd(std::string_view& strText);

// Removes trailing '/' characters but leaves at least nKeep characters:
// 1 keeps the root "/", 2 keeps a project root "$/".
void TrimTrailingSlashes(std::string& strPath, std::size_t nKeep = 0);

}  // namespace tlvv::platform
