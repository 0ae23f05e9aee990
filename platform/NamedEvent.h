// Named, auto-reset events shared by the threads of this process.
//
// An event is created non-signalled under a name, and any thread may open it
// by that name while it exists. Setting it releases exactly one wait (or, if
// nobody waits, the next one); a released wait takes the signal, so the event
// is non-signalled again. The event and its name live as long as any handle
// to it does: once the last handle is closed, opening the name fails and
// creating it gives a fresh, non-signalled event.
//
// A CNamedEvent object is one handle; it is used by one thread at a time and
// closes itself on destruction. The event behind it may be set, reset and
// waited for from any number of threads at once. Movable, not copyable.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace tlvv::platform {

// Waits without a time limit.
constexpr uint32_t kWaitInfinite = 0xFFFFFFFF;

// Result of WaitForAnyEvent: the index of the event that released the wait,
// or one of these.
constexpr int kWaitTimedOut = -1;
constexpr int kWaitFailed = -2;

class CNamedEvent {
public:
    CNamedEvent();
    ~CNamedEvent();
    CNamedEvent(CNamedEvent&& other) noexcept;
    CNamedEvent& operator=(CNamedEvent&& other) noexcept;
    CNamedEvent(const CNamedEvent&) = delete;
    CNamedEvent& operator=(const CNamedEvent&) = delete;

    // Creates the event non-signalled, or, when an event of that name exists
    // already, becomes a handle to it (its state untouched) and reports that
    // through pAlreadyExisted. An empty name makes an event nobody can open.
    // Any handle this object held is closed first. Never fails short of
    // running out of memory (which throws).
    bool Create(const std::string& strName, bool* pAlreadyExisted = nullptr);

    // Becomes a handle to the existing event of that name; false (and no
    // handle) when there is none or the name is empty.
    bool Open(const std::string& strName);

    bool IsOpen() const { return m_pState != nullptr; }
    void Close();

    // False only when this object holds no handle.
    bool Set();
    bool Reset();

    // true: the event was signalled (and is reset by this wait); false: the
    // time ran out or this object holds no handle.
    bool Wait(uint32_t nTimeoutMilliseconds);

private:
    friend int WaitForAnyEvent(CNamedEvent* const* ppEvents, int nCount, uint32_t nTimeoutMilliseconds);
    struct SState;
    std::shared_ptr<SState> m_pState;
};

// Waits until one of the events is signalled and takes that one's signal;
// when several are, the lowest index wins. Returns that index, kWaitTimedOut,
// or kWaitFailed when the list is empty or holds a closed handle.
int WaitForAnyEvent(CNamedEvent* const* ppEvents, int nCount, uint32_t nTimeoutMilliseconds);

}  // namespace tlvv::platform
