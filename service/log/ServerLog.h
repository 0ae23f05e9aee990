// CServerLog: the server's text log ("Log.txt" in a directory chosen at
// start, its one backup "Log.txt.bak").
//
// Every write takes the instance's lock, opens the file (create if missing,
// never truncate, write-only, denying other writers), moves to the end,
// writes the whole block or line with one write call and closes, all under
// the lock, so lines of different threads never interleave and the file is
// complete on disk between writes. The file is never held open between
// writes, so it may be read, moved or held by others in between; while
// another writer holds it, writes fail and report so.
//
// Each Write* returns true and sets the message to "Completed", or returns
// false with the failure text in the message; none throws.
//
// The server's context holds the one log of a running server; tests make
// their own. All members are thread-safe. Not copyable.
#pragma once

#include <mutex>
#include <string>

namespace tlvv {

class CServerLog {
public:
    CServerLog() = default;
    CServerLog(const CServerLog&) = delete;
    CServerLog& operator=(const CServerLog&) = delete;

    // The log becomes "<directory>/Log.txt". Until it is set, every write
    // fails as an open failure.
    void SetLogDirectory(const std::string& strDirectory);
    std::string GetLogPath() const;
    // The log path followed by ".bak".
    std::string GetBackupPath() const;

    // With bOverwrite the previous log replaces the backup first (failures
    // of that step are ignored), so the log starts empty; otherwise the
    // header is appended. Writes the host-describing block with one
    // timestamp on all its lines.
    bool WriteStartHeader(const std::string& strTitle, bool bOverwrite, std::string& strMessage);

    // One line; an empty alias or subject leaves its field out, and the
    // description is written only when bSuccess is false.
    bool WriteEventLine(const std::string& strAlias, const std::string& strSubject,
                        const std::string& strAction, bool bSuccess, const std::string& strDescription,
                        std::string& strMessage);

    // The event line without a database alias.
    bool WriteErrorLine(const std::string& strSubject, const std::string& strAction, bool bSuccess,
                        const std::string& strDescription, std::string& strMessage);

    // nCount line ends, or one when nCount is 0 or less.
    bool WriteBlankLines(int nCount, std::string& strMessage);

private:
    template <typename TComposer>
    bool WriteLocked(bool bRotateFirst, const std::string& strOpenErrorPrefix, TComposer compose,
                     std::string& strMessage);

    mutable std::mutex m_mutex;
    std::string m_strLogPath;  // guarded by m_mutex
};

}  // namespace tlvv
