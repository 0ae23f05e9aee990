// Facts about the host that the server log's start header reports.
#pragma once

#include <cstdint>
#include <string>

namespace tlvv::platform {

struct SHostDescription {
    std::string strOsName;       // PRETTY_NAME of /etc/os-release, else the kernel's name
    std::string strEdition;      // VARIANT of /etc/os-release, else empty
    std::string strVersion;      // kernel release (uname -r)
    std::string strServicePack;  // kernel build text (uname -v)
    uint32_t nLocaleId = 0;      // numeric locale identifier of the process's locale
    std::string strLanguageName; // English language name of that locale
    std::string strLanguageCode; // the identifier as four upper-case hex digits
};

// Gathered afresh on each call; never fails (missing facts stay empty).
SHostDescription DescribeHost();

// The numeric locale identifier and English language name for a locale
// name such as "de_DE.UTF-8" or "fr_CA@euro" (codeset and modifier do not
// matter). A language known only for other countries takes its main
// locale; "C", "POSIX", empty and unknown names give 0x007F,
// "Invariant Language".
struct SLocaleFacts {
    uint32_t nLocaleId = 0;
    std::string strLanguageName;
};
SLocaleFacts LocaleIdForName(const std::string& strLocaleName);

// The value of one key in os-release text (KEY=value lines, the value
// optionally in double or single quotes); "" when absent. Malformed lines
// are skipped and control characters dropped, as the text is not trusted.
std::string OsReleaseValue(const std::string& strText, const std::string& strKey);

}  // namespace tlvv::platform
