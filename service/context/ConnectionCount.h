// CConnectionCount: how many client connections the server holds open, so
// that a flood of connections cannot take every thread and descriptor of
// the machine, and when a refused connection is worth a log line.
//
// The listener takes a slot for every connection it accepts (TryOpen) and
// hands it to the connection's record; the slot is given back when the
// record goes, which is when the connection's thread ends. A connection that
// finds no slot is closed at once. Refusals come in bursts; only the first of
// a burst is written to the log, so a flood costs one line, not one a
// connection.
//
// Thread-safe; lock-free. The count must outlive every slot it handed out
// (the server context outlives its threads).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace tlvv {

// "MaxConnections" when the configuration does not say (or says less than 1).
inline constexpr int32_t kDefaultMaxConnections = 1000;

class CConnectionCount {
public:
    // Refusals less than this far apart belong to one burst.
    static constexpr std::chrono::seconds kBurstQuiet{60};

    // One open connection's share of the count, given back when the slot is
    // destroyed or assigned over. An empty slot counts nothing.
    class CSlot {
    public:
        CSlot() = default;
        ~CSlot() { Release(); }
        CSlot(CSlot&& other) noexcept : m_pCount(other.m_pCount) { other.m_pCount = nullptr; }
        CSlot& operator=(CSlot&& other) noexcept;
        CSlot(const CSlot&) = delete;
        CSlot& operator=(const CSlot&) = delete;

        explicit operator bool() const { return m_pCount != nullptr; }
        void Release();

    private:
        friend class CConnectionCount;
        explicit CSlot(CConnectionCount* pCount) : m_pCount(pCount) {}
        CConnectionCount* m_pCount = nullptr;
    };

    CConnectionCount() = default;
    CConnectionCount(const CConnectionCount&) = delete;
    CConnectionCount& operator=(const CConnectionCount&) = delete;

    // A slot while fewer than nMost connections are open; an empty one
    // otherwise. nMost below 1 counts as kDefaultMaxConnections.
    CSlot TryOpen(int32_t nMost);
    int32_t Open() const { return m_nOpen.load(std::memory_order_acquire); }

    // Records a refused connection; true when it starts a burst (no refusal
    // in the kBurstQuiet before it), which is when it is worth a line.
    bool StartsRefusalBurst(std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

private:
    std::atomic<int32_t> m_nOpen{0};
    // The last refusal, as steady-clock ticks; the lowest value: none yet.
    std::atomic<std::chrono::steady_clock::rep> m_nLastRefusal{
        std::chrono::steady_clock::duration::min().count()};
};

}  // namespace tlvv
