// Physical names: eight capital letters A-Z naming an item for its whole
// life. They name the project files on disk, so every name read back from
// the store is checked before it becomes part of a path.
#pragma once

#include <string>
#include <string_view>

namespace tlvv::vss {

constexpr size_t kPhysicalNameLength = 8;

bool IsPhysicalName(std::string_view strName);

// A random candidate; the caller makes it unique against the store.
std::string RandomPhysicalName();

}  // namespace tlvv::vss
