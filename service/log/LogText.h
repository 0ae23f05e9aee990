// Text of the server log: the start-header block, event lines and the
// escaping of their fields. Pure functions of their inputs (the timestamp
// and host facts are passed in), so the byte layout can be checked without
// a clock or a file; CServerLog writes what these build.
//
// Layout: fields are separated by one TAB and every line ends in CRLF.
// Thread-safe (no shared state).
#pragma once

#include <string>

#include "platform/AutomationDate.h"
#include "platform/HostInfo.h"

namespace tlvv {

// Text that stands in for a timestamp whose date cannot be converted.
inline constexpr const char* kInvalidDateTimeText = "Invalid DateTime";

// The date as the log writes it; kInvalidDateTimeText when it has no text.
std::string FormatLogTimestamp(platform::AutomationDate date);

// A field with every control byte (below 0x20, and 0x7F) replaced by a
// printable escape: CR "\r", LF "\n", TAB "\t", others "\xNN" (upper-case
// hex). Fields reach the log from clients (user names, paths, messages), and
// a raw line break or tab in one would let its sender forge or split lines.
// Other bytes, backslashes included, pass unchanged.
std::string EscapeLogField(const std::string& strField);

// The eight-line block written at every start, every line beginning with
// the one timestamp and a TAB.
std::string ComposeStartHeader(const std::string& strTimestamp, const std::string& strTitle,
                               const platform::SHostDescription& host);

// One event line: timestamp, then "Database: '<alias>'" when the alias is not
// empty, the subject when not empty, the action, "Successful" or "Failed",
// and, only on failure, the description in double quotes; each field ends
// with a TAB and the line with CRLF. Alias, subject, action and description
// are escaped.
std::string ComposeEventLine(const std::string& strTimestamp, const std::string& strAlias,
                             const std::string& strSubject, const std::string& strAction, bool bSuccess,
                             const std::string& strDescription);

}  // namespace tlvv
