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
// Repeats: a connection that fails the same way over and over before its
// login would otherwise write one line per request. A thread that serves a
// connection holds a CConnectionScope for as long as it does; the lines it
// writes with ELogRepeat::kCollapse are then written once, and further
// identical ones (same alias, subject, action, outcome and description, after
// the cuts) only counted. The count is written as a line of its own
// (ComposeRepeatLine) when the run ends: at the thread's next line that
// differs, collapsible or not, or when the scope ends. Without a scope, or
// with ELogRepeat::kWriteEach, every line is written.
//
// The server's context holds the one log of a running server; tests make
// their own. All members are thread-safe. Not copyable.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

namespace tlvv {

enum class ELogRepeat {
    kWriteEach,  // always written
    kCollapse,   // counted, not written, while it repeats the thread's last line
};

class CServerLog {
public:
    // Makes the constructing thread one connection's writer until the scope
    // ends, and then writes the count of a run still open. Scopes do not
    // nest: a thread holds one at a time. Never throws; when the scope cannot
    // be recorded (no memory), the thread's lines are simply all written.
    class CConnectionScope {
    public:
        explicit CConnectionScope(CServerLog& log) noexcept;
        ~CConnectionScope();
        CConnectionScope(const CConnectionScope&) = delete;
        CConnectionScope& operator=(const CConnectionScope&) = delete;

    private:
        CServerLog& m_log;
    };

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
    // description is written only when bSuccess is false. A line only
    // counted as a repeat answers true and "Completed".
    bool WriteEventLine(const std::string& strAlias, const std::string& strSubject,
                        const std::string& strAction, bool bSuccess, const std::string& strDescription,
                        std::string& strMessage, ELogRepeat eRepeat = ELogRepeat::kWriteEach);

    // The event line without a database alias.
    bool WriteErrorLine(const std::string& strSubject, const std::string& strAction, bool bSuccess,
                        const std::string& strDescription, std::string& strMessage,
                        ELogRepeat eRepeat = ELogRepeat::kWriteEach);

    // nCount line ends, or one when nCount is 0 or less.
    bool WriteBlankLines(int nCount, std::string& strMessage);

private:
    // False, with the failure text, when the lock cannot be taken.
    bool TakeLock(std::unique_lock<std::mutex>& lock, std::string& strMessage);
    template <typename TComposer>
    bool WriteLocked(bool bRotateFirst, const std::string& strOpenErrorPrefix, TComposer compose,
                     std::string& strMessage);
    template <typename TComposer>
    bool WriteHoldingLock(bool bRotateFirst, const std::string& strOpenErrorPrefix, TComposer compose,
                          std::string& strMessage);

    // The last collapsible line of one connection's thread and how many
    // times it repeated since it was written.
    struct SRepeatRun {
        std::string strBody;  // empty: no run open
        uint64_t nRepeats = 0;
    };

    mutable std::mutex m_mutex;
    std::string m_strLogPath;  // guarded by m_mutex
    // One entry per thread inside a CConnectionScope; guarded by m_mutex.
    std::unordered_map<std::thread::id, SRepeatRun> m_mapRuns;
};

}  // namespace tlvv
