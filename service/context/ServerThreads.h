// CServerThreads: how many of the server's own threads (listening and
// connection threads) are running, so that the stop can wait for exactly
// those and nothing else. Threads started by libraries, a sanitizer or a
// later cache never enter the count.
//
// The starter counts a thread in before creating it (Enter) and takes it out
// again if creation fails (Leave); the thread itself leaves as the very last
// thing it does with the server's state, through a CServerThreads::CMember
// declared first in its entry function. So a count of zero means no thread
// of ours can still touch the context. Thread-safe; lock-free.
#pragma once

#include <atomic>
#include <cstdint>

namespace tlvv {

class CServerThreads {
public:
    CServerThreads() = default;
    CServerThreads(const CServerThreads&) = delete;
    CServerThreads& operator=(const CServerThreads&) = delete;

    void Enter() { m_nRunning.fetch_add(1, std::memory_order_acq_rel); }
    void Leave() { m_nRunning.fetch_sub(1, std::memory_order_acq_rel); }
    int Running() const { return m_nRunning.load(std::memory_order_acquire); }

    // Leaves on destruction: the running thread's share of the count.
    class CMember {
    public:
        explicit CMember(CServerThreads& threads) : m_threads(threads) {}
        ~CMember() { m_threads.Leave(); }
        CMember(const CMember&) = delete;
        CMember& operator=(const CMember&) = delete;

    private:
        CServerThreads& m_threads;
    };

private:
    std::atomic<int> m_nRunning{0};
};

}  // namespace tlvv
