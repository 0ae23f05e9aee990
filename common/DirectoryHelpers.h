// Directory helpers of file code. Failures throw CTLVException (variant A).
#pragma once

#include <string>

namespace tlvv {

// Creates every missing directory of the path, upper levels first; a path
// that exists already creates nothing. A failed creation throws the system
// error with the failing prefix as the path.
void CreateDirectoryPath(const std::string& strPath);

// Makes a read-only file writable; a missing file is left alone. Throws
// "Access is denied." (104) with the file name when the change fails.
void ClearReadOnly(const std::string& strFileName);

// ClearReadOnly, then delete; every failure is swallowed.
void DeleteFileForced(const std::string& strFileName) noexcept;

// Deletes a directory with everything below it, read-only files included;
// an empty name does nothing, and entries that vanish during the walk are
// ignored. Failures are not reported.
void DeleteDirectoryTree(const std::string& strDirectory) noexcept;

}  // namespace tlvv
