/*
 * Implements the check-out record object over one SCheckoutRow snapshot. The getters copy fields
 * out of that row. The two setters first write through the session with RewriteCheckout and only
 * then update the row, so if the store call throws, the cached row keeps its old value.
 * FindInterface offers the setters' newer interface only for sessions that report Newer().
 */
#include "outside/vss/VssCheckout.h"

#include "outside/vss/OpsCheckout.h"
#include "outside/vss/VssVersion.h"

namespace tlvv::vss {

void* CVssCheckout::FindInterface(VssIid iid) {
    if (SameIid(iid, IVssUnknown::kIid) || SameIid(iid, IVSSCheckout::kIid)) {
        return static_cast<IVSSCheckout*>(this);
    }
    // A session opened without the newer interface gets nullptr here, so its records offer no
    // setters; the test checks this for records, items and databases alike.
    if (SameIid(iid, IVSSCheckoutNewer::kIid) && m_pSession->Newer()) {
        return static_cast<IVSSCheckoutNewer*>(this);
    }
    return nullptr;
}

HRESULT CVssCheckout::get_Username(std::string* pUsername) {
    return CopyOut(pUsername, m_row.strUser);
}

HRESULT CVssCheckout::get_Date(platform::AutomationDate* pDate) {
    return CopyOut(pDate, ToAutomationDate(m_row.nDate));
}

HRESULT CVssCheckout::get_LocalSpec(std::string* pLocal) {
    return CopyOut(pLocal, m_row.strLocalSpec);
}

HRESULT CVssCheckout::get_Machine(std::string* pMachine) {
    return CopyOut(pMachine, m_row.strMachine);
}

HRESULT CVssCheckout::get_Project(std::string* pProject) {
    return CopyOut(pProject, m_row.strProject);
}

HRESULT CVssCheckout::get_Comment(std::string* pComment) {
    return CopyOut(pComment, m_row.strComment);
}

HRESULT CVssCheckout::get_VersionNumber(int32_t* piVersion) {
    return CopyOut(piVersion, m_row.nVersion);
}

HRESULT CVssCheckout::put_LocalSpec(const std::string& Local) {
    return VssInvoke([&] {
        // The null machine argument leaves that field alone. The test sets the folder and then the
        // machine and sees both values stored.
        RewriteCheckout(*m_pSession, m_row.nId, &Local, nullptr);
        m_row.strLocalSpec = Local;
    });
}

HRESULT CVssCheckout::put_Machine(const std::string& Machine) {
    return VssInvoke([&] {
        RewriteCheckout(*m_pSession, m_row.nId, nullptr, &Machine);
        m_row.strMachine = Machine;
    });
}

}  // namespace tlvv::vss
