// The source-control object model: abstract interfaces in the shape of the
// automation interfaces that the server drives (database, item, items,
// version, versions, check-out, check-outs, user), with the same member names,
// argument meanings and order of members.
//
// Conventions, as in automation:
// - Every member returns a result code (VssTypes.h, VssErrors.h) and gives its
//   results through out-parameters. A failing member leaves its description in
//   the calling thread's error information (VssErrorInfo.h) and sets its
//   out-parameters to empty values.
// - Objects are reference counted. A member that hands out an object hands out
//   one reference that the caller owns (hold it in a CVssPtr). An object keeps
//   what it needs alive (an item keeps its database's connection), so objects
//   may be released in any order.
// - Texts are 8-bit strings; booleans are VssBool (-1 true, 0 false).
// - The objects of one database object are used by one thread at a time; many
//   database objects, on many threads or in many processes, may use one
//   database at once.
//
// The "Newer" interfaces are offered only by objects made through a database
// object created with the newer interface (CreateVssDatabaseObject).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "outside/vss/VssPtr.h"
#include "outside/vss/VssTypes.h"
#include "outside/vss/VssVariant.h"
#include "platform/AutomationDate.h"

namespace tlvv::vss {

// Interface identifiers compare without regard to letter case.
using VssIid = std::string_view;
bool SameIid(VssIid a, VssIid b);

struct IVssUnknown {
    static constexpr VssIid kIid = "{00000000-0000-0000-C000-000000000046}";
    // Stores a new reference to the asked interface, or null and
    // E_NOINTERFACE when the object does not offer it.
    virtual HRESULT QueryInterface(VssIid iid, void** ppvObject) = 0;
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;

protected:
    ~IVssUnknown() = default;
};

struct IVSSItem;
struct IVSSItems;
struct IVSSVersion;
struct IVSSVersions;
struct IVSSCheckout;
struct IVSSCheckouts;
struct IVSSUser;

struct IVSSDatabase : IVssUnknown {
    static constexpr VssIid kIid = "{2A0DE0E2-2E9F-11D0-9236-00AA00A1EB95}";
    static constexpr VssIid kIidBase = "{783CD4E2-9D54-11CF-B8EE-00608CC9A71F}";
    // Opens the database whose srcsafe.ini is SrcSafeIni as user Username.
    // An unknown user fails with kVssErrUserNotFound, a wrong password with
    // kVssErrInvalidPassword. Opening again closes what was open.
    virtual HRESULT Open(const std::string& SrcSafeIni, const std::string& Username,
                         const std::string& Password) = 0;
    virtual HRESULT get_SrcSafeIni(std::string* pSrcSafeIni) = 0;
    virtual HRESULT get_DatabaseName(std::string* pDatabaseName) = 0;
    virtual HRESULT get_UserName(std::string* pUsername) = 0;
    virtual HRESULT get_CurrentProject(std::string* pPrj) = 0;
    virtual HRESULT put_CurrentProject(const std::string& Prj) = 0;
    // The item at a path "$/..."; with Deleted true a deleted item is found too.
    virtual HRESULT get_VSSItem(const std::string& Spec, VssBool Deleted, IVSSItem** ppIVSSItem) = 0;
    virtual HRESULT AddUser(const std::string& User, const std::string& Password, VssBool ReadOnly,
                            IVSSUser** ppIUser) = 0;
    virtual HRESULT get_User(const std::string& Name, IVSSUser** ppIUser) = 0;

protected:
    ~IVSSDatabase() = default;
};

struct IVSSDatabaseNewer : IVSSDatabase {
    static constexpr VssIid kIid = "{2A0DE0EE-2E9F-11D0-9236-00AA00A1EB95}";
    // Closes the database; the object may be opened again.
    virtual HRESULT Close() = 0;

protected:
    ~IVSSDatabaseNewer() = default;
};

struct IVSSItem : IVssUnknown {
    static constexpr VssIid kIid = "{2A0DE0E7-2E9F-11D0-9236-00AA00A1EB95}";
    static constexpr VssIid kIidBase = "{783CD4E1-9D54-11CF-B8EE-00608CC9A71F}";
    virtual HRESULT get_Spec(std::string* pSpec) = 0;
    virtual HRESULT get_Binary(VssBool* pbBinary) = 0;
    virtual HRESULT put_Binary(VssBool bBinary) = 0;
    virtual HRESULT get_Deleted(VssBool* pbDeleted) = 0;
    virtual HRESULT put_Deleted(VssBool bDeleted) = 0;
    virtual HRESULT get_Type(int32_t* piType) = 0;
    // The calling user's working folder (projects) or local path (files).
    virtual HRESULT get_LocalSpec(std::string* pLocal) = 0;
    virtual HRESULT put_LocalSpec(const std::string& Local) = 0;
    virtual HRESULT get_Name(std::string* pName) = 0;
    virtual HRESULT put_Name(const std::string& Name) = 0;
    // Null for the root project.
    virtual HRESULT get_Parent(IVSSItem** ppIParent) = 0;
    virtual HRESULT get_VersionNumber(int32_t* piVersion) = 0;
    virtual HRESULT get_Items(VssBool IncludeDeleted, IVSSItems** ppIItems) = 0;
    // Writes the file (or the project's files into a folder) to *Local, or
    // to the working folder when *Local is empty; *Local receives the path used.
    virtual HRESULT Get(std::string* Local, int32_t iFlags) = 0;
    virtual HRESULT Checkout(const std::string& Comment, const std::string& Local, int32_t iFlags) = 0;
    virtual HRESULT Checkin(const std::string& Comment, const std::string& Local, int32_t iFlags) = 0;
    virtual HRESULT UndoCheckout(const std::string& Local, int32_t iFlags) = 0;
    virtual HRESULT get_IsCheckedOut(int32_t* piStatus) = 0;
    virtual HRESULT get_Checkouts(IVSSCheckouts** ppICheckouts) = 0;
    virtual HRESULT get_IsDifferent(const std::string& Local, VssBool* pbDifferent) = 0;
    virtual HRESULT Add(const std::string& Local, const std::string& Comment, int32_t iFlags,
                        IVSSItem** ppIItem) = 0;
    virtual HRESULT NewSubproject(const std::string& Name, const std::string& Comment,
                                  IVSSItem** ppIItem) = 0;
    // Shares pIItem into this project. An item obtained through Version(n)
    // that this project already holds is pinned at n (n 0: unpinned).
    virtual HRESULT Share(IVSSItem* pIItem, const std::string& Comment, int32_t iFlags) = 0;
    virtual HRESULT Destroy() = 0;
    virtual HRESULT Move(IVSSItem* pINewParent) = 0;
    virtual HRESULT Label(const std::string& Label, const std::string& Comment) = 0;
    virtual HRESULT get_Versions(int32_t iFlags, IVSSVersions** ppIVersions) = 0;
    // The item as of a version: a number, a date, or a label or number text;
    // an empty selector or 0 gives the current version.
    virtual HRESULT get_Version(const CVssVariant& Version, IVSSItem** ppIItem) = 0;
    // Every project occurrence of this file (its shares).
    virtual HRESULT get_Links(IVSSItems** ppIItems) = 0;
    virtual HRESULT Branch(const std::string& Comment, int32_t iFlags, IVSSItem** ppIItem) = 0;

protected:
    ~IVSSItem() = default;
};

struct IVSSItemNewer : IVSSItem {
    static constexpr VssIid kIid = "{2A0DE0EA-2E9F-11D0-9236-00AA00A1EB95}";
    // The newest history entry of the item that is not a label entry.
    virtual HRESULT get_LatestVersion(IVSSVersion** ppIVersion) = 0;

protected:
    ~IVSSItemNewer() = default;
};

// Offered by every item: the item's physical name, eight capital letters,
// fixed for the item's life (a branch makes a new item with a new name).
struct IVssPhysicalName : IVssUnknown {
    static constexpr VssIid kIid = "{604B2FF6-4FF0-4DB2-AC1F-5F9D38111AC0}";
    virtual HRESULT get_PhysicalName(std::string* pName) = 0;

protected:
    ~IVssPhysicalName() = default;
};

struct IVSSItems : IVssUnknown {
    static constexpr VssIid kIid = "{783CD4E5-9D54-11CF-B8EE-00608CC9A71F}";
    virtual HRESULT get_Count(int32_t* piCount) = 0;
    // By 1-based position or by name (without regard to letter case).
    virtual HRESULT get_Item(const CVssVariant& sItem, IVSSItem** ppIItem) = 0;

protected:
    ~IVSSItems() = default;
};

struct IVSSVersion : IVssUnknown {
    static constexpr VssIid kIid = "{2A0DE0E9-2E9F-11D0-9236-00AA00A1EB95}";
    static constexpr VssIid kIidBase = "{783CD4E8-9D54-11CF-B8EE-00608CC9A71F}";
    virtual HRESULT get_Username(std::string* pUsername) = 0;
    virtual HRESULT get_VersionNumber(int32_t* piVersion) = 0;
    // "Created", "Checked in $/...", "Added name", "Labeled", ...: label
    // entries, and only they, begin with "Label".
    virtual HRESULT get_Action(std::string* pAction) = 0;
    virtual HRESULT get_Date(platform::AutomationDate* pDate) = 0;
    virtual HRESULT get_Comment(std::string* pComment) = 0;
    virtual HRESULT get_Label(std::string* pLabel) = 0;
    // The item the entry belongs to, as of this version.
    virtual HRESULT get_VSSItem(IVSSItem** ppIItem) = 0;
    virtual HRESULT get_LabelComment(std::string* pComment) = 0;

protected:
    ~IVSSVersion() = default;
};

// Walks a history, newest entry first.
struct IVssEnumVersions : IVssUnknown {
    static constexpr VssIid kIid = "{00020404-0000-0000-C000-000000000046}";
    // The next entry, or S_FALSE and null at the end.
    virtual HRESULT Next(IVSSVersion** ppIVersion) = 0;
    virtual HRESULT Skip(uint32_t nCount) = 0;
    virtual HRESULT Reset() = 0;

protected:
    ~IVssEnumVersions() = default;
};

struct IVSSVersions : IVssUnknown {
    static constexpr VssIid kIid = "{783CD4E7-9D54-11CF-B8EE-00608CC9A71F}";
    virtual HRESULT _NewEnum(IVssEnumVersions** ppIEnum) = 0;

protected:
    ~IVSSVersions() = default;
};

struct IVSSCheckout : IVssUnknown {
    static constexpr VssIid kIid = "{783CD4E6-9D54-11CF-B8EE-00608CC9A71F}";
    virtual HRESULT get_Username(std::string* pUsername) = 0;
    virtual HRESULT get_Date(platform::AutomationDate* pDate) = 0;
    virtual HRESULT get_LocalSpec(std::string* pLocal) = 0;
    virtual HRESULT get_Machine(std::string* pMachine) = 0;
    virtual HRESULT get_Project(std::string* pProject) = 0;
    virtual HRESULT get_Comment(std::string* pComment) = 0;
    virtual HRESULT get_VersionNumber(int32_t* piVersion) = 0;

protected:
    ~IVSSCheckout() = default;
};

// Rewrites the folder and the machine that a check-out record names; only
// the user who holds the check-out may.
struct IVSSCheckoutNewer : IVSSCheckout {
    static constexpr VssIid kIid = "{2A0DE0ED-2E9F-11D0-9236-00AA00A1EB95}";
    virtual HRESULT put_LocalSpec(const std::string& Local) = 0;
    virtual HRESULT put_Machine(const std::string& Machine) = 0;

protected:
    ~IVSSCheckoutNewer() = default;
};

struct IVSSCheckouts : IVssUnknown {
    static constexpr VssIid kIid = "{F072B742-900D-4A71-B65B-02DD73FCB5FD}";
    virtual HRESULT get_Count(int32_t* piCount) = 0;
    // By 1-based position or by user name.
    virtual HRESULT get_Item(const CVssVariant& sItem, IVSSCheckout** ppICheckout) = 0;

protected:
    ~IVSSCheckouts() = default;
};

struct IVSSUser : IVssUnknown {
    static constexpr VssIid kIid = "{2A0DE0E3-2E9F-11D0-9236-00AA00A1EB95}";
    // Removes the user from the database (administrator only).
    virtual HRESULT Delete() = 0;
    virtual HRESULT get_Name(std::string* pName) = 0;
    virtual HRESULT put_Name(const std::string& Name) = 0;
    // The user's own password, or any user's for the administrator.
    virtual HRESULT put_Password(const std::string& Password) = 0;
    // Read-only users have only the read right by default.
    virtual HRESULT get_ReadOnly(VssBool* pbReadOnly) = 0;
    virtual HRESULT put_ReadOnly(VssBool bReadOnly) = 0;
    // The rights (kVssRight*) the user has in a project: the ones assigned to
    // the project or its nearest ancestor with an assignment, else the user's
    // default rights.
    virtual HRESULT get_ProjectRights(const std::string& Project, int32_t* piRightsOut) = 0;
    virtual HRESULT put_ProjectRights(const std::string& Project, int32_t iRights) = 0;
    virtual HRESULT RemoveProjectRights(const std::string& Project) = 0;

protected:
    ~IVSSUser() = default;
};

// Asks pObject for interface T; an empty pointer when it does not offer it.
template <class T, class U>
CVssPtr<T> QueryVss(U* pObject) {
    void* pv = nullptr;
    if (pObject == nullptr || pObject->QueryInterface(T::kIid, &pv) < 0) {
        return nullptr;
    }
    return CVssPtr<T>::Attach(static_cast<T*>(pv));
}

}  // namespace tlvv::vss
