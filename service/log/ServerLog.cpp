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

bool CServerLog::TakeLock(std::unique_lock<std::mutex>& lock, std::string& strMessage) {
    try {
        lock = std::unique_lock<std::mutex>(m_mutex);
    } catch (const std::system_error&) {
        strMessage = kLockError;
        return false;
    }
    return true;
}

// Runs one write under the lock: optional rotation, open, seek to the end,
// compose (so timestamps follow the order of the lines in the file), one
// write, close. compose() is called only once the file is open.
template <typename TComposer>
bool CServerLog::WriteLocked(bool bRotateFirst, const std::string& strOpenErrorPrefix, TComposer compose,
                             std::string& strMessage) {
    std::unique_lock<std::mutex> lock;
    return TakeLock(lock, strMessage) &&
           WriteHoldingLock(bRotateFirst, strOpenErrorPrefix, compose, strMessage);
}

template <typename TComposer>
bool CServerLog::WriteHoldingLock(bool bRotateFirst, const std::string& strOpenErrorPrefix, TComposer compose,
                                  std::string& strMessage) {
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

CServerLog::CConnectionScope::CConnectionScope(CServerLog& log) noexcept : m_log(log) {
    try {
        std::lock_guard lock(m_log.m_mutex);
        m_log.m_mapRuns[std::this_thread::get_id()] = SRepeatRun{};
    } catch (...) {
        // Without an entry the thread's lines are all written.
    }
}

CServerLog::CConnectionScope::~CConnectionScope() {
    try {
        std::unique_lock<std::mutex> lock;
        std::string strIgnored;
        if (!m_log.TakeLock(lock, strIgnored)) {
            return;
        }
        const auto it = m_log.m_mapRuns.find(std::this_thread::get_id());
        if (it == m_log.m_mapRuns.end()) {
            return;
        }
        const SRepeatRun run = std::move(it->second);
        m_log.m_mapRuns.erase(it);
        if (run.nRepeats > 0) {
            m_log.WriteHoldingLock(
                false, kLineOpenError,
                [&] {
                    return ComposeRepeatLine(FormatLogTimestamp(platform::Now()), run.strBody, run.nRepeats);
                },
                strIgnored);
        }
    } catch (...) {
        // The count is lost; the connection ends all the same.
    }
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
                                const std::string& strDescription, std::string& strMessage,
                                ELogRepeat eRepeat) {
    std::string strBody;
    try {
        strBody = ComposeEventBody(strAlias, strSubject, strAction, bSuccess, strDescription);
    } catch (...) {
        strMessage = WriteErrorText(GetLogPath());
        return false;
    }
    std::unique_lock<std::mutex> lock;
    if (!TakeLock(lock, strMessage)) {
        return false;
    }
    // The thread's run: this line repeats it, or ends it (its count goes
    // first) and, when collapsible, opens the next.
    SRepeatRun closed;
    const auto it = m_mapRuns.find(std::this_thread::get_id());
    if (it != m_mapRuns.end()) {
        SRepeatRun& run = it->second;
        if (eRepeat == ELogRepeat::kCollapse && !run.strBody.empty() && run.strBody == strBody) {
            ++run.nRepeats;
            strMessage = kCompleted;
            return true;
        }
        closed = std::move(run);
        run = SRepeatRun{};
        if (eRepeat == ELogRepeat::kCollapse) {
            run.strBody = strBody;
        }
    }
    return WriteHoldingLock(
        false, kLineOpenError,
        [&] {
            const std::string strTimestamp = FormatLogTimestamp(platform::Now());
            std::string strText;
            if (closed.nRepeats > 0) {
                strText = ComposeRepeatLine(strTimestamp, closed.strBody, closed.nRepeats);
            }
            return strText + ComposeLine(strTimestamp, strBody);
        },
        strMessage);
}

bool CServerLog::WriteErrorLine(const std::string& strSubject, const std::string& strAction, bool bSuccess,
                                const std::string& strDescription, std::string& strMessage,
                                ELogRepeat eRepeat) {
    return WriteEventLine("", strSubject, strAction, bSuccess, strDescription, strMessage, eRepeat);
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
