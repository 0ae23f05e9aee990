/*
 * Resolves a path to an item through the component and rejects the item when its own Spec differs
 * from the asked path in more than letter case and trailing slashes. It then optionally narrows
 * the item to one version, chosen by number, by date, or as the newest entry that is not a label.
 * That newest number comes from the newer item member on the second database object when one is
 * offered, and otherwise from walking the item's history. Component calls go through VssCheck, so
 * a failing result leaves by exception rather than with a partial item. PhysicalNameOf alone
 * swallows every failure and answers with an empty string.
 */
#include "service/vss/ItemLookup.h"

#include <optional>

#include "outside/vss/VssErrors.h"
#include "platform/TextTrim.h"
#include "service/vss/VssException.h"
#include "service/vss/VssText.h"

namespace tlvv {

namespace {

// Files take no history flags: all their own entries are wanted, and label entries are passed over
// later by their action text.
constexpr int32_t kFileHistoryFlags = 0;
// A project's own history: no file entries, not recursive.
constexpr int32_t kProjectHistoryFlags = vss::kVssFlagHistIgnoreFiles | vss::kVssFlagRecursNo;
// PhysicalNameOf accepts only a name of exactly this many characters.
constexpr size_t kPhysicalNameLength = 8;

// Steps shared by the lookups: the item, checked against the asked path.
vss::CVssPtr<vss::IVSSItem> ExactItem(const SVssDatabases& dbs, const std::string& strPath,
                                      bool bIncludeDeleted) {
    // get_VSSItem resolves leniently (the tests show "$/Proj/Sub//" giving $/Proj/Sub), so the
    // Spec check below is what makes the lookup exact; a path with no item at all throws here
    // instead.
    vss::CVssPtr<vss::IVSSItem> pItem;
    VssCheck(dbs.pDatabase->get_VSSItem(strPath, vss::ToVssBool(bIncludeDeleted), pItem.Out()));
    std::string strSpec;
    VssCheck(pItem->get_Spec(&strSpec));
    if (!SpecMatchesPath(strSpec, strPath)) {
        return nullptr;
    }
    return pItem;
}

// The number, date and text selectors all come through here; the variant's kind tells the
// component how to read it.
vss::CVssPtr<vss::IVSSItem> VersionOf(vss::IVSSItem* pItem, const vss::CVssVariant& selector) {
    vss::CVssPtr<vss::IVSSItem> pVersion;
    VssCheck(pItem->get_Version(selector, pVersion.Out()));
    return pVersion;
}

// The newer member, through the second database object; nullopt when the
// component does not offer it for this item.
std::optional<int32_t> LatestFromNewerMember(const SVssDatabases& dbs, vss::IVSSItem* pItem) {
    // The item is found again in the second database by its own Spec and its deleted state, so an
    // item reached with bIncludeDeleted is also reached there.
    std::string strSpec;
    VssCheck(pItem->get_Spec(&strSpec));
    vss::VssBool bDeleted = vss::kVssFalse;
    VssCheck(pItem->get_Deleted(&bDeleted));
    vss::CVssPtr<vss::IVSSItem> pSecondItem;
    VssCheck(dbs.pSecond->get_VSSItem(strSpec, bDeleted, pSecondItem.Out()));
    // A missing newer interface is no error: the caller then walks the history.
    vss::CVssPtr<vss::IVSSItemNewer> pNewer = vss::QueryVss<vss::IVSSItemNewer>(pSecondItem.Get());
    if (!pNewer) {
        return std::nullopt;
    }
    vss::CVssPtr<vss::IVSSVersion> pVersion;
    VssCheck(pNewer->get_LatestVersion(pVersion.Out()));
    int32_t nNumber = 0;
    VssCheck(pVersion->get_VersionNumber(&nNumber));
    return nNumber;
}

int32_t LatestFromHistory(vss::IVSSItem* pItem) {
    int32_t nNumber = 0;
    // The item's own number stands when the walk finds only label entries.
    VssCheck(pItem->get_VersionNumber(&nNumber));
    int32_t nType = vss::kVssItemFile;
    VssCheck(pItem->get_Type(&nType));
    vss::CVssPtr<vss::IVSSVersions> pVersions;
    VssCheck(pItem->get_Versions(nType == vss::kVssItemFile ? kFileHistoryFlags : kProjectHistoryFlags,
                                 pVersions.Out()));
    vss::CVssPtr<vss::IVssEnumVersions> pEnum;
    VssCheck(pVersions->_NewEnum(pEnum.Out()));
    for (;;) {
        vss::CVssPtr<vss::IVSSVersion> pVersion;
        // The end of the enumeration shows as S_FALSE or an empty version, and the item's own
        // number is then returned.
        const vss::HRESULT hr = pEnum->Next(pVersion.Out());
        VssCheck(hr);
        if (hr == vss::S_FALSE || !pVersion) {
            return nNumber;
        }
        std::string strAction;
        VssCheck(pVersion->get_Action(&strAction));
        // The first entry whose action does not begin with "Label" is the answer; with check-ins 1
        // to 3 and a label at 4, the walk passes 4 and returns 3.
        if (!StartsWithNoCase(strAction, "Label")) {
            VssCheck(pVersion->get_VersionNumber(&nNumber));
            return nNumber;
        }
    }
}

}  // namespace

// Example: Spec "$/Proj/Sub" with path "$/Proj/Sub/" gives "$/Proj/Sub/", a match; path
// "$/Proj/Sub//" still gives "$/Proj/Sub/", no match; Spec "$/" trims to "$" and matches path "$".
bool SpecMatchesPath(const std::string& strSpec, const std::string& strPath) {
    std::string strExpected = strSpec;
    platform::TrimTrailingSlashes(strExpected);
    if (!strPath.empty() && strPath.back() == '/') {
        strExpected += '/';
    }
    return EqualsNoCase(strExpected, strPath);
}

vss::CVssPtr<vss::IVSSItem> LookupItem(const SVssDatabases& dbs, const std::string& strPath,
                                       bool bIncludeDeleted, int32_t nVersion, bool bLatestRealVersion) {
    vss::CVssPtr<vss::IVSSItem> pItem = ExactItem(dbs, strPath, bIncludeDeleted);
    if (!pItem) {
        return nullptr;
    }
    // A non-zero version number takes precedence over bLatestRealVersion.
    if (nVersion != 0) {
        return VersionOf(pItem.Get(), vss::CVssVariant::FromInt32(nVersion));
    }
    // Only a file is narrowed, and only with the newer members; otherwise the item itself comes
    // back, so the tests see version 4 rather than 3 without them.
    if (bLatestRealVersion && dbs.UseNewerMembers()) {
        int32_t nType = vss::kVssItemProject;
        VssCheck(pItem->get_Type(&nType));
        if (nType == vss::kVssItemFile) {
            const auto nLatest = static_cast<uint32_t>(LatestRealVersionNumber(dbs, pItem.Get()));
            return VersionOf(pItem.Get(), vss::CVssVariant::FromUInt32(nLatest));
        }
    }
    return pItem;
}

vss::CVssPtr<vss::IVSSItem> LookupItemByDate(const SVssDatabases& dbs, const std::string& strPath,
                                             bool bIncludeDeleted, platform::AutomationDate date) {
    vss::CVssPtr<vss::IVSSItem> pItem = ExactItem(dbs, strPath, bIncludeDeleted);
    if (!pItem) {
        return nullptr;
    }
    // The newer interface takes the date itself, with no loss to whole seconds.
    if (dbs.bNewerInterface) {
        return VersionOf(pItem.Get(), vss::CVssVariant::FromDate(date));
    }
    // A component without the newer interface takes dates only as text. A
    // date with no text form must not turn into the empty selector, which
    // would give the current version.
    const std::string strDate = platform::DateToText(date);
    if (strDate.empty()) {
        throw CVssException(vss::kVssErrVersionNotFound, vss::VssErrorText(vss::kVssErrVersionNotFound));
    }
    return VersionOf(pItem.Get(), vss::CVssVariant::FromText(strDate));
}

int32_t LatestRealVersionNumber(const SVssDatabases& dbs, vss::IVSSItem* pItem) {
    // When the newer member gives nullopt for this item, the code falls through to the history
    // walk.
    if (dbs.UseNewerMembers()) {
        if (const std::optional<int32_t> nLatest = LatestFromNewerMember(dbs, pItem)) {
            return *nLatest;
        }
    }
    return LatestFromHistory(pItem);
}

std::string PhysicalNameOf(vss::IVSSItem* pItem) noexcept {
    try {
        vss::CVssPtr<vss::IVssPhysicalName> pPhysical = vss::QueryVss<vss::IVssPhysicalName>(pItem);
        std::string strName;
        if (!pPhysical || vss::Failed(pPhysical->get_PhysicalName(&strName)) ||
            strName.size() != kPhysicalNameLength) {
            return {};
        }
        // Lower case is folded to capitals before the check, so "abcdefgh" gives "ABCDEFGH"; a
        // digit or NUL anywhere rejects the whole name.
        for (char& c : strName) {
            if (c >= 'a' && c <= 'z') {
                c = static_cast<char>(c - 'a' + 'A');
            }
            if (c < 'A' || c > 'Z') {
                return {};
            }
        }
        return strName;
    } catch (...) {
        return {};
    }
}

}  // namespace tlvv
