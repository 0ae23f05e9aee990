/*
 * Picks the directory for temporary files. A configured path is trimmed, then used if it is an
 * existing directory that passes the probe test, or created if it is missing; any other outcome
 * falls back to the program directory's temp folder. PassesPermissionTest is the probe shared by
 * both routes, and it sets the message the caller receives.
 */
#include "service/host/TempDirectory.h"

#include "platform/FileSystem.h"
#include "platform/Paths.h"

namespace tlvv {

namespace {

constexpr char kWhiteSpace[] = " \t\r\n\v\f";

bool PassesPermissionTest(const std::string& strDirectory, std::string& strMessageOut) {
    const std::string strProbe = platform::JoinPath(strDirectory, kTempProbeName);
    if (!platform::CreateDirectory(strProbe)) {
        strMessageOut = "The user has no permission of the temp path";
        return false;
    }
    platform::RemoveDirectory(strProbe);
    strMessageOut = "Temp path is ready";
    return true;
}

}  // namespace

std::string TrimTempPathSetting(const std::string& strSetting) {
    const size_t nFirst = strSetting.find_first_not_of(kWhiteSpace);
    // An empty or all-white-space setting gives an empty path.
    if (nFirst == std::string::npos) {
        return "";
    }
    const size_t nLast = strSetting.find_last_not_of(kWhiteSpace);
    std::string strPath = strSetting.substr(nFirst, nLast - nFirst + 1);
    // For example, "  /var/tmp/ \n" gives "/var/tmp", "/" stays "/", and "/a//" loses only one
    // slash, giving "/a/".
    if (strPath.size() > 1 && strPath.back() == '/') {
        strPath.pop_back();
    }
    return strPath;
}

bool PrepareTempDirectory(const std::string& strSetting, const std::string& strProgramDirectory,
                          std::string& strDirectoryOut, std::string& strMessageOut) {
    strDirectoryOut.clear();
    strMessageOut.clear();
    if (!strSetting.empty()) {
        const std::string strPath = TrimTempPathSetting(strSetting);
        std::string strFull;
        // If creation fails, or the path exists but is not a directory, control falls through to
        // the fallback below without setting a message.
        if (!platform::PathExists(strPath)) {
            // A directory we just made is empty and ours: nothing to test.
            if (platform::CreateDirectory(strPath) && platform::FullPathName(strPath, strFull)) {
                strDirectoryOut = strFull;
                return true;
            }
        } else if (platform::IsDirectory(strPath) && platform::FullPathName(strPath, strFull)) {
            strDirectoryOut = strFull;
            return PassesPermissionTest(strDirectoryOut, strMessageOut);
        }
    }

    // The fallback path is used as joined, without FullPathName.
    const std::string strFallback = platform::JoinPath(strProgramDirectory, "temp");
    // An existing fallback must be a directory and a missing one must be creatable; unlike the
    // configured case, a newly created fallback is still probe-tested.
    const bool bUsable = platform::PathExists(strFallback) ? platform::IsDirectory(strFallback)
                                                           : platform::CreateDirectory(strFallback);
    if (!bUsable) {
        strMessageOut = "Error creating temp dir";
        return false;
    }
    strDirectoryOut = strFallback;
    return PassesPermissionTest(strDirectoryOut, strMessageOut);
}

}  // namespace tlvv
