#include "platform/Paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace tlvv::platform {
namespace {

constexpr const char* kDefaultPlatformRoot = "/var/lib/tlvv-platform";

std::string CurrentDirectory() {
    std::vector<char> vecBuffer(4096);
    while (::getcwd(vecBuffer.data(), vecBuffer.size()) == nullptr) {
        if (errno != ERANGE || vecBuffer.size() >= (1u << 20)) {
            return ".";
        }
        vecBuffer.resize(vecBuffer.size() * 2);
    }
    return std::string(vecBuffer.data());
}

std::string ReadExecutablePath() {
    std::vector<char> vecBuffer(4096);
    for (;;) {
        const ssize_t nLength = ::readlink("/proc/self/exe", vecBuffer.data(), vecBuffer.size());
        if (nLength < 0) {
            return std::string();
        }
        // A result that fills the buffer may have been cut: try a larger one.
        if (static_cast<size_t>(nLength) < vecBuffer.size()) {
            return std::string(vecBuffer.data(), static_cast<size_t>(nLength));
        }
        if (vecBuffer.size() >= (1u << 20)) {
            return std::string();
        }
        vecBuffer.resize(vecBuffer.size() * 2);
    }
}

// Creates every missing level of an absolute or relative directory path.
// Racing creators are fine: a level that appears meanwhile counts as made.
void CreateDirectories(const std::string& strPath) {
    for (size_t nSlash = strPath.find('/', 1);; nSlash = strPath.find('/', nSlash + 1)) {
        const std::string strPrefix = strPath.substr(0, nSlash);
        if (!strPrefix.empty() && ::mkdir(strPrefix.c_str(), 0755) != 0 && errno != EEXIST) {
            return;
        }
        if (nSlash == std::string::npos) {
            return;
        }
    }
}

}  // namespace

std::string ProgramDirectory() {
    // The executable cannot move under a running process, so one look is enough.
    static const std::string s_strDirectory = [] {
        const std::string strExe = ReadExecutablePath();
        if (strExe.empty() || strExe.front() != '/') {
            return CurrentDirectory();
        }
        return DirectoryPart(strExe);
    }();
    return s_strDirectory;
}

std::string JoinPath(const std::string& strDirectory, const std::string& strName) {
    if (strDirectory.empty()) {
        return strName;
    }
    const size_t nDirEnd = strDirectory.find_last_not_of('/');
    // A directory made of slashes only is the root.
    std::string strJoined =
        nDirEnd == std::string::npos ? std::string() : strDirectory.substr(0, nDirEnd + 1);
    const size_t nNameStart = strName.find_first_not_of('/');
    strJoined += '/';
    if (nNameStart != std::string::npos) {
        strJoined.append(strName, nNameStart, std::string::npos);
    }
    return strJoined;
}

std::string FileNamePart(const std::string& strPath) {
    const size_t nSlash = strPath.rfind('/');
    return nSlash == std::string::npos ? strPath : strPath.substr(nSlash + 1);
}

std::string DirectoryPart(const std::string& strPath) {
    const size_t nSlash = strPath.rfind('/');
    if (nSlash == std::string::npos) {
        return std::string();
    }
    return nSlash == 0 ? std::string("/") : strPath.substr(0, nSlash);
}

std::string PlatformRoot() {
    // Read on every call so that a test can point each case at its own root.
    const char* pRoot = std::getenv("TLVV_PLATFORM_ROOT");
    std::string strRoot = (pRoot != nullptr && *pRoot != '\0') ? std::string(pRoot) : kDefaultPlatformRoot;
    struct stat st {};
    if (::stat(strRoot.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        CreateDirectories(strRoot);
    }
    return strRoot;
}

}  // namespace tlvv::platform
