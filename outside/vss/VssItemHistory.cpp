// CVssItem: history and versions.

#include "outside/vss/OpsHistory.h"
#include "outside/vss/VssCollections.h"
#include "outside/vss/VssItem.h"
#include "outside/vss/VssVersion.h"

namespace tlvv::vss {

// iFlags goes straight to HistoryOf. The tests pass kVssFlagHistIgnoreFiles here to keep only a
// project's own entries.
HRESULT CVssItem::get_Versions(int32_t iFlags, IVSSVersions** ppIVersions) {
    return VssInvoke([&] {
        RequireOut(ppIVersions);
        *ppIVersions = nullptr;
        HandOut(MakeVssObject<CVssVersions>(m_pSession, HistoryOf(*m_pSession, m_ref, iFlags)), ppIVersions);
    });
}

// SelectVersion turns the variant into another reference, and Make wraps it in a new item object
// that views that version. Asking for version 4 of a three-version file fails with
// kVssErrVersionNotFound.
HRESULT CVssItem::get_Version(const CVssVariant& Version, IVSSItem** ppIItem) {
    return VssInvoke([&] {
        RequireOut(ppIItem);
        *ppIItem = nullptr;
        HandOut(Make(m_pSession, SelectVersion(*m_pSession, m_ref, Version)), ppIItem);
    });
}

HRESULT CVssItem::get_LatestVersion(IVSSVersion** ppIVersion) {
    return VssInvoke([&] {
        RequireOut(ppIVersion);
        *ppIVersion = nullptr;
        // LatestRealEntry picks the history entry that becomes the returned version object.
        HandOut(MakeVssObject<CVssVersion>(m_pSession, LatestRealEntry(*m_pSession, m_ref)), ppIVersion);
    });
}

}  // namespace tlvv::vss
