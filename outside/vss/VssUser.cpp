/*
 * Implements the user object, which holds only the session and a user id and reads the user's row
 * afresh on each call, so once the user is removed its members fail with kVssErrUserNotFound.
 * Members that change data run inside the store's Change, check the caller's rights first and then
 * load the row. All members go through VssInvoke, so a thrown error becomes the result code and
 * the thread's error description.
 */
#include "outside/vss/VssUser.h"

#include "outside/vss/ItemRef.h"

namespace tlvv::vss {

void* CVssUser::FindInterface(VssIid iid) {
    // IVssUnknown and IVSSUser are answered with the same pointer.
    return SameIid(iid, IVssUnknown::kIid) || SameIid(iid, IVSSUser::kIid) ? static_cast<IVSSUser*>(this)
                                                                           : nullptr;
}

SUserRow CVssUser::Load() {
    std::optional<SUserRow> row = FindUserById(m_pSession->Db(), m_nUserId);
    if (!row) {
        throw CVssError(kVssErrUserNotFound, "");
    }
    return *row;
}

int64_t CVssUser::ProjectId(const std::string& strProject) {
    const SResolvedItem project = Resolve(*m_pSession, LookupPath(*m_pSession, strProject, false));
    // Throws when the spec names something other than a project, so rights are only ever read or
    // set on projects.
    RequireProject(project);
    return project.item.nId;
}

void CVssUser::RequireSelfOrAdmin() {
    // A user may act on their own row; acting on anyone else's needs the administrator.
    if (m_pSession->User().nId != m_nUserId) {
        m_pSession->RequireAdmin();
    }
}

HRESULT CVssUser::Delete() {
    return VssInvoke([&] {
        m_pSession->Store().Change([&] {
            m_pSession->RequireAdmin();
            // The administrator's own row cannot be removed.
            if (Load().IsAdmin()) {
                throw CVssError::WithText(kVssErrAccessDenied, "The administrator cannot be removed");
            }
            DeleteUser(m_pSession->Db(), m_nUserId);
        });
    });
}

HRESULT CVssUser::get_Name(std::string* pName) {
    return VssInvoke([&] {
        RequireOut(pName);
        pName->clear();
        *pName = Load().strName;
    });
}

HRESULT CVssUser::put_Name(const std::string& Name) {
    return VssInvoke([&] {
        m_pSession->Store().Change([&] {
            m_pSession->RequireAdmin();
            if (Load().IsAdmin()) {
                throw CVssError::WithText(kVssErrAccessDenied, "The administrator cannot be renamed");
            }
            SetUserName(m_pSession->Db(), m_nUserId, Name);
        });
    });
}

HRESULT CVssUser::put_Password(const std::string& Password) {
    return VssInvoke([&] {
        m_pSession->Store().Change([&] {
            RequireSelfOrAdmin();
            // Loaded only so that a removed user throws kVssErrUserNotFound before the password is
            // written.
            Load();
            SetUserPassword(m_pSession->Db(), m_nUserId, Password);
        });
    });
}

// A user is read-only when their default rights hold no bit beyond read: 1 gives true, 15 gives
// false, and 0 also gives true.
HRESULT CVssUser::get_ReadOnly(VssBool* pbReadOnly) {
    return VssInvoke([&] {
        RequireOut(pbReadOnly);
        *pbReadOnly = kVssFalse;
        *pbReadOnly = ToVssBool((Load().nDefaultRights & ~kVssRightRead) == 0);
    });
}

HRESULT CVssUser::put_ReadOnly(VssBool bReadOnly) {
    return VssInvoke([&] {
        m_pSession->Store().Change([&] {
            m_pSession->RequireAdmin();
            Load();
            // Any non-zero value means read-only and sets rights 1; clearing it grants all rights
            // (15).
            SetDefaultRights(m_pSession->Db(), m_nUserId, bReadOnly != 0 ? kVssRightRead : kVssRightsAll);
        });
    });
}

HRESULT CVssUser::get_ProjectRights(const std::string& Project, int32_t* piRightsOut) {
    return VssInvoke([&] {
        RequireOut(piRightsOut);
        *piRightsOut = 0;
        // The reads below run inside one read transaction that is held for the whole body.
        CReadTransaction snapshot(m_pSession->Db());
        RequireSelfOrAdmin();
        *piRightsOut = EffectiveRights(m_pSession->Db(), m_pSession->RootId(), Load(), ProjectId(Project));
    });
}

HRESULT CVssUser::put_ProjectRights(const std::string& Project, int32_t iRights) {
    return VssInvoke([&] {
        m_pSession->Store().Change([&] {
            m_pSession->RequireAdmin();
            Load();
            AssignRights(m_pSession->Db(), m_nUserId, ProjectId(Project), iRights);
        });
    });
}

HRESULT CVssUser::RemoveProjectRights(const std::string& Project) {
    return VssInvoke([&] {
        m_pSession->Store().Change([&] {
            m_pSession->RequireAdmin();
            Load();
            // The namespace is spelled out so that the free function is called rather than this
            // member of the same name.
            tlvv::vss::RemoveRights(m_pSession->Db(), m_nUserId, ProjectId(Project));
        });
    });
}

}  // namespace tlvv::vss
