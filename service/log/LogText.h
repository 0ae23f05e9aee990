// Text of the server log: the start-header block, event lines and the
// escaping of their fields. Pure functions of their inputs (the timestamp
// and host facts are passed in), so the byte layout can be checked without
// a clock or a file; CServerLog writes what these build.
//
// Layout: fields are separated by one TAB and every line ends in CRLF.
// Thread-safe (no shared state).
#pragma once

#include <cstddef>
#include <cstdint>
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

// The most bytes of a client's value (an alias, a user name) a log line
// keeps. A client can send megabytes in a name; without a cut every refused
// request would copy them into the log.
inline constexpr std::size_t kMaxLogFieldBytes = 256;
// The most bytes of a description a log line keeps: client text inside a
// description that no caller cut still cannot make a line long.
inline constexpr std::size_t kMaxLogDescriptionBytes = 2048;

// strField itself when it holds at most nMaxBytes bytes; otherwise its first
// bytes (at most nMaxBytes, never ending inside a UTF-8 sequence) followed by
// the mark "...[cut, N bytes]", N being the length of the whole field.
std::string CutLogField(const std::string& strField, std::size_t nMaxBytes = kMaxLogFieldBytes);

// The eight-line block written at every start, every line beginning with
// the one timestamp and a TAB.
std::string ComposeStartHeader(const std::string& strTimestamp, const std::string& strTitle,
                               const platform::SHostDescription& host);

// One event line: timestamp, then "Database: '<alias>'" when the alias is not
// empty, the subject when not empty, the action, "Successful" or "Failed",
// and, only on failure, the description in double quotes; each field ends
// with a TAB and the line with CRLF. Alias and subject come from clients and
// are cut with CutLogField, and so is every copy of either inside the
// description (texts such as "The user <name> doesn't exist!"); the
// description as a whole is then cut to kMaxLogDescriptionBytes. Alias,
// subject, action and description are escaped after the cuts.
std::string ComposeEventLine(const std::string& strTimestamp, const std::string& strAlias,
                             const std::string& strSubject, const std::string& strAction, bool bSuccess,
                             const std::string& strDescription);

// The event line without its timestamp and its TAB, and without the CRLF:
// what tells two lines apart when the log collapses repeats.
std::string ComposeEventBody(const std::string& strAlias, const std::string& strSubject,
                             const std::string& strAction, bool bSuccess, const std::string& strDescription);

// The timestamp, a TAB, the body and CRLF: the event line of that body.
std::string ComposeLine(const std::string& strTimestamp, const std::string& strBody);

// The line that closes a run of repeats: the timestamp, the body of the line
// that repeated, and one more field "repeated N times" ("1 time" for one).
std::string ComposeRepeatLine(const std::string& strTimestamp, const std::string& strBody, uint64_t nRepeats);

}  // namespace tlvv
