/*
 * Gathers host facts for the log header. The OS name and variant come from os-release text, the
 * kernel name, release and build text from uname, and a numeric locale identifier with its
 * language name from the process's locale. ReadOsRelease loads the file once. OsReleaseValue scans
 * it line by line through ParseAssignment, and Printable strips control characters from text taken
 * from the file or from uname. DescribeHost ties these together and leaves empty any fact it
 * cannot obtain.
 */
#include "platform/HostInfo.h"

#include <sys/utsname.h>

#include <cctype>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string_view>
#include <utility>

namespace tlvv::platform {

namespace {

// os-release is a few hundred bytes; anything far larger is not one.
constexpr std::streamsize kMaxOsReleaseBytes = 64 * 1024;

// Given for "C", "POSIX", empty and unknown names: any name whose language has no row in
// kLocaleTable.
constexpr uint32_t kInvariantLocaleId = 0x007F;
constexpr const char* kInvariantLanguageName = "Invariant Language";

struct SLocaleRow {
    const char* pszLanguage;
    const char* pszTerritory;
    uint32_t nLocaleId;
    const char* pszLanguageName;
};

// The first row of each language is its main locale.
constexpr SLocaleRow kLocaleTable[] = {
    {"en", "US", 0x0409, "English"},    {"en", "GB", 0x0809, "English"}, {"en", "CA", 0x1009, "English"},
    {"en", "AU", 0x0C09, "English"},    {"de", "DE", 0x0407, "German"},  {"de", "AT", 0x0C07, "German"},
    {"de", "CH", 0x0807, "German"},     {"fr", "FR", 0x040C, "French"},  {"fr", "CA", 0x0C0C, "French"},
    {"fr", "BE", 0x080C, "French"},     {"fr", "CH", 0x100C, "French"},  {"es", "ES", 0x0C0A, "Spanish"},
    {"es", "MX", 0x080A, "Spanish"},    {"it", "IT", 0x0410, "Italian"}, {"pt", "BR", 0x0416, "Portuguese"},
    {"pt", "PT", 0x0816, "Portuguese"}, {"nl", "NL", 0x0413, "Dutch"},   {"sv", "SE", 0x041D, "Swedish"},
    {"da", "DK", 0x0406, "Danish"},     {"fi", "FI", 0x040B, "Finnish"}, {"pl", "PL", 0x0415, "Polish"},
    {"cs", "CZ", 0x0405, "Czech"},      {"ru", "RU", 0x0419, "Russian"}, {"ja", "JP", 0x0411, "Japanese"},
    {"ko", "KR", 0x0412, "Korean"},     {"zh", "CN", 0x0804, "Chinese"}, {"zh", "TW", 0x0404, "Chinese"},
};

// The facts end up in the log as they are, so no line breaks or other
// control characters may pass.
std::string Printable(std::string_view text) {
    std::string strOut;
    strOut.reserve(text.size());
    for (const char ch : text) {
        const auto byte = static_cast<unsigned char>(ch);
        // Drops bytes below 0x20 and DEL but passes 0x80 and above, so UTF-8 text survives. For
        // example "a\x01\x1b[2Jb" becomes "a[2Jb".
        if (byte >= 0x20 && byte != 0x7F) {
            strOut += ch;
        }
    }
    return strOut;
}

bool IsKeyChar(char ch) {
    // The cast keeps bytes above 0x7F from reaching isalnum as negative values. A space, as in
    // "BAD KEY", rejects the line.
    return std::isalnum(static_cast<unsigned char>(ch)) != 0 || ch == '_';
}

std::string_view TrimBlanks(std::string_view text) {
    // Carriage return counts as a blank, so CRLF lines lose their CR. An all-blank line gives an
    // empty view.
    const size_t nFirst = text.find_first_not_of(" \t\r");
    if (nFirst == std::string_view::npos) {
        return {};
    }
    const size_t nLast = text.find_last_not_of(" \t\r");
    return text.substr(nFirst, nLast - nFirst + 1);
}

// One "KEY=value" line; false for comments, blank and malformed lines.
bool ParseAssignment(std::string_view line, std::string_view& keyOut, std::string& strValueOut) {
    line = TrimBlanks(line);
    const size_t nEquals = line.find('=');
    // The comment test runs after trimming, so an indented "#" line is a comment too. nEquals == 0
    // rejects "=novalue".
    if (line.empty() || line.front() == '#' || nEquals == std::string_view::npos || nEquals == 0) {
        return false;
    }
    const std::string_view key = line.substr(0, nEquals);
    for (const char ch : key) {
        if (!IsKeyChar(ch)) {
            return false;
        }
    }
    const std::string_view raw = line.substr(nEquals + 1);
    std::string strValue;
    // Quoting counts only when the quote directly follows '='. "KEY= 'x'" keeps " 'x'" verbatim.
    if (!raw.empty() && (raw.front() == '"' || raw.front() == '\'')) {
        const char chQuote = raw.front();
        size_t nPos = 1;
        bool bClosed = false;
        while (nPos < raw.size()) {
            const char ch = raw[nPos++];
            if (ch == chQuote) {
                bClosed = true;
                break;
            }
            // Inside double quotes a backslash escapes these four characters only.
            if (chQuote == '"' && ch == '\\' && nPos < raw.size() &&
                std::string_view("$\"\\`").find(raw[nPos]) != std::string_view::npos) {
                strValue += raw[nPos++];
            } else {
                strValue += ch;
            }
        }
        // nPos must land exactly at the end, so TRAILING="abc" junk is rejected. Single quotes
        // take no escapes at all.
        if (!bClosed || nPos != raw.size()) {
            return false;  // unterminated, or text after the closing quote
        }
    } else {
        strValue = std::string(raw);
    }
    keyOut = key;
    // Filtering runs after unescaping, so escaped text cannot bring control characters back
    // either.
    strValueOut = Printable(strValue);
    return true;
}

std::string ReadOsRelease() {
    // The first file that opens wins, even if it is empty. /usr/lib is only the fallback.
    for (const char* pszPath : {"/etc/os-release", "/usr/lib/os-release"}) {
        std::ifstream file(pszPath, std::ios::binary);
        if (!file) {
            continue;
        }
        // Reads at most 64 KiB; gcount trims the string to the bytes actually read. Binary mode
        // keeps any CR, which TrimBlanks then removes.
        std::string strText(static_cast<size_t>(kMaxOsReleaseBytes), '\0');
        file.read(strText.data(), kMaxOsReleaseBytes);
        strText.resize(static_cast<size_t>(file.gcount()));
        return strText;
    }
    return {};
}

// The locale the process works in: the one it selected, else the one its
// environment names (in the order the C library would apply them).
std::string CurrentLocaleName() {
    // A null argument only queries the current setting. "C" or "POSIX" means no locale was
    // selected, so the environment decides.
    const char* pszSelected = std::setlocale(LC_CTYPE, nullptr);
    if (pszSelected != nullptr) {
        const std::string_view selected(pszSelected);
        if (!selected.empty() && selected != "C" && selected != "POSIX") {
            return std::string(selected);
        }
    }
    for (const char* pszVariable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* pszValue = std::getenv(pszVariable);
        if (pszValue != nullptr && *pszValue != '\0') {
            return pszValue;
        }
    }
    // Maps to the invariant identifier in LocaleIdForName.
    return "C";
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

}  // namespace

SLocaleFacts LocaleIdForName(const std::string& strLocaleName) {
    std::string_view name(strLocaleName);
    // Cuts the codeset and modifier: "fr_FR.ISO-8859-15@euro" becomes "fr_FR", and "C.UTF-8"
    // becomes "C".
    name = name.substr(0, name.find_first_of(".@"));
    // Both "_" and "-" separate, as in "pt-PT". With no separator the territory is empty, and
    // "_US" yields an empty language that matches no row.
    const size_t nSeparator = name.find_first_of("_-");
    const std::string_view language = name.substr(0, nSeparator);
    const std::string_view territory =
        nSeparator == std::string_view::npos ? std::string_view() : name.substr(nSeparator + 1);

    const SLocaleRow* pMain = nullptr;
    for (const SLocaleRow& row : kLocaleTable) {
        if (!EqualsIgnoringCase(language, row.pszLanguage)) {
            continue;
        }
        // An empty territory never equals a row's, so a bare "en" falls through to the main row.
        if (EqualsIgnoringCase(territory, row.pszTerritory)) {
            return {row.nLocaleId, row.pszLanguageName};
        }
        // Remembers the first row of the language. For "de_LU", no row has LU, so de_DE gives
        // 0x0407; "es_AR" gives 0x0C0A.
        if (pMain == nullptr) {
            pMain = &row;
        }
    }
    if (pMain != nullptr) {
        return {pMain->nLocaleId, pMain->pszLanguageName};
    }
    return {kInvariantLocaleId, kInvariantLanguageName};
}

std::string OsReleaseValue(const std::string& strText, const std::string& strKey) {
    std::string strFound;
    const std::string_view text(strText);
    size_t nStart = 0;
    while (nStart < text.size()) {
        // A last line without '\n' ends at the text's end. The next nStart then passes size and
        // ends the loop.
        size_t nEnd = text.find('\n', nStart);
        if (nEnd == std::string_view::npos) {
            nEnd = text.size();
        }
        std::string_view key;
        std::string strValue;
        // A later assignment overrides an earlier one, as when the file is sourced.
        if (ParseAssignment(text.substr(nStart, nEnd - nStart), key, strValue) && key == strKey) {
            strFound = std::move(strValue);
        }
        nStart = nEnd + 1;
    }
    return strFound;
}

SHostDescription DescribeHost() {
    SHostDescription host;
    utsname names{};
    // If uname fails, the version, build text and fallback OS name stay empty.
    const bool bHaveNames = ::uname(&names) == 0;

    const std::string strOsRelease = ReadOsRelease();
    host.strOsName = OsReleaseValue(strOsRelease, "PRETTY_NAME");
    if (host.strOsName.empty() && bHaveNames) {
        host.strOsName = Printable(names.sysname);
    }
    host.strEdition = OsReleaseValue(strOsRelease, "VARIANT");
    if (bHaveNames) {
        host.strVersion = Printable(names.release);
        host.strServicePack = Printable(names.version);
    }

    const SLocaleFacts locale = LocaleIdForName(CurrentLocaleName());
    host.nLocaleId = locale.nLocaleId;
    host.strLanguageName = locale.strLanguageName;
    char szCode[16];
    // Masked to 16 bits and zero-padded to four digits, so 0x7F gives "007F" and 0x0C0C gives
    // "0C0C".
    std::snprintf(szCode, sizeof(szCode), "%04X", static_cast<unsigned>(locale.nLocaleId & 0xFFFF));
    host.strLanguageCode = szCode;
    return host;
}

}  // namespace tlvv::platform
