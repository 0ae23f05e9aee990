/*
 * Implements slot release, the bounded increment and the refusal-burst clock.
 */
#include "service/context/ConnectionCount.h"

namespace tlvv {

CConnectionCount::CSlot& CConnectionCount::CSlot::operator=(CSlot&& other) noexcept {
    if (this != &other) {
        Release();
        m_pCount = other.m_pCount;
        other.m_pCount = nullptr;
    }
    return *this;
}

void CConnectionCount::CSlot::Release() {
    if (m_pCount != nullptr) {
        m_pCount->m_nOpen.fetch_sub(1, std::memory_order_acq_rel);
        m_pCount = nullptr;
    }
}

CConnectionCount::CSlot CConnectionCount::TryOpen(int32_t nMost) {
    if (nMost < 1) {
        nMost = kDefaultMaxConnections;
    }
    int32_t nOpen = m_nOpen.load(std::memory_order_acquire);
    // On a failed exchange nOpen is reloaded, so the limit is tested again before every retry.
    // With nMost 2 and 1 open, the exchange moves 1 to 2 and a slot is returned.
    do {
        if (nOpen >= nMost) {
            return CSlot();
        }
    } while (!m_nOpen.compare_exchange_weak(nOpen, nOpen + 1, std::memory_order_acq_rel));
    return CSlot(this);
}

bool CConnectionCount::StartsRefusalBurst(std::chrono::steady_clock::time_point now) {
    using Clock = std::chrono::steady_clock;
    const Clock::rep nNow = now.time_since_epoch().count();
    // The exchange records this refusal whatever the result, so each refusal restarts the quiet
    // period. The min sentinel means no refusal came before.
    const Clock::rep nLast = m_nLastRefusal.exchange(nNow, std::memory_order_acq_rel);
    if (nLast == Clock::duration::min().count()) {
        return true;
    }
    return Clock::duration(nNow - nLast) >= std::chrono::duration_cast<Clock::duration>(kBurstQuiet);
}

}  // namespace tlvv
