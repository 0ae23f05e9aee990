// The failed password attempts of all sessions: one list per server (its
// context holds it) of (database alias, user name) entries, each with its count and the time of
// its last failure. Aliases and user names match without regard to letter
// case. The list lives in memory only.
//
// An entry exists from a first failed attempt until the next successful
// login of that user on that alias, until the attempts lock the account, or
// until the process ends. Only users who passed the access check reach a
// password test, so the list never grows beyond the configured pairs.
//
// Threads: every member takes the list's one mutex for its whole duration.
// The callbacks of RecordFailure run under it, so lock order is always this
// list first, then whatever the callbacks take (the configuration's mutex);
// nothing may call into the list while holding the configuration's mutex.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/AutomationDate.h"

namespace tlvv {

// A failure further apart than this from the previous one starts the count
// afresh.
inline constexpr int64_t kFailedLoginRestartSeconds = 600;

enum class EFailedLoginOutcome {
    kCounted,        // below the limit: nRemaining attempts are left
    kLockedNow,      // this attempt reached the limit: the account was locked
    kAlreadyLocked,  // the account was locked meanwhile; nothing was counted
};

struct SFailedLoginResult {
    EFailedLoginOutcome eOutcome = EFailedLoginOutcome::kCounted;
    int32_t nRemaining = 0;
};

class CFailedLoginList {
public:
    CFailedLoginList() = default;
    CFailedLoginList(const CFailedLoginList&) = delete;
    CFailedLoginList& operator=(const CFailedLoginList&) = delete;

    // Counts one failed attempt at platform::Now(), with nTryNumber attempts
    // allowed before the account locks. First fnIsLocked is asked whether
    // the account is locked already (another session may have locked it
    // while this attempt was checked); if so, nothing is counted. When the
    // count reaches nTryNumber (a first failure when nTryNumber is below
    // 2), the entry goes and fnLock locks the account.
    SFailedLoginResult RecordFailure(const std::string& strAlias, const std::string& strUser,
                                     int32_t nTryNumber, const std::function<bool()>& fnIsLocked,
                                     const std::function<void()>& fnLock);

    // Forgets the pair's failures (a successful login).
    void Remove(const std::string& strAlias, const std::string& strUser);

    // The pair's current count, if it has an entry.
    std::optional<int32_t> CountOf(const std::string& strAlias, const std::string& strUser) const;

    // Forgets every entry.
    void Clear();

private:
    struct SEntry {
        std::string strAlias;
        std::string strUser;
        platform::AutomationDate dLastFailure = platform::kNullDate;
        int32_t nCount = 0;
    };

    std::vector<SEntry>::iterator Find(const std::string& strAlias, const std::string& strUser);

    mutable std::mutex m_mutex;
    std::vector<SEntry> m_vecEntries;  // guarded by m_mutex
};

}  // namespace tlvv
