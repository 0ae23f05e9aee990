#include "outside/vss/VssVersion.h"

#include <ctime>

#include "outside/vss/VssItem.h"

namespace tlvv::vss {

platform::AutomationDate ToAutomationDate(int64_t nUnixSeconds) {
    return platform::TimeToDate(static_cast<std::time_t>(nUnixSeconds));
}

void* CVssVersion::FindInterface(VssIid iid) {
    return SameIid(iid, IVssUnknown::kIid) || SameIid(iid, IVSSVersion::kIid) ||
                   SameIid(iid, IVSSVersion::kIidBase)
               ? static_cast<IVSSVersion*>(this)
               : nullptr;
}

namespace {

template <class T>
HRESULT Copy(T* pOut, const T& value) {
    return VssInvoke([&] {
        RequireOut(pOut);
        *pOut = value;
    });
}

}  // namespace

HRESULT CVssVersion::get_Username(std::string* pUsername) {
    return Copy(pUsername, m_entry.row.strUser);
}

HRESULT CVssVersion::get_VersionNumber(int32_t* piVersion) {
    return Copy(piVersion, m_entry.row.nNumber);
}

HRESULT CVssVersion::get_Action(std::string* pAction) {
    return Copy(pAction, m_entry.row.strAction);
}

HRESULT CVssVersion::get_Date(platform::AutomationDate* pDate) {
    return Copy(pDate, ToAutomationDate(m_entry.row.nDate));
}

HRESULT CVssVersion::get_Comment(std::string* pComment) {
    return Copy(pComment, m_entry.row.strComment);
}

HRESULT CVssVersion::get_Label(std::string* pLabel) {
    return Copy(pLabel, m_entry.row.strLabel);
}

HRESULT CVssVersion::get_LabelComment(std::string* pComment) {
    return Copy(pComment, m_entry.row.strLabelComment);
}

HRESULT CVssVersion::get_VSSItem(IVSSItem** ppIItem) {
    return VssInvoke([&] {
        RequireOut(ppIItem);
        *ppIItem = nullptr;
        HandOut(CVssItem::Make(m_pSession, m_entry.itemRef), ppIItem);
    });
}

}  // namespace tlvv::vss
