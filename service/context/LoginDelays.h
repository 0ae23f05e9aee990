// The pace of login attempts per source address: one list per server (its
// context holds it) that slows password guessing down without locking anyone
// out. After a wrong password from an address, that address's next login
// attempt is answered no sooner than a delay after the failure; the delay
// starts at SLoginDelaySchedule::first and doubles with every further
// failure up to ::longest. A successful login from the address, or a quiet
// time (::quiet) without a failure, forgets it. Other addresses are not
// affected.
//
// Parallel attempts from one address do not share one wait: an attempt that
// is let through moves the address's next turn on by the current delay, so
// attempts waiting side by side go one delay apart, as they would one after
// another.
//
// The list holds at most ::nMaxAddresses addresses: a flood of source
// addresses cannot grow it without limit. A new address then replaces the
// one whose last failure is oldest (an address that keeps failing stays).
//
// Time comes from the clock given at construction (the steady clock unless a
// test passes its own); nothing here sleeps. The caller asks TakeTurn, waits
// what it answers (in slices, watching its stop flag) and asks again.
//
// Threads: every member takes the list's own mutex for its whole duration
// and calls nothing outside it while holding it.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <unordered_map>

namespace tlvv {

struct SLoginDelaySchedule {
    std::chrono::milliseconds first{250};
    std::chrono::milliseconds longest{8000};
    std::chrono::milliseconds quiet{10 * 60 * 1000};
    std::size_t nMaxAddresses = 4096;
};

class CLoginDelays {
public:
    using Clock = std::chrono::steady_clock;
    using NowFunction = std::function<Clock::time_point()>;

    explicit CLoginDelays(SLoginDelaySchedule schedule = {}, NowFunction fnNow = &Clock::now);
    CLoginDelays(const CLoginDelays&) = delete;
    CLoginDelays& operator=(const CLoginDelays&) = delete;

    // How much longer an attempt from the address must wait before it is
    // served; zero means now, and then the turn is taken (the next attempt
    // from the address waits a delay after this one).
    std::chrono::milliseconds TakeTurn(const std::string& strAddress);

    // A wrong password from the address: its delay starts or doubles, counted
    // from now.
    void RecordFailure(const std::string& strAddress);

    // A good password from the address: it is forgotten.
    void RecordSuccess(const std::string& strAddress);

    // The delay the address's next attempt waits after its last failure;
    // zero when it has none.
    std::chrono::milliseconds CurrentDelay(const std::string& strAddress);

    // How many addresses the list holds.
    std::size_t Size() const;

private:
    struct SEntry {
        std::string strAddress;
        std::chrono::milliseconds delay{0};
        Clock::time_point lastFailure;
        Clock::time_point nextTurn;  // no attempt is served before it
    };
    using EntryList = std::list<SEntry>;

    // The live entry of the address, or the list's end; an entry quiet for
    // long enough goes on the way.
    EntryList::iterator Find(const std::string& strAddress, Clock::time_point now);

    const SLoginDelaySchedule m_schedule;
    const NowFunction m_fnNow;
    mutable std::mutex m_mutex;
    // Most recent failure first; guarded by m_mutex.
    EntryList m_listEntries;
    std::unordered_map<std::string, EntryList::iterator> m_mapByAddress;  // guarded by m_mutex
};

}  // namespace tlvv
