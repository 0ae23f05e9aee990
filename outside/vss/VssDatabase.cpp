/*
 * Implements the database object that the factory at the end hands out. The object is closed while
 * m_pSession is null, and every member except Open reaches the session through Session(), which
 * throws kVssErrDatabaseNotOpen in that state. Open builds the store, checks the login and only
 * then installs a new session. Items and users it hands out receive a copy of the shared session
 * pointer, so they keep working after Close or a later Open. The current project is a path string
 * kept beside the session and reset to "$/" by each Open.
 */
#include "outside/vss/VssDatabase.h"

#include "outside/vss/ItemRef.h"
#include "outside/vss/VssItem.h"
#include "outside/vss/VssObject.h"
#include "outside/vss/VssUser.h"

namespace tlvv::vss {

namespace {

class CVssDatabase final : public CVssObject<IVSSDatabaseNewer> {
public:
    explicit CVssDatabase(bool bNewer) : m_bNewer(bNewer) {}

    HRESULT Open(const std::string& SrcSafeIni, const std::string& Username,
                 const std::string& Password) override {
        return VssInvoke([&] {
            // The old session is dropped first, so if the store or the login check throws, the
            // object is left closed rather than still open on the previous database.
            m_pSession.reset();
            m_strCurrentProject = "$/";
            auto pStore = std::make_unique<CStore>(SrcSafeIni);
            SUserRow user = CheckLogin(pStore->Db(), Username, Password);
            // The session is built only after CheckLogin returns, so a wrong user or password
            // never leaves a half-open object.
            m_pSession = std::make_shared<CVssSession>(std::move(pStore), std::move(user), m_bNewer);
        });
    }

    HRESULT Close() override {
        // Only this object's reference goes away; objects already handed out hold their own copy
        // of the session pointer.
        return VssInvoke([&] { m_pSession.reset(); });
    }

    HRESULT get_SrcSafeIni(std::string* pSrcSafeIni) override {
        return VssInvoke([&] {
            RequireOut(pSrcSafeIni);
            pSrcSafeIni->clear();
            // Callers ask this to learn whether their session can go on.
            CVssSession& session = Session();
            session.RequireUsable();
            *pSrcSafeIni = session.IniPath();
        });
    }

    HRESULT get_DatabaseName(std::string* pDatabaseName) override {
        return VssInvoke([&] {
            RequireOut(pDatabaseName);
            // The output is cleared before Session() is called, so a closed database fails with an
            // empty string, as the out-parameter convention needs.
            pDatabaseName->clear();
            *pDatabaseName = Session().Store().Settings().strDatabaseName;
        });
    }

    HRESULT get_UserName(std::string* pUsername) override {
        return VssInvoke([&] {
            RequireOut(pUsername);
            pUsername->clear();
            CVssSession& session = Session();
            // The user row is read again by id so a rename made after login is reported; if no row
            // is found, the name captured at login is used.
            std::optional<SUserRow> user = FindUserById(session.Db(), session.User().nId);
            *pUsername = user ? user->strName : session.User().strName;
        });
    }

    HRESULT get_CurrentProject(std::string* pPrj) override {
        return VssInvoke([&] {
            RequireOut(pPrj);
            pPrj->clear();
            // Called only for its not-open check: the stored project path survives Close, but is
            // not reported while closed.
            Session();
            *pPrj = m_strCurrentProject;
        });
    }

    HRESULT put_CurrentProject(const std::string& Prj) override {
        return VssInvoke([&] {
            CVssSession& session = Session();
            CReadTransaction snapshot(session.Db());
            // Deleted items are not accepted here, and the stored value is the resolved spec
            // rather than the caller's text; a failing check leaves the previous project in place.
            const SResolvedItem project = Resolve(session, LookupPath(session, Prj, false));
            RequireProject(project);
            m_strCurrentProject = project.strSpec;
        });
    }

    HRESULT get_VSSItem(const std::string& Spec, VssBool Deleted, IVSSItem** ppIVSSItem) override {
        return VssInvoke([&] {
            RequireOut(ppIVSSItem);
            *ppIVSSItem = nullptr;
            CVssSession& session = Session();
            SItemRef ref;
            {
                CReadTransaction snapshot(session.Db());
                ref = LookupPath(session, Spec, Deleted != 0);
                session.Require(Resolve(session, ref).nProjectId, kVssRightRead);
            }
            HandOut(CVssItem::Make(m_pSession, ref), ppIVSSItem);
        });
    }

    HRESULT AddUser(const std::string& User, const std::string& Password, VssBool ReadOnly,
                    IVSSUser** ppIUser) override {
        return VssInvoke([&] {
            RequireOut(ppIUser);
            *ppIUser = nullptr;
            CVssSession& session = Session();
            // The administrator check runs inside the change; a read-only user gets only the read
            // right, any other user gets all rights.
            const SUserRow added = session.Store().Change([&] {
                session.RequireAdmin();
                return InsertUser(session.Db(), User, Password,
                                  ReadOnly != 0 ? kVssRightRead : kVssRightsAll);
            });
            HandOut(MakeVssObject<CVssUser>(m_pSession, added.nId), ppIUser);
        });
    }

    HRESULT get_User(const std::string& Name, IVSSUser** ppIUser) override {
        return VssInvoke([&] {
            RequireOut(ppIUser);
            *ppIUser = nullptr;
            std::optional<SUserRow> user = FindUser(Session().Db(), Name);
            if (!user) {
                throw CVssError(kVssErrUserNotFound, Name);
            }
            HandOut(MakeVssObject<CVssUser>(m_pSession, user->nId), ppIUser);
        });
    }

protected:
    // Both IVSSDatabase identifiers give the same pointer; IVSSDatabaseNewer is offered only when
    // the object was created with the newer interface.
    void* FindInterface(VssIid iid) override {
        if (SameIid(iid, IVssUnknown::kIid) || SameIid(iid, IVSSDatabase::kIid) ||
            SameIid(iid, IVSSDatabase::kIidBase)) {
            return static_cast<IVSSDatabase*>(this);
        }
        if (m_bNewer && SameIid(iid, IVSSDatabaseNewer::kIid)) {
            return static_cast<IVSSDatabaseNewer*>(this);
        }
        return nullptr;
    }

private:
    CVssSession& Session() {
        if (!m_pSession) {
            throw CVssError(kVssErrDatabaseNotOpen, {});
        }
        return *m_pSession;
    }

    bool m_bNewer;
    VssSessionPtr m_pSession;
    std::string m_strCurrentProject = "$/";
};

}  // namespace

HRESULT CreateVssDatabaseObject(bool bNewerInterface, IVssUnknown** ppObject) {
    return VssInvoke([&] {
        RequireOut(ppObject);
        *ppObject = nullptr;
        HandOut(MakeVssObject<CVssDatabase>(bNewerInterface), ppObject);
    });
}

CVssPtr<IVSSDatabase> CreateVssDatabase(bool bNewerInterface) {
    CVssPtr<IVssUnknown> pUnknown;
    // On failure the description stays in the thread's error information and an empty pointer is
    // returned.
    if (CreateVssDatabaseObject(bNewerInterface, pUnknown.Out()) < 0) {
        return nullptr;
    }
    return QueryVss<IVSSDatabase>(pUnknown.Get());
}

}  // namespace tlvv::vss
