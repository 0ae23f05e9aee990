// Blowfish user key files (".sek"): what the manager hands a user so that the
// user's client can log in with the key and encipher its traffic under it.
//
// The file is single-byte text of fourteen CRLF-ended lines: seven marker
// lines ("***UserName", "***IsCacheServer", "***ServerName",
// "***KeyFileTypeID", "***Expires", "***Key", "***Hash"), each followed by
// its value. The key is stored as the configuration stores it
// (EncipherUserKey), the expiry as "Never" or "year/month/day" without
// leading zeros, and the hash is the digest text of "mmmmmm", the six
// values, and "ppppp" run together; a reader that finds another hash
// refuses the file. The hash only catches damage: anyone can recompute it,
// and the key inside is as good as plain text, so the file is written
// readable by its owner only.
//
// Free functions without shared state: thread-safe.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "config/ConfigRecords.h"
#include "platform/AutomationDate.h"

namespace tlvv {

// Messages of the reader's two refusals.
inline constexpr char kKeyFileFormatError[] = "Wrong Blowfish user key file format";
inline constexpr char kKeyFileHashError[] = "Unable to verify hash checksum";

// A key file's contents as a reader sees them.
struct SUserKeyFile {
    std::string strUserName;
    bool bCacheServer = false;  // "CacheServer" rather than "Server"
    std::string strServerName;
    std::string strKeyFileType;  // "2" as written today
    bool bNeverExpires = false;
    // The expiry day (time 0:00) when the key expires; kNullDate otherwise.
    platform::AutomationDate dExpire = platform::kNullDate;
    UserKey key{};

    bool operator==(const SUserKeyFile&) const = default;
};

// Key files are a few hundred bytes; anything larger is not one.
constexpr std::size_t kMaxUserKeyFileSize = 64 * 1024;

// The fourteen lines of a key file. Only the date part of dExpire counts;
// false when bNeverExpires is off and dExpire is not a valid date.
bool FormatUserKeyFile(bool bCacheServer, const std::string& strUserName, const std::string& strServerName,
                       const UserKey& key, bool bNeverExpires, platform::AutomationDate dExpire,
                       std::string& strTextOut);

// Writes the key file at strPath, replacing any file there in one atomic
// step (a failure leaves the old file as it was). True with "Completed", or
// false with the reason: an empty path or name, a date that cannot be
// written, "Error opening Blowfish user key file <path>" or "Unexpected
// error occured while writing Blowfish user key file<path>".
bool WriteUserKeyFile(const std::string& strPath, bool bCacheServer, const std::string& strUserName,
                      const std::string& strServerName, const UserKey& key, bool bNeverExpires,
                      platform::AutomationDate dExpire, std::string& strMessage);

// Reads a key file's text: fourteen lines (CRLF or LF ends, nothing after the
// last), the markers exactly in place (else kKeyFileFormatError), the hash
// of lines 2 to 12 equal to line 14 (else kKeyFileHashError), then a key of
// 32 upper-case hexadecimal digits and "Never" or a real date (else
// kKeyFileFormatError). fileOut is set only on success.
bool ParseUserKeyFile(std::string_view strText, SUserKeyFile& fileOut, std::string& strMessage);

// Reads and parses the file at strPath; a file that cannot be opened gives
// "Error opening Blowfish user key file <path>", one larger than
// kMaxUserKeyFileSize (or not a regular file) kKeyFileFormatError.
bool ReadUserKeyFile(const std::string& strPath, SUserKeyFile& fileOut, std::string& strMessage);

}  // namespace tlvv
