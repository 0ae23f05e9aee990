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

}  // namespace tlvv::platform
