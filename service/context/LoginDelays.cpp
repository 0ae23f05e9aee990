/*
 * Tracks login pacing per source address in a list ordered by most recent failure, with a map from
 * address to list position. Find drops an entry whose quiet time has passed. TakeTurn books the
 * next turn one delay ahead, and RecordFailure doubles the delay and moves the entry to the front.
 * New addresses evict entries from the back, the oldest failures.
 */
#include "service/context/LoginDelays.h"

#include <algorithm>
#include <utility>

namespace tlvv {

using std::chrono::milliseconds;

CLoginDelays::CLoginDelays(SLoginDelaySchedule schedule, NowFunction fnNow)
    : m_schedule(schedule), m_fnNow(std::move(fnNow)) {}

CLoginDelays::EntryList::iterator CLoginDelays::Find(const std::string& strAddress, Clock::time_point now) {
    const auto it = m_mapByAddress.find(strAddress);
    if (it == m_mapByAddress.end()) {
        return m_listEntries.end();
    }
    // With a quiet time of 10 minutes, a last failure at t is gone at t+10 min exactly.
    if (now - it->second->lastFailure >= m_schedule.quiet) {
        m_listEntries.erase(it->second);
        m_mapByAddress.erase(it);
        return m_listEntries.end();
    }
    return it->second;
}

milliseconds CLoginDelays::TakeTurn(const std::string& strAddress) {
    std::lock_guard lock(m_mutex);
    const Clock::time_point now = m_fnNow();
    const auto it = Find(strAddress, now);
    if (it == m_listEntries.end()) {
        return milliseconds{0};
    }
    if (now < it->nextTurn) {
        // Rounding up keeps a wait of 0.4 ms from reading as zero, which would mean "served now".
        return std::chrono::ceil<milliseconds>(it->nextTurn - now);
    }
    // If served at t with a 500 ms delay, the next attempt is due at t+500 ms.
    it->nextTurn = now + it->delay;
    return milliseconds{0};
}

void CLoginDelays::RecordFailure(const std::string& strAddress) {
    std::lock_guard lock(m_mutex);
    const Clock::time_point now = m_fnNow();
    if (const auto it = Find(strAddress, now); it != m_listEntries.end()) {
        // The delay doubles 250, 500, and so on up to 8000, then stays at the cap.
        it->delay = std::min(it->delay * 2, m_schedule.longest);
        it->lastFailure = now;
        // The max keeps a turn that TakeTurn already booked further out from moving earlier.
        it->nextTurn = std::max(it->nextTurn, now + it->delay);
        // Moving the entry to the front keeps the back holding the oldest failure.
        m_listEntries.splice(m_listEntries.begin(), m_listEntries, it);
        return;
    }
    // A limit of zero tracks no address at all.
    if (m_schedule.nMaxAddresses == 0) {
        return;
    }
    // The back holds the oldest failures: the quiet ones go first, then, at
    // the limit, the oldest of the rest.
    while (!m_listEntries.empty() && (now - m_listEntries.back().lastFailure >= m_schedule.quiet ||
                                      m_listEntries.size() >= m_schedule.nMaxAddresses)) {
        m_mapByAddress.erase(m_listEntries.back().strAddress);
        m_listEntries.pop_back();
    }
    m_listEntries.push_front(SEntry{strAddress, m_schedule.first, now, now + m_schedule.first});
    // If the map insert throws, the new list entry is removed so list and map stay matched.
    try {
        m_mapByAddress[strAddress] = m_listEntries.begin();
    } catch (...) {
        m_listEntries.pop_front();
        throw;
    }
}

void CLoginDelays::RecordSuccess(const std::string& strAddress) {
    std::lock_guard lock(m_mutex);
    if (const auto it = m_mapByAddress.find(strAddress); it != m_mapByAddress.end()) {
        m_listEntries.erase(it->second);
        m_mapByAddress.erase(it);
    }
}

milliseconds CLoginDelays::CurrentDelay(const std::string& strAddress) {
    std::lock_guard lock(m_mutex);
    const auto it = Find(strAddress, m_fnNow());
    return it == m_listEntries.end() ? milliseconds{0} : it->delay;
}

// Quiet entries count until Find or an eviction removes them.
std::size_t CLoginDelays::Size() const {
    std::lock_guard lock(m_mutex);
    return m_listEntries.size();
}

}  // namespace tlvv
