/*
 * Counts failed password attempts per alias and user pair in one vector, guarded by one mutex.
 * Find does a linear scan through NamesEqual. RecordFailure finds or appends the pair's entry,
 * restarts or raises its count by the time since the last failure, and removes the entry once the
 * limit is reached. Remove and Clear drop entries, and CountOf reads a count.
 */
#include "service/context/FailedLogins.h"

#include <cmath>

#include "config/ConfigRecords.h"

namespace tlvv {

namespace {

constexpr double kSecondsPerDay = 24.0 * 60.0 * 60.0;

// Whole seconds between two dates, rounded to the nearest.
int64_t SecondsBetween(platform::AutomationDate dEarlier, platform::AutomationDate dLater) {
    // The difference is in days, so it is scaled to seconds and rounded. A gap of 600.4 s rounds
    // to 600 and counts on, while 600.6 s rounds to 601 and restarts.
    return std::llround((dLater - dEarlier) * kSecondsPerDay);
}

}  // namespace

// Returns the first match. RecordFailure appends only when Find found nothing, so a pair has at
// most one entry.
std::vector<CFailedLoginList::SEntry>::iterator CFailedLoginList::Find(const std::string& strAlias,
                                                                       const std::string& strUser) {
    for (auto it = m_vecEntries.begin(); it != m_vecEntries.end(); ++it) {
        if (NamesEqual(it->strAlias, strAlias) && NamesEqual(it->strUser, strUser)) {
            return it;
        }
    }
    return m_vecEntries.end();
}

SFailedLoginResult CFailedLoginList::RecordFailure(const std::string& strAlias, const std::string& strUser,
                                                   int32_t nTryNumber,
                                                   const std::function<bool()>& fnIsLocked,
                                                   const std::function<void()>& fnLock) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The check runs under the list's mutex, so no other failure for the pair is counted between
    // the check and the lock.
    if (fnIsLocked && fnIsLocked()) {
        return SFailedLoginResult{EFailedLoginOutcome::kAlreadyLocked, 0};
    }
    const platform::AutomationDate dNow = platform::Now();
    auto it = Find(strAlias, strUser);
    if (it == m_vecEntries.end()) {
        m_vecEntries.push_back(SEntry{strAlias, strUser, dNow, 1});
        // The iterator is taken after push_back because appending may move the elements.
        it = m_vecEntries.end() - 1;
    } else {
        // With a count of 2, a failure 601 s later gives 1, while one 600 s later gives 3.
        it->nCount = SecondsBetween(it->dLastFailure, dNow) > kFailedLoginRestartSeconds ? 1 : it->nCount + 1;
        it->dLastFailure = dNow;
    }
    // A limit below 2 locks at the first failure, so 0 and 1 mean the same.
    if (it->nCount < nTryNumber) {
        // With nTryNumber 3 and a new count of 1, 2 attempts remain.
        return SFailedLoginResult{EFailedLoginOutcome::kCounted, nTryNumber - it->nCount};
    }
    // The entry goes before fnLock, so after an unlock the next failure starts again at 1.
    m_vecEntries.erase(it);
    if (fnLock) {
        fnLock();
    }
    return SFailedLoginResult{EFailedLoginOutcome::kLockedNow, 0};
}

void CFailedLoginList::Remove(const std::string& strAlias, const std::string& strUser) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = Find(strAlias, strUser);
    if (it != m_vecEntries.end()) {
        m_vecEntries.erase(it);
    }
}

std::optional<int32_t> CFailedLoginList::CountOf(const std::string& strAlias,
                                                 const std::string& strUser) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Repeats Find's scan because Find is not const.
    for (const SEntry& entry : m_vecEntries) {
        if (NamesEqual(entry.strAlias, strAlias) && NamesEqual(entry.strUser, strUser)) {
            return entry.nCount;
        }
    }
    return std::nullopt;
}

void CFailedLoginList::Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_vecEntries.clear();
}

}  // namespace tlvv
