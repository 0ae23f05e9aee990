// CVssItem: getting contents and the check-out cycle.

#include "outside/vss/OpsCheckin.h"
#include "outside/vss/OpsCheckout.h"
#include "outside/vss/OpsContent.h"
#include "outside/vss/VssCollections.h"
#include "outside/vss/VssItem.h"

namespace tlvv::vss {

// Get works on a copy of *Local and writes the copy back only after GetItem returns, so any change
// GetItem makes to the path reaches the caller. If GetItem throws, the caller's string keeps its
// old value. RequireOut rejects a null pointer before it is read.
HRESULT CVssItem::Get(std::string* Local, int32_t iFlags) {
    return VssInvoke([&] {
        RequireOut(Local);
        std::string strLocal = *Local;
        GetItem(*m_pSession, m_ref, strLocal, iFlags);
        *Local = strLocal;
    });
}

HRESULT CVssItem::Checkout(const std::string& Comment, const std::string& Local, int32_t iFlags) {
    return VssInvoke([&] { CheckoutItem(*m_pSession, m_ref, Comment, Local, iFlags); });
}

HRESULT CVssItem::Checkin(const std::string& Comment, const std::string& Local, int32_t iFlags) {
    return VssInvoke([&] { CheckinItem(*m_pSession, m_ref, Comment, Local, iFlags); });
}

HRESULT CVssItem::UndoCheckout(const std::string& Local, int32_t iFlags) {
    return VssInvoke([&] { UndoCheckoutItem(*m_pSession, m_ref, Local, iFlags); });
}

// The out value is preset to not-checked-out, so the caller still holds a defined status if
// CheckoutStatus throws and VssInvoke turns the error into an HRESULT.
HRESULT CVssItem::get_IsCheckedOut(int32_t* piStatus) {
    return VssInvoke([&] {
        RequireOut(piStatus);
        *piStatus = kVssNotCheckedOut;
        *piStatus = CheckoutStatus(*m_pSession, m_ref);
    });
}

// The out pointer is nulled first, so a failure in CheckoutsOf leaves the caller nothing to
// release. Otherwise the caller gets a collection built from the list CheckoutsOf returns.
HRESULT CVssItem::get_Checkouts(IVSSCheckouts** ppICheckouts) {
    return VssInvoke([&] {
        RequireOut(ppICheckouts);
        *ppICheckouts = nullptr;
        HandOut(MakeVssObject<CVssCheckouts>(m_pSession, CheckoutsOf(*m_pSession, m_ref)), ppICheckouts);
    });
}

// The answer starts as false, so a failed comparison never reports a difference. IsDifferent
// compares the item with the local file named by Local.
HRESULT CVssItem::get_IsDifferent(const std::string& Local, VssBool* pbDifferent) {
    return VssInvoke([&] {
        RequireOut(pbDifferent);
        *pbDifferent = kVssFalse;
        *pbDifferent = ToVssBool(IsDifferent(*m_pSession, m_ref, Local));
    });
}

}  // namespace tlvv::vss
