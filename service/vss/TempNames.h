// Names of the server's temporary files in a session's temporary directory.
// They carry the process identifier and request, file or thread identifiers
// so that no two connections (nor two servers sharing a directory) ever
// pick the same name. Being predictable (the clean-up finds them by
// pattern), they are also easy for others to guess: create a file under one
// only with CTLVFile::modeCreateNew (exclusively, for the owner alone, never
// through a symbolic link), and treat "exists" as someone else's file.
#pragma once

#include <cstdint>
#include <string>

#include "platform/AutomationDate.h"

namespace tlvv {

// The file that holds one transferred file's contents:
// "~_~_~_tlvserver<pid><request>_<file>T2L3V~_.tmp".
std::string TransferTempFileName(uint32_t nProcessId, uint32_t nRequestId, uint32_t nFileId);

// The wildcard pattern ('*' for the file identifier) matching every
// transfer file of one request, for clean-up.
std::string TransferTempFilePattern(uint32_t nProcessId, uint32_t nRequestId);

// A per-request file named by a caller's prefix and the time:
// "~_~_~_<prefix>tlvserver<DDHHMMSS><pid><tid>T2L3V~_.tmp", the time being
// the day of the month, hours, minutes and seconds, two digits each.
std::string TimestampedTempFileName(const std::string& strPrefix, platform::AutomationDate dateNow,
                                    uint32_t nProcessId, uint32_t nThreadId);

// A name inside the temporary directory, joined with exactly one '/'.
std::string TempFilePath(const std::string& strDirectory, const std::string& strName);

}  // namespace tlvv
