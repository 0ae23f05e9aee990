// Where the program lives and how local paths are joined.
//
// Configuration, log, CA and temp folders are all found beside the running
// executable; nothing is taken from the environment. Thread-safe.
#pragma once

#include <string>

namespace tlvv::platform {

// Directory of the running executable (resolved through /proc/self/exe),
// without a trailing slash. Falls back to the current directory when the
// executable's path cannot be read.
std::string ProgramDirectory();

// Joins a directory and a name with exactly one '/'. The root "/" keeps its
// slash ("/" + "x" -> "/x"); an empty directory yields the name unchanged.
std::string JoinPath(const std::string& strDirectory, const std::string& strName);

// The part of a path after its last '/', or the whole path when it has none.
std::string FileNamePart(const std::string& strPath);

// The part of a path before its last '/' ("" when it has none, "/" for "/x").
std::string DirectoryPart(const std::string& strPath);

// Root of the platform stand-ins' own state (registry hive, service records,
// named-object lock files): $TLVV_PLATFORM_ROOT when set and non-empty, else
// /var/lib/tlvv-platform. The directory is created on first use.
std::string PlatformRoot();

}  // namespace tlvv::platform
