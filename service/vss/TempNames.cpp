/*
 * Builds the names of the server's temporary files and their full paths. Every name carries the
 * same fixed prefix and suffix. The pattern puts "*" where TransferTempFileName puts the file id,
 * so it matches every transfer file of one process and request.
 */
#include "service/vss/TempNames.h"

#include <cstdio>

namespace tlvv {

std::string TransferTempFileName(uint32_t nProcessId, uint32_t nRequestId, uint32_t nFileId) {
    char szName[96];
    std::snprintf(szName, sizeof(szName), "~_~_~_tlvserver%u%u_%uT2L3V~_.tmp", nProcessId, nRequestId,
                  nFileId);
    return szName;
}

std::string TransferTempFilePattern(uint32_t nProcessId, uint32_t nRequestId) {
    char szName[96];
    std::snprintf(szName, sizeof(szName), "~_~_~_tlvserver%u%u_*T2L3V~_.tmp", nProcessId, nRequestId);
    return szName;
}

std::string TimestampedTempFileName(const std::string& strPrefix, platform::AutomationDate dateNow,
                                    uint32_t nProcessId, uint32_t nThreadId) {
    // Digits only: a date form with separators such as "/" would turn the
    // name into a path below folders that do not exist.
    platform::SDateParts parts;
    // Day, hour, minute and second, two digits each: day 5 at 14:03:09 gives "05140309".
    platform::DateToParts(dateNow, parts);
    char szTime[16];
    std::snprintf(szTime, sizeof(szTime), "%02d%02d%02d%02d", parts.nDay, parts.nHour, parts.nMinute,
                  parts.nSecond);
    char szIds[32];
    std::snprintf(szIds, sizeof(szIds), "%u%u", nProcessId, nThreadId);
    return "~_~_~_" + strPrefix + "tlvserver" + szTime + szIds + "T2L3V~_.tmp";
}

std::string TempFilePath(const std::string& strDirectory, const std::string& strName) {
    // An empty directory yields the bare name, and a directory already ending in "/" gets no
    // second slash.
    if (strDirectory.empty() || strDirectory.back() == '/') {
        return strDirectory + strName;
    }
    return strDirectory + "/" + strName;
}

}  // namespace tlvv
