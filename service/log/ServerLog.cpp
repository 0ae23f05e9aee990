#include "service/log/ServerLog.h"

#include <cstdint>
#include <limits>
#include <system_error>

#include "common/TLVException.h"
#include "common/TLVFile.h"
#include "platform/AutomationDate.h"
#include "platform/FileSystem.h"
#include "platform/HostInfo.h"
#include "platform/Paths.h"
#include "service/log/LogText.h"

namespace tlvv {

namespace {

constexpr const char* kCompleted = "Completed";
constexpr const char* kHeaderOpenError = "Error opening file log file ";
constexpr const char* kLineOpenError = "Error opening log file ";
constexpr const char* kLockError = "Error creating critical section";

std::string WriteErrorText(const std::string& strPath) {
    return "Unexcepted file error occured while writing log file " + strPath + " .";
}

// Keeps exactly one previous log: the old backup goes, the log becomes the
// backup. Each step may fail (nothing to move, no permission) without
// stopping the start.
void RotateToBackup(const std::string& strLogPath) {
    const std::string strBackupPath = strLogPath + ".bak";
    platform::SetFileAttributes(strBackupPath, platform::kAttrNormal);
    platform::DeleteFile(strBackupPath);
    platform::MoveFileReplace(strLogPath, strBackupPath);
}

}  // namespace

void CServerLog::SetLogDirectory(const std::string& strDirectory) {
    std::string strPath = platform::JoinPath(strDirectory, "Log.txt");
    std::lock_guard lock(m_mutex);
    m_strLogPath = std::move(strPath);
}

std::string CServerLog::GetLogPath() const {
    std::lock_guard lock(m_mutex);
    return m_strLogPath;
}

std::string CServerLog::GetBackupPath() const {
    return GetLogPath() + ".bak";
}

// Runs one write under the lock: optional rotation, open, seek to the end,
// compose (so timestamps follow the order of the lines in the file), one
// write, close. compose() is called only once the file is open.
template <typename TComposer>
bool CServerLog::WriteLocked(bool bRotateFirst, const std::string& strOpenErrorPrefix, TComposer compose,
                             std::string& strMessage) {
    std::unique_lock<std::mutex> lock;
    try {
        lock = std::unique_lock<std::mutex>(m_mutex);
    } catch (const std::system_error&) {
        strMessage = kLockError;
        return false;
    }

    const std::string& strPath = m_strLogPath;
    CTLVFile file;
    try {
        if (bRotateFirst && !strPath.empty()) {
            RotateToBackup(strPath);
        }
        try {
            if (strPath.empty()) {
                throw CTLVException("no log path", kFileErrorFileNotFound);
            }
            file.Open(strPath, CTLVFile::modeCreate | CTLVFile::modeNoTruncate | CTLVFile::modeWrite |
                                   CTLVFile::shareDenyWrite);
        } catch (const CTLVException&) {
            strMessage = strOpenErrorPrefix + strPath;
            return false;
        }

        file.SeekToEnd();
        const std::string strText = compose();
        if (strText.size() > std::numeric_limits<uint32_t>::max()) {
            throw CTLVException("log text too long", kFileErrorGeneral);
        }
        file.Write(strText.data(), static_cast<uint32_t>(strText.size()));
        file.Close();
    } catch (...) {
        // What could not be written is dropped; the log stays usable.
        file.Abort();
        strMessage = WriteErrorText(strPath);
        return false;
    }
    strMessage = kCompleted;
    return true;
}

bool CServerLog::WriteStartHeader(const std::string& strTitle, bool bOverwrite, std::string& strMessage) {
    // Gathered before taking the lock: it reads system files, and the
    // facts do not depend on the log.
    platform::SHostDescription host;
    try {
        host = platform::DescribeHost();
    } catch (...) {
        // Missing facts stay empty; the header is still worth writing.
    }
    return WriteLocked(
        bOverwrite, kHeaderOpenError,
        [&] { return ComposeStartHeader(FormatLogTimestamp(platform::Now()), strTitle, host); }, strMessage);
}

bool CServerLog::WriteEventLine(const std::string& strAlias, const std::string& strSubject,
                                const std::string& strAction, bool bSuccess,
                                const std::string& strDescription, std::string& strMessage) {
    return WriteLocked(
        false, kLineOpenError,
        [&] {
            return ComposeEventLine(FormatLogTimestamp(platform::Now()), strAlias, strSubject, strAction,
                                    bSuccess, strDescription);
        },
        strMessage);
}

bool CServerLog::WriteErrorLine(const std::string& strSubject, const std::string& strAction, bool bSuccess,
                                const std::string& strDescription, std::string& strMessage) {
    return WriteEventLine("", strSubject, strAction, bSuccess, strDescription, strMessage);
}

bool CServerLog::WriteBlankLines(int nCount, std::string& strMessage) {
    const int nLines = nCount > 0 ? nCount : 1;
    return WriteLocked(
        false, kLineOpenError,
        [nLines] {
            std::string strText;
            strText.reserve(static_cast<size_t>(nLines) * 2);
            for (int i = 0; i < nLines; ++i) {
                strText += "\r\n";
            }
            return strText;
        },
        strMessage);
}

}  // namespace tlvv
