/*
 * CVssVersion answers every property from the SHistoryEntry it was built with, copying each field
 * out through CopyOut, so reading them never touches the database. Only get_VSSItem uses the
 * session, to build an item object from the entry's item reference. ToAutomationDate turns stored
 * Unix seconds into the automation date the interface returns.
 */
#include "outside/vss/VssVersion.h"

#include <ctime>

#include "outside/vss/VssItem.h"

namespace tlvv::vss {

platform::AutomationDate ToAutomationDate(int64_t nUnixSeconds) {
    return platform::TimeToDate(static_cast<std::time_t>(nUnixSeconds));
}

// The unknown, version and base IIDs all get the same IVSSVersion pointer; any other IID gets
// null.
void* CVssVersion::FindInterface(VssIid iid) {
    return SameIid(iid, IVssUnknown::kIid) || SameIid(iid, IVSSVersion::kIid) ||
                   SameIid(iid, IVSSVersion::kIidBase)
               ? static_cast<IVSSVersion*>(this)
               : nullptr;
}

HRESULT CVssVersion::get_Username(std::string* pUsername) {
    return CopyOut(pUsername, m_entry.row.strUser);
}

HRESULT CVssVersion::get_VersionNumber(int32_t* piVersion) {
    return CopyOut(piVersion, m_entry.row.nNumber);
}

HRESULT CVssVersion::get_Action(std::string* pAction) {
    return CopyOut(pAction, m_entry.row.strAction);
}

HRESULT CVssVersion::get_Date(platform::AutomationDate* pDate) {
    return CopyOut(pDate, ToAutomationDate(m_entry.row.nDate));
}

HRESULT CVssVersion::get_Comment(std::string* pComment) {
    return CopyOut(pComment, m_entry.row.strComment);
}

HRESULT CVssVersion::get_Label(std::string* pLabel) {
    return CopyOut(pLabel, m_entry.row.strLabel);
}

HRESULT CVssVersion::get_LabelComment(std::string* pComment) {
    return CopyOut(pComment, m_entry.row.strLabelComment);
}

HRESULT CVssVersion::get_VSSItem(IVSSItem** ppIItem) {
    // The out pointer is set to null before the item is made, so it stays null if making the item
    // throws.
    return VssInvoke([&] {
        RequireOut(ppIItem);
        *ppIItem = nullptr;
        HandOut(CVssItem::Make(m_pSession, m_entry.itemRef), ppIItem);
    });
}

}  // namespace tlvv::vss
