// Choosing and checking the directory for the server's temporary files.
//
// The configured "TempPath" is used when it names a directory (or one that
// can be created); otherwise the program directory's "temp" folder. A chosen
// directory that already existed must pass the permission test: creating
// and removing a probe directory inside it. Thread-safe, but two callers
// probing the same directory at once may fail each other's test.
#pragma once

#include <string>

namespace tlvv {

// The probe directory of the permission test. A leftover one (say, from a
// crash mid-test) makes the test fail until it is removed.
inline constexpr char kTempProbeName[] = "test20070816fordirectoryright@_@TLVV52";

// "TempPath" as the check uses it: white space trimmed at both ends, then
// one trailing '/' dropped, except that the root "/" keeps its slash.
std::string TrimTempPathSetting(const std::string& strSetting);

// True with the full path of the directory in strDirectoryOut; the message
// is "Temp path is ready" after a passed permission test, and empty when a
// configured directory had to be created (it needs no test). False with
// "Error creating temp dir" or "The user has no permission of the temp path".
bool PrepareTempDirectory(const std::string& strSetting, const std::string& strProgramDirectory,
                          std::string& strDirectoryOut, std::string& strMessageOut);

}  // namespace tlvv
