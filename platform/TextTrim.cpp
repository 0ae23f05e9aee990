#include "platform/TextTrim.h"

namespace tlvv::platform {
namespace {

// The length of strText once the trailing characters of strTrailing are gone,
// but not below nKeep.
std::size_t TrimmedLength(std::string_view strText, std::string_view strTrailing, std::size_t nKeep) {
    std::size_t nLength = strText.size();
    while (nLength > nKeep && strTrailing.find(strText[nLength - 1]) != std::string_view::npos) {
        --nLength;
    }
    return nLength;
}

constexpr std::string_view kLineEnd = "\r\n";

}  // namespace

void TrimLineEnd(std::string& strText) {
    strText.resize(TrimmedLength(strText, kLineEnd, 0));
}

void TrimLineEnd(std::string_view& strText) {
    strText = strText.substr(0, TrimmedLength(strText, kLineEnd, 0));
}

void TrimTrailingSlashes(std::string& strPath, std::size_t nKeep) {
    strPath.resize(TrimmedLength(strPath, "/", nKeep));
}

}  // namespace tlvv::platform
