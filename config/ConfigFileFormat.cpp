/*
 * Holds the text rules for the configuration file: lenient integer reading with clamping, ASCII
 * case folding for name keys, the reserved-section check, claiming of database aliases, and
 * converting dates to and from text. ParseWide does the digit work once, and ParseInt, ParseInt16
 * and ParseCount only clamp its result into their own ranges. CAliasSections keeps the folded
 * aliases claimed so far, so the order of Claim calls decides which alias owns a section.
 * kLogSwitchKeys pairs each System Log key with the LogSwitches member it fills.
 */
#include "config/ConfigFileFormat.h"

#include <algorithm>
#include <cctype>
#include <limits>

namespace tlvv {

namespace configfile {
namespace {

// Skips leading whitespace, takes an optional sign, then reads digits up to the first non-digit. "
// -12abc" gives -12, and "abc" or "" gives 0.
int64_t ParseWide(std::string_view strText) {
    std::size_t n = 0;
    while (n < strText.size() && std::isspace(static_cast<unsigned char>(strText[n]))) {
        ++n;
    }
    bool bNegative = false;
    if (n < strText.size() && (strText[n] == '+' || strText[n] == '-')) {
        bNegative = strText[n] == '-';
        ++n;
    }
    // Saturating well past the 32-bit range is enough to clamp afterwards.
    constexpr int64_t kCeiling = int64_t{1} << 40;
    int64_t nValue = 0;
    for (; n < strText.size() && std::isdigit(static_cast<unsigned char>(strText[n])); ++n) {
        // Once nValue reaches 2^40, min keeps it there, and 2^40 * 10 + 9 still fits in int64_t.
        // So "99999999999999" gives 1099511627776, which ParseInt then clamps to 2147483647.
        nValue = std::min(kCeiling, nValue * 10 + (strText[n] - '0'));
    }
    // Negating a value of at most 2^40 cannot overflow.
    return bNegative ? -nValue : nValue;
}

}  // namespace

// The table has exactly as many rows as the array size in the header. Adding a switch means
// raising that size as well, and a shorter list would leave rows with null pointers.
const std::array<LogSwitchKey, 19> kLogSwitchKeys = {{
    {"IsLogAddFile", &LogSwitches::nAddFile},
    {"IsLogCreateProject", &LogSwitches::nCreateProject},
    {"IsLogGet", &LogSwitches::nGet},
    {"IsLogCheckout", &LogSwitches::nCheckout},
    {"IsLogCheckin", &LogSwitches::nCheckin},
    {"IsLogUndoCheckout", &LogSwitches::nUndoCheckout},
    {"IsLogRename", &LogSwitches::nRename},
    {"IsLogLabel", &LogSwitches::nLabel},
    {"IsLogMove", &LogSwitches::nMove},
    {"IsLogShare", &LogSwitches::nShare},
    {"IsLogBranch", &LogSwitches::nBranch},
    {"IsLogPin", &LogSwitches::nPin},
    {"IsLogUnpin", &LogSwitches::nUnpin},
    {"IsLogDelete", &LogSwitches::nDelete},
    {"IsLogRecover", &LogSwitches::nRecover},
    {"IsLogPurge", &LogSwitches::nPurge},
    {"IsLogWebDeploy", &LogSwitches::nWebDeploy},
    {"IsLogLogin", &LogSwitches::nLogin},
    {"IsLogChangepassword", &LogSwitches::nChangePassword},
}};

bool IsReservedSection(std::string_view strName) {
    static constexpr std::string_view kReserved[] = {
        kSectionVersion,   kSectionCertificate, kSectionGeneral,  kSectionMemory,    kSectionLogin,
        kSectionDatabases, kSectionUsers,       kSectionUserKeys, kSectionSystemLog, kSectionZipMessage,
    };
    // Matching uses NamesEqual, so "users" and "USERS" are both reserved.
    return std::any_of(std::begin(kReserved), std::end(kReserved),
                       [&](std::string_view strReserved) { return NamesEqual(strName, strReserved); });
}

std::string FoldName(std::string_view strName) {
    std::string strFolded(strName);
    for (char& c : strFolded) {
        // Casting to unsigned char keeps bytes of 0x80 and above valid arguments to tolower.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return strFolded;
}

EAliasSection CAliasSections::Claim(std::string_view strAlias) {
    // Reserved names are checked first and never enter the set. A reserved alias is therefore
    // reported as Reserved each time it appears, never as Repeat.
    if (IsReservedSection(strAlias)) {
        return EAliasSection::Reserved;
    }
    // insert fails when the folded alias is already present. For "Main" then "MAIN", the first is
    // Own and the second is Repeat.
    return m_setClaimed.insert(FoldName(strAlias)).second ? EAliasSection::Own : EAliasSection::Repeat;
}

int32_t ParseInt(std::string_view strText) {
    return static_cast<int32_t>(std::clamp<int64_t>(ParseWide(strText), std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

int16_t ParseInt16(std::string_view strText) {
    return static_cast<int16_t>(std::clamp<int64_t>(ParseWide(strText), std::numeric_limits<int16_t>::min(),
                                                    std::numeric_limits<int16_t>::max()));
}

int32_t ParseCount(std::string_view strText) {
    // "-5" gives 0, and "200000" gives 100000.
    return std::clamp<int32_t>(ParseInt(strText), 0, kMaxListCount);
}

std::string IntText(int32_t nValue) {
    return std::to_string(nValue);
}

ConfigDate ParseDate(std::string_view strText) {
    if (NamesEqual(strText, "null")) {
        return ConfigDate::Null();
    }
    platform::AutomationDate date = platform::kNullDate;
    // Text that parses but fails IsValidDate is Invalid as well.
    if (platform::TextToDate(std::string(strText), date) && platform::IsValidDate(date)) {
        return ConfigDate::Of(date);
    }
    return ConfigDate::Invalid();
}

std::string DateText(const ConfigDate& date) {
    // Invalid is checked before unset, so an invalid date is written as "" and never as "null".
    if (date.IsInvalid()) {
        return std::string();
    }
    if (date.IsUnset()) {
        return "null";
    }
    return platform::DateToText(date.dValue);
}

}  // namespace configfile
}  // namespace tlvv
