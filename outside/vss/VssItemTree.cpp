// CVssItem: members that reshape the tree or link items across it.

#include "outside/vss/OpsHistory.h"
#include "outside/vss/OpsShare.h"
#include "outside/vss/OpsTree.h"
#include "outside/vss/VssCollections.h"
#include "outside/vss/VssItem.h"

namespace tlvv::vss {

// Any nonzero VssBool counts as true, not only kVssTrue.
HRESULT CVssItem::put_Binary(VssBool bBinary) {
    return VssInvoke([&] { SetBinary(*m_pSession, m_ref, bBinary != 0); });
}

// Setting true deletes the item and setting false recovers it. Both go through SetDeleted.
HRESULT CVssItem::put_Deleted(VssBool bDeleted) {
    return VssInvoke([&] { SetDeleted(*m_pSession, m_ref, bDeleted != 0); });
}

HRESULT CVssItem::put_Name(const std::string& Name) {
    return VssInvoke([&] { RenameItem(*m_pSession, m_ref, Name); });
}

// Each entry pairs a child's reference with its name as read while listing, so the collection
// keeps that name even if the item is renamed later.
HRESULT CVssItem::get_Items(VssBool IncludeDeleted, IVSSItems** ppIItems) {
    return VssInvoke([&] {
        RequireOut(ppIItems);
        *ppIItems = nullptr;
        std::vector<CVssItems::SEntry> vecEntries;
        for (const SChildView& child : ItemsOf(*m_pSession, m_ref, IncludeDeleted != 0)) {
            vecEntries.push_back({child.ref, child.link.strName});
        }
        HandOut(MakeVssObject<CVssItems>(m_pSession, std::move(vecEntries)), ppIItems);
    });
}

HRESULT CVssItem::Add(const std::string& Local, const std::string& Comment, int32_t iFlags,
                      IVSSItem** ppIItem) {
    return VssInvoke([&] {
        RequireOut(ppIItem);
        *ppIItem = nullptr;
        // AddFile returns the reference of the new file, and Make wraps it as the result.
        HandOut(Make(m_pSession, AddFile(*m_pSession, m_ref, Local, Comment, iFlags)), ppIItem);
    });
}

HRESULT CVssItem::NewSubproject(const std::string& Name, const std::string& Comment, IVSSItem** ppIItem) {
    return VssInvoke([&] {
        RequireOut(ppIItem);
        *ppIItem = nullptr;
        // The namespace qualification is required, because the member NewSubproject would
        // otherwise hide the free function of the same name.
        HandOut(Make(m_pSession, tlvv::vss::NewSubproject(*m_pSession, m_ref, Name, Comment)), ppIItem);
    });
}

// RefOf throws for an item of another implementation or another database before ShareItem runs, so
// such a call changes nothing.
HRESULT CVssItem::Share(IVSSItem* pIItem, const std::string& Comment, int32_t iFlags) {
    return VssInvoke([&] { ShareItem(*m_pSession, m_ref, RefOf(m_pSession, pIItem), Comment, iFlags); });
}

HRESULT CVssItem::Destroy() {
    return VssInvoke([&] { DestroyItem(*m_pSession, m_ref); });
}

HRESULT CVssItem::Move(IVSSItem* pINewParent) {
    // The new parent is checked by RefOf the same way as in Share. Moving a project into itself is
    // refused with kVssErrIntoItself.
    return VssInvoke([&] { MoveItem(*m_pSession, m_ref, RefOf(m_pSession, pINewParent)); });
}

HRESULT CVssItem::Label(const std::string& Label, const std::string& Comment) {
    return VssInvoke([&] { LabelItem(*m_pSession, m_ref, Label, Comment); });
}

HRESULT CVssItem::get_Links(IVSSItems** ppIItems) {
    return VssInvoke([&] {
        RequireOut(ppIItems);
        *ppIItems = nullptr;
        std::vector<CVssItems::SEntry> vecEntries;
        for (const SItemRef& ref : LinksOf(*m_pSession, m_ref)) {
            // Links carry no name, so each entry gets an empty one.
            vecEntries.push_back({ref, {}});
        }
        HandOut(MakeVssObject<CVssItems>(m_pSession, std::move(vecEntries)), ppIItems);
    });
}

// iFlags is accepted but never passed on. BranchItem returns the reference of the branched item.
HRESULT CVssItem::Branch(const std::string& Comment, int32_t /*iFlags*/, IVSSItem** ppIItem) {
    return VssInvoke([&] {
        RequireOut(ppIItem);
        *ppIItem = nullptr;
        HandOut(Make(m_pSession, BranchItem(*m_pSession, m_ref, Comment)), ppIItem);
    });
}

}  // namespace tlvv::vss
