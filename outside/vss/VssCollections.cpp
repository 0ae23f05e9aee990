/*
 * Implements the collections over snapshot vectors: items of a project, versions with their
 * enumerator, and check-outs of a file. get_Item on items and check-outs accepts an Int32 or
 * UInt32 1-based position, or text compared without case (an entry's name or a row's user); any
 * other kind throws E_INVALIDARG. Errors are thrown as CVssError inside the VssInvoke lambdas. The
 * version list sits in one shared_ptr to const vector, so each enumerator from _NewEnum keeps its
 * own position over the same entries without copying them.
 */
#include "outside/vss/VssCollections.h"

#include <algorithm>

#include "outside/vss/TextHelpers.h"
#include "outside/vss/VssCheckout.h"
#include "outside/vss/VssItem.h"
#include "outside/vss/VssVersion.h"

namespace tlvv::vss {

namespace {

// A 1-based position (as a number) into a collection of nCount elements.
size_t PositionOf(const CVssVariant& index, size_t nCount) {
    // Number() gives an int64, so both integer kinds fit. With two elements, 1 maps to index 0,
    // and 0 or 3 throws.
    const int64_t nPosition = index.Number();
    // The check for values below 1 runs first, so a negative value is never cast to uint64 and
    // compared.
    if (nPosition < 1 || static_cast<uint64_t>(nPosition) > nCount) {
        throw CVssError::WithText(E_INVALIDARG, "No element at position " + std::to_string(nPosition));
    }
    return static_cast<size_t>(nPosition - 1);
}

// Only the two integer kinds count as positions; text goes to name lookup and every other kind is
// rejected.
bool IsPositionKind(const CVssVariant& index) {
    return index.Kind() == CVssVariant::EKind::Int32 || index.Kind() == CVssVariant::EKind::UInt32;
}

}  // namespace

void* CVssItems::FindInterface(VssIid iid) {
    return SameIid(iid, IVssUnknown::kIid) || SameIid(iid, IVSSItems::kIid) ? static_cast<IVSSItems*>(this)
                                                                            : nullptr;
}

HRESULT CVssItems::get_Count(int32_t* piCount) {
    return VssInvoke([&] {
        RequireOut(piCount);
        *piCount = static_cast<int32_t>(m_vecEntries.size());
    });
}

HRESULT CVssItems::get_Item(const CVssVariant& sItem, IVSSItem** ppIItem) {
    return VssInvoke([&] {
        RequireOut(ppIItem);
        *ppIItem = nullptr;
        if (IsPositionKind(sItem)) {
            HandOut(CVssItem::Make(m_pSession, m_vecEntries[PositionOf(sItem, m_vecEntries.size())].ref),
                    ppIItem);
            return;
        }
        if (sItem.Kind() == CVssVariant::EKind::Text) {
            for (const SEntry& entry : m_vecEntries) {
                // An entry with an empty name never matches, so it can only be reached by its
                // position.
                if (!entry.strName.empty() && EqualsNoCase(entry.strName, sItem.Text())) {
                    HandOut(CVssItem::Make(m_pSession, entry.ref), ppIItem);
                    return;
                }
            }
            // A missing name gives kVssErrItemNotFound, while a missing check-out holder below
            // gives E_INVALIDARG.
            throw CVssError(kVssErrItemNotFound, sItem.Text());
        }
        throw CVssError::WithText(E_INVALIDARG, "An element is chosen by its position or its name");
    });
}

CVssVersions::CVssVersions(VssSessionPtr pSession, std::vector<SHistoryEntry> vecEntries)
    : m_pSession(std::move(pSession)),
      m_pEntries(std::make_shared<const std::vector<SHistoryEntry>>(std::move(vecEntries))) {}

void* CVssVersions::FindInterface(VssIid iid) {
    return SameIid(iid, IVssUnknown::kIid) || SameIid(iid, IVSSVersions::kIid)
               ? static_cast<IVSSVersions*>(this)
               : nullptr;
}

HRESULT CVssVersions::_NewEnum(IVssEnumVersions** ppIEnum) {
    return VssInvoke([&] {
        RequireOut(ppIEnum);
        *ppIEnum = nullptr;
        HandOut(MakeVssObject<CVssEnumVersions>(m_pSession, m_pEntries), ppIEnum);
    });
}

void* CVssEnumVersions::FindInterface(VssIid iid) {
    return SameIid(iid, IVssUnknown::kIid) || SameIid(iid, IVssEnumVersions::kIid)
               ? static_cast<IVssEnumVersions*>(this)
               : nullptr;
}

HRESULT CVssEnumVersions::Next(IVSSVersion** ppIVersion) {
    return VssInvoke([&]() -> HRESULT {
        RequireOut(ppIVersion);
        *ppIVersion = nullptr;
        // Past the end, Next returns S_FALSE with a null out value, so callers loop while the
        // result is S_OK.
        if (m_nNext >= m_pEntries->size()) {
            return S_FALSE;
        }
        HandOut(MakeVssObject<CVssVersion>(m_pSession, (*m_pEntries)[m_nNext++]), ppIVersion);
        return S_OK;
    });
}

HRESULT CVssEnumVersions::Skip(uint32_t nCount) {
    return VssInvoke([&]() -> HRESULT {
        // Next and Skip both cap m_nNext at size(), so this subtraction never wraps. With 5
        // entries and position 3, Skip(4) moves to 5 and returns S_FALSE, while Skip(2) returns
        // S_OK.
        const size_t nLeft = m_pEntries->size() - m_nNext;
        m_nNext += std::min<size_t>(nLeft, nCount);
        return nCount <= nLeft ? S_OK : S_FALSE;
    });
}

HRESULT CVssEnumVersions::Reset() {
    return VssInvoke([&] { m_nNext = 0; });
}

void* CVssCheckouts::FindInterface(VssIid iid) {
    return SameIid(iid, IVssUnknown::kIid) || SameIid(iid, IVSSCheckouts::kIid)
               ? static_cast<IVSSCheckouts*>(this)
               : nullptr;
}

HRESULT CVssCheckouts::get_Count(int32_t* piCount) {
    return VssInvoke([&] {
        RequireOut(piCount);
        *piCount = static_cast<int32_t>(m_vecRows.size());
    });
}

HRESULT CVssCheckouts::get_Item(const CVssVariant& sItem, IVSSCheckout** ppICheckout) {
    return VssInvoke([&] {
        RequireOut(ppICheckout);
        *ppICheckout = nullptr;
        if (IsPositionKind(sItem)) {
            HandOut(MakeVssObject<CVssCheckout>(m_pSession, m_vecRows[PositionOf(sItem, m_vecRows.size())]),
                    ppICheckout);
            return;
        }
        if (sItem.Kind() == CVssVariant::EKind::Text) {
            for (const SCheckoutRow& row : m_vecRows) {
                // The first row whose user matches without case is handed out.
                if (EqualsNoCase(row.strUser, sItem.Text())) {
                    HandOut(MakeVssObject<CVssCheckout>(m_pSession, row), ppICheckout);
                    return;
                }
            }
            throw CVssError::WithText(E_INVALIDARG, "No check-out by \"" + sItem.Text() + "\"");
        }
        throw CVssError::WithText(E_INVALIDARG, "An element is chosen by its position or its holder");
    });
}

}  // namespace tlvv::vss
