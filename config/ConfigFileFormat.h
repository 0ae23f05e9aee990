// How values of the configuration file are spelled: section and key names,
// numbers and dates as text. Internal to config/; used by the load, the save
// and the run-time writes so that all three agree. Pure and thread-safe.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "config/ConfigRecords.h"

namespace tlvv::configfile {

inline constexpr char kFileName[] = "tlvvconfigure.ini";
inline constexpr char kCADirectoryName[] = "CA";

inline constexpr char kSectionVersion[] = "Version";
inline constexpr char kSectionCertificate[] = "Certificate";
inline constexpr char kSectionGeneral[] = "General Setting";
inline constexpr char kSectionMemory[] = "Memory";
inline constexpr char kSectionLogin[] = "Login";
inline constexpr char kSectionDatabases[] = "Databases";
inline constexpr char kSectionUsers[] = "Users";
inline constexpr char kSectionUserKeys[] = "UserKeys";
inline constexpr char kSectionSystemLog[] = "System Log";
inline constexpr char kSectionZipMessage[] = "ZipMessage";

inline constexpr char kConfigureVersion[] = "5.2";
inline constexpr char kDefaultAlias[] = "Common";
inline constexpr char kDefaultVssPath[] =
    "C:\\Program Files\\Microsoft Visual Studio\\Common\\VSS\\srcsafe.ini";

// Every list count read from the file is capped here, so a hostile count
// cannot turn a load into billions of lookups.
inline constexpr int32_t kMaxListCount = 100000;

// Whether a database alias would name one of the file's own sections (its
// keys would then mix with that section's).
bool IsReservedSection(std::string_view strName);

// ASCII lower case, the key of every case-insensitive name map.
std::string FoldName(std::string_view strName);

// Which database aliases have a section of the file to themselves. An alias
// that names one of the file's own sections, or repeats an earlier alias
// (in any letter case), has none: its entry is kept in the list as it
// stands, but no section is read or written for it. Claim the aliases in
// list order.
enum class EAliasSection { Own, Reserved, Repeat };
class CAliasSections {
public:
    EAliasSection Claim(std::string_view strAlias);

private:
    std::unordered_set<std::string> m_setClaimed;  // folded
};

// The C library's decimal reading: blanks, a sign, leading digits; anything
// else reads as 0. Out-of-range values saturate instead of overflowing.
int32_t ParseInt(std::string_view strText);
int16_t ParseInt16(std::string_view strText);
// A count from the file, between 0 and kMaxListCount.
int32_t ParseCount(std::string_view strText);

std::string IntText(int32_t nValue);

// "null" (any letter case) is no date; text that does not parse is invalid.
ConfigDate ParseDate(std::string_view strText);
// A valid non-zero date as text; "null" for no date or the zero date; ""
// for an invalid date (which reads back as invalid).
std::string DateText(const ConfigDate& date);

// "%s<suffix>" and "<prefix>%d" keys.
inline std::string NameKey(const std::string& strName, const char* pSuffix) {
    return strName + pSuffix;
}
inline std::string IndexKey(const char* pPrefix, int32_t nIndex) {
    return pPrefix + IntText(nIndex);
}
inline std::string IndexKey(const char* pPrefix, int32_t nIndex, const char* pSuffix) {
    return pPrefix + IntText(nIndex) + pSuffix;
}

// The "System Log" keys in file order and the switch each one holds.
using LogSwitchKey = std::pair<const char*, int32_t LogSwitches::*>;
extern const std::array<LogSwitchKey, 19> kLogSwitchKeys;

}  // namespace tlvv::configfile
