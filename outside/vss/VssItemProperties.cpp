// CVssItem: identity and plain properties.

#include "outside/vss/ItemViews.h"
#include "outside/vss/StoreUsers.h"
#include "outside/vss/VssItem.h"

namespace tlvv::vss {

CVssPtr<IVSSItem> CVssItem::Make(const VssSessionPtr& pSession, const SItemRef& ref) {
    return MakeVssObject<CVssItem>(pSession, ref);
}

// The dynamic_cast accepts only CVssItem, so an item object from any other implementation is
// refused. An item from another session is still accepted when both sessions use the same store
// path.
SItemRef CVssItem::RefOf(const VssSessionPtr& pSession, IVSSItem* pItem) {
    auto* pOurs = dynamic_cast<CVssItem*>(pItem);
    if (pOurs == nullptr) {
        throw CVssError::WithText(E_INVALIDARG, "The item given is not an item of this database");
    }
    // The session pointers are compared first, so the store paths are only read when the sessions
    // differ.
    if (pOurs->m_pSession != pSession &&
        pOurs->m_pSession->Store().Folder().StorePath() != pSession->Store().Folder().StorePath()) {
        throw CVssError::WithText(E_INVALIDARG, "The item given belongs to another database");
    }
    return pOurs->m_ref;
}

// IVSSItem::kIidBase maps to the same IVSSItem pointer as the current IID. IVSSItemNewer is
// offered only while the session reports Newer(), so a query for it fails on an older database
// object.
void* CVssItem::FindInterface(VssIid iid) {
    if (SameIid(iid, IVssUnknown::kIid) || SameIid(iid, IVSSItem::kIid) || SameIid(iid, IVSSItem::kIidBase)) {
        return static_cast<IVSSItem*>(this);
    }
    if (SameIid(iid, IVSSItemNewer::kIid) && m_pSession->Newer()) {
        return static_cast<IVSSItemNewer*>(this);
    }
    if (SameIid(iid, IVssPhysicalName::kIid)) {
        return static_cast<IVssPhysicalName*>(this);
    }
    return nullptr;
}

namespace {

// Resolves inside one read snapshot and checks the read right.
SResolvedItem ReadItem(CVssSession& session, const SItemRef& ref) {
    // Every read property goes through here, so a caller without read rights on the item's project
    // gets an error even for its name or type. The rights are checked against the resolved project
    // id.
    SResolvedItem resolved = Resolve(session, ref);
    session.Require(resolved.nProjectId, kVssRightRead);
    return resolved;
}

}  // namespace

HRESULT CVssItem::get_Spec(std::string* pSpec) {
    return VssInvoke([&] {
        RequireOut(pSpec);
        pSpec->clear();
        // The read transaction lasts until the lambda ends, so resolving the item and reading its
        // field come from one snapshot.
        CReadTransaction snapshot(m_pSession->Db());
        *pSpec = ReadItem(*m_pSession, m_ref).strSpec;
    });
}

HRESULT CVssItem::get_Binary(VssBool* pbBinary) {
    return VssInvoke([&] {
        RequireOut(pbBinary);
        *pbBinary = kVssFalse;
        CReadTransaction snapshot(m_pSession->Db());
        // Only files can be binary. A project always reports false, whatever its row holds.
        const SResolvedItem resolved = ReadItem(*m_pSession, m_ref);
        *pbBinary = ToVssBool(resolved.IsFile() && resolved.item.bBinary);
    });
}

HRESULT CVssItem::get_Deleted(VssBool* pbDeleted) {
    return VssInvoke([&] {
        RequireOut(pbDeleted);
        *pbDeleted = kVssFalse;
        CReadTransaction snapshot(m_pSession->Db());
        // The deleted flag lives on the link. An item resolved without a link, such as the root,
        // reports false.
        const SResolvedItem resolved = ReadItem(*m_pSession, m_ref);
        *pbDeleted = ToVssBool(resolved.link && resolved.link->bDeleted);
    });
}

HRESULT CVssItem::get_Type(int32_t* piType) {
    return VssInvoke([&] {
        RequireOut(piType);
        *piType = 0;
        CReadTransaction snapshot(m_pSession->Db());
        *piType = ReadItem(*m_pSession, m_ref).item.nType;
    });
}

HRESULT CVssItem::get_LocalSpec(std::string* pLocal) {
    return VssInvoke([&] {
        RequireOut(pLocal);
        pLocal->clear();
        CReadTransaction snapshot(m_pSession->Db());
        const SResolvedItem resolved = ReadItem(*m_pSession, m_ref);
        // The working folder is stored per user and project. For a file, the item's name is joined
        // onto its project's folder. When no folder is set, the result is empty, even for a file.
        const std::string strFolder = WorkingFolder(m_pSession->Db(), m_pSession->RootId(),
                                                    m_pSession->User().nId, resolved.nProjectId);
        *pLocal = resolved.IsFile() && !strFolder.empty() ? JoinLocal(strFolder, resolved.link->strName)
                                                          : strFolder;
    });
}

HRESULT CVssItem::put_LocalSpec(const std::string& Local) {
    return VssInvoke([&] {
        // Unlike the getters, this runs inside Store().Change, so the resolve, the rights check
        // and the write happen in one change. Files are refused with kVssErrNotSupported. The
        // folder is keyed by user and item id.
        m_pSession->Store().Change([&] {
            const SResolvedItem resolved = ReadItem(*m_pSession, m_ref);
            if (resolved.IsFile()) {
                throw CVssError(kVssErrNotSupported, resolved.strSpec);
            }
            SetWorkingFolder(m_pSession->Db(), m_pSession->User().nId, resolved.item.nId, Local);
        });
    });
}

HRESULT CVssItem::get_Name(std::string* pName) {
    return VssInvoke([&] {
        RequireOut(pName);
        pName->clear();
        CReadTransaction snapshot(m_pSession->Db());
        const SResolvedItem resolved = ReadItem(*m_pSession, m_ref);
        *pName = resolved.link ? resolved.link->strName : std::string();
    });
}

HRESULT CVssItem::get_Parent(IVSSItem** ppIParent) {
    return VssInvoke([&] {
        RequireOut(ppIParent);
        *ppIParent = nullptr;
        CReadTransaction snapshot(m_pSession->Db());
        const SResolvedItem resolved = ReadItem(*m_pSession, m_ref);
        // The root has no parent. The call succeeds and leaves *ppIParent null.
        if (resolved.IsRoot()) {
            return;
        }
        SItemRef parent;
        // When the parent is the root, parent stays a default SItemRef and is handed out as is.
        // Otherwise the parent project's own link has to be found.
        if (resolved.link->nParentId != m_pSession->RootId()) {
            const std::optional<SLinkRow> link = ProjectLink(m_pSession->Db(), resolved.link->nParentId);
            // A parent project with no link cannot be reached from the root, so this is reported
            // as damage rather than as a missing item.
            if (!link) {
                throw CVssError(kVssErrDatabaseDamaged, "a project is not connected to the root");
            }
            parent.nLinkId = link->nId;
        }
        HandOut(Make(m_pSession, parent), ppIParent);
    });
}

HRESULT CVssItem::get_VersionNumber(int32_t* piVersion) {
    return VssInvoke([&] {
        RequireOut(piVersion);
        *piVersion = 0;
        CReadTransaction snapshot(m_pSession->Db());
        // EffectiveVersion receives both the reference and the resolved row, so an item viewed as
        // of a version reports that version and not the latest.
        const SResolvedItem resolved = ReadItem(*m_pSession, m_ref);
        *piVersion = EffectiveVersion(*m_pSession, m_ref, resolved);
    });
}

HRESULT CVssItem::get_PhysicalName(std::string* pName) {
    return VssInvoke([&] {
        RequireOut(pName);
        pName->clear();
        // This is the item's name in the physical store, as opposed to its display name. The tests
        // use it to locate a project's file on disk.
        CReadTransaction snapshot(m_pSession->Db());
        *pName = ReadItem(*m_pSession, m_ref).item.strPhysName;
    });
}

}  // namespace tlvv::vss
