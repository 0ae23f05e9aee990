// Crash-safe replacement of a whole file.
#pragma once

#include <string>

namespace tlvv::platform {

// Writes bytes to strPath in one atomic step (temporary sibling, fsync,
// rename, directory fsync). An existing file keeps its permission bits and,
// where the caller may set it, its owner; a symbolic link is written through.
// A file marked read-only (no write bit at all) is refused with EACCES, as
// the system refuses to write a read-only file. False with errno set on
// failure; the temporary file never survives a failure, and the target is
// untouched unless only the final directory sync failed (the new contents
// are then in place but may not survive a power loss).
bool WriteFileAtomically(const std::string& strPath, const std::string& strContent);

}  // namespace tlvv::platform
