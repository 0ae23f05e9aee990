// CVssItem: the item object — a file or project reached through a path, a
// collection or a history entry, possibly viewed as of a version. Offers
// IVSSItem, IVssPhysicalName and, through a database object with the newer
// interface, IVSSItemNewer. The members live in VssItemProperties.cpp,
// VssItemFiles.cpp, VssItemTree.cpp and VssItemHistory.cpp.
#pragma once

#include "outside/vss/ItemRef.h"
#include "outside/vss/VssObject.h"

namespace tlvv::vss {

class CVssItem final : public CVssObject<IVSSItemNewer, IVssPhysicalName> {
public:
    CVssItem(VssSessionPtr pSession, const SItemRef& ref) : m_pSession(std::move(pSession)), m_ref(ref) {}

    static CVssPtr<IVSSItem> Make(const VssSessionPtr& pSession, const SItemRef& ref);
    // The reference behind an item object of this database, or throws
    // (an object from elsewhere, or of another database).
    static SItemRef RefOf(const VssSessionPtr& pSession, IVSSItem* pItem);

    HRESULT get_Spec(std::string* pSpec) override;
    HRESULT get_Binary(VssBool* pbBinary) override;
    HRESULT put_Binary(VssBool bBinary) override;
    HRESULT get_Deleted(VssBool* pbDeleted) override;
    HRESULT put_Deleted(VssBool bDeleted) override;
    HRESULT get_Type(int32_t* piType) override;
    HRESULT get_LocalSpec(std::string* pLocal) override;
    HRESULT put_LocalSpec(const std::string& Local) override;
    HRESULT get_Name(std::string* pName) override;
    HRESULT put_Name(const std::string& Name) override;
    HRESULT get_Parent(IVSSItem** ppIParent) override;
    HRESULT get_VersionNumber(int32_t* piVersion) override;
    HRESULT get_Items(VssBool IncludeDeleted, IVSSItems** ppIItems) override;
    HRESULT Get(std::string* Local, int32_t iFlags) override;
    HRESULT Checkout(const std::string& Comment, const std::string& Local, int32_t iFlags) override;
    HRESULT Checkin(const std::string& Comment, const std::string& Local, int32_t iFlags) override;
    HRESULT UndoCheckout(const std::string& Local, int32_t iFlags) override;
    HRESULT get_IsCheckedOut(int32_t* piStatus) override;
    HRESULT get_Checkouts(IVSSCheckouts** ppICheckouts) override;
    HRESULT get_IsDifferent(const std::string& Local, VssBool* pbDifferent) override;
    HRESULT Add(const std::string& Local, const std::string& Comment, int32_t iFlags,
                IVSSItem** ppIItem) override;
    HRESULT NewSubproject(const std::string& Name, const std::string& Comment, IVSSItem** ppIItem) override;
    HRESULT Share(IVSSItem* pIItem, const std::string& Comment, int32_t iFlags) override;
    HRESULT Destroy() override;
    HRESULT Move(IVSSItem* pINewParent) override;
    HRESULT Label(const std::string& Label, const std::string& Comment) override;
    HRESULT get_Versions(int32_t iFlags, IVSSVersions** ppIVersions) override;
    HRESULT get_Version(const CVssVariant& Version, IVSSItem** ppIItem) override;
    HRESULT get_Links(IVSSItems** ppIItems) override;
    HRESULT Branch(const std::string& Comment, int32_t iFlags, IVSSItem** ppIItem) override;
    HRESULT get_LatestVersion(IVSSVersion** ppIVersion) override;
    HRESULT get_PhysicalName(std::string* pName) override;

protected:
    void* FindInterface(VssIid iid) override;

private:
    VssSessionPtr m_pSession;
    SItemRef m_ref;
};

}  // namespace tlvv::vss
