#include "platform/SystemError.h"

#include <cerrno>
#include <cstring>
#include <string_view>

namespace tlvv::platform {

int LastSystemError() {
    return errno;
}

void SetLastSystemError(int nError) {
    errno = nError;
}

std::string SystemMessage(int nError) {
    if (nError <= 0) {
        return {};
    }
    char szBuffer[256] = {};
    // The GNU variant may return a static string instead of filling the buffer.
    const char* pszText = strerror_r(nError, szBuffer, sizeof(szBuffer));
    if (pszText == nullptr || *pszText == '\0') {
        return {};
    }
    // The C library's text for numbers it does not know is not a message.
    constexpr std::string_view kUnknownPrefix = "Unknown error";
    if (std::string_view(pszText).starts_with(kUnknownPrefix)) {
        return {};
    }
    return std::string(pszText) + "\r\n";
}

}  // namespace tlvv::platform
