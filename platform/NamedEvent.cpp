#include "platform/NamedEvent.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>

namespace tlvv::platform {

namespace {

// Events are few and rarely touched, so all of them share one lock and one
// condition: that is what lets a thread wait for any of several at once.
struct SEvents {
    std::mutex mtx;
    std::condition_variable cvChanged;
    // Name -> the living event of that name. Weak: handles own events.
    std::map<std::string, std::weak_ptr<void>> mapByName;
};

SEvents& Events() {
    static SEvents* s_pEvents = new SEvents;  // never destroyed: handles may outlive static destruction
    return *s_pEvents;
}

}  // namespace

struct CNamedEvent::SState {
    std::string strName;
    bool bSignalled = false;  // guarded by Events().mtx

    ~SState() {
        if (strName.empty()) {
            return;
        }
        SEvents& events = Events();
        std::lock_guard<std::mutex> guard(events.mtx);
        // A new event of the same name may already have taken the slot.
        const auto it = events.mapByName.find(strName);
        if (it != events.mapByName.end() && it->second.expired()) {
            events.mapByName.erase(it);
        }
    }
};

CNamedEvent::CNamedEvent() = default;
CNamedEvent::~CNamedEvent() = default;
CNamedEvent::CNamedEvent(CNamedEvent&& other) noexcept = default;
CNamedEvent& CNamedEvent::operator=(CNamedEvent&& other) noexcept = default;

bool CNamedEvent::Create(const std::string& strName, bool* pAlreadyExisted) {
    Close();
    if (pAlreadyExisted != nullptr) {
        *pAlreadyExisted = false;
    }
    if (strName.empty()) {
        m_pState = std::make_shared<SState>();
        return true;
    }
    SEvents& events = Events();
    std::shared_ptr<SState> pNew = std::make_shared<SState>();
    pNew->strName = strName;
    std::lock_guard<std::mutex> guard(events.mtx);
    std::weak_ptr<void>& weak = events.mapByName[strName];
    m_pState = std::static_pointer_cast<SState>(weak.lock());
    if (m_pState) {
        if (pAlreadyExisted != nullptr) {
            *pAlreadyExisted = true;
        }
        return true;
    }
    weak = pNew;
    m_pState = std::move(pNew);
    return true;
}

bool CNamedEvent::Open(const std::string& strName) {
    Close();
    if (strName.empty()) {
        return false;
    }
    SEvents& events = Events();
    std::lock_guard<std::mutex> guard(events.mtx);
    const auto it = events.mapByName.find(strName);
    if (it == events.mapByName.end()) {
        return false;
    }
    m_pState = std::static_pointer_cast<SState>(it->second.lock());
    return m_pState != nullptr;
}

void CNamedEvent::Close() {
    // Dropping the last handle takes the events lock to forget the name, so
    // this never runs under that lock.
    m_pState.reset();
}

bool CNamedEvent::Set() {
    if (!m_pState) {
        return false;
    }
    SEvents& events = Events();
    {
        std::lock_guard<std::mutex> guard(events.mtx);
        m_pState->bSignalled = true;
    }
    // Every waiter re-checks; the first to see the signal takes it.
    events.cvChanged.notify_all();
    return true;
}

bool CNamedEvent::Reset() {
    if (!m_pState) {
        return false;
    }
    std::lock_guard<std::mutex> guard(Events().mtx);
    m_pState->bSignalled = false;
    return true;
}

bool CNamedEvent::Wait(uint32_t nTimeoutMilliseconds) {
    CNamedEvent* pSelf = this;
    return WaitForAnyEvent(&pSelf, 1, nTimeoutMilliseconds) == 0;
}

int WaitForAnyEvent(CNamedEvent* const* ppEvents, int nCount, uint32_t nTimeoutMilliseconds) {
    if (ppEvents == nullptr || nCount <= 0) {
        return kWaitFailed;
    }
    for (int i = 0; i < nCount; ++i) {
        if (ppEvents[i] == nullptr || !ppEvents[i]->m_pState) {
            return kWaitFailed;
        }
    }
    SEvents& events = Events();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMilliseconds);
    std::unique_lock<std::mutex> lock(events.mtx);
    bool bTimedOut = false;
    for (;;) {
        // Checked once more after a time-out: a Set may have come with it.
        for (int i = 0; i < nCount; ++i) {
            CNamedEvent::SState& state = *ppEvents[i]->m_pState;
            if (state.bSignalled) {
                state.bSignalled = false;  // auto-reset: this wait takes the signal
                return i;
            }
        }
        if (bTimedOut) {
            return kWaitTimedOut;
        }
        if (nTimeoutMilliseconds == kWaitInfinite) {
            events.cvChanged.wait(lock);
        } else {
            bTimedOut = events.cvChanged.wait_until(lock, deadline) == std::cv_status::timeout;
        }
    }
}

}  // namespace tlvv::platform
