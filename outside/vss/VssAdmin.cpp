/*
 * Administrative entry points that create a database folder and edit users and rights; each body
 * runs inside VssInvoke, whose HRESULT is returned. Creation makes the folders and writes
 * srcsafe.ini. It then builds the store in one write transaction with the root project, the Admin
 * user and the root's first history entry, and removes the created files on any failure. The other
 * functions open the store through AdminSession as the administrator and make their edits inside
 * Store().Change.
 */
#include "outside/vss/VssAdmin.h"

#include <sys/stat.h>

#include <cerrno>
#include <memory>

#include "outside/vss/ItemRef.h"
#include "outside/vss/LocalFile.h"
#include "outside/vss/StoreEdit.h"
#include "outside/vss/StoreHistory.h"
#include "outside/vss/StoreSchema.h"
#include "outside/vss/VssObject.h"
#include "platform/Paths.h"

namespace tlvv::vss {

namespace {

// Creates missing parents first, recursing on the directory part, and stops at an empty path or
// "/". An existing path that is not a directory throws. EEXIST from mkdir is tolerated, so a
// folder created between the stat and the mkdir is not an error.
void MakeFolders(const std::string& strPath) {
    if (strPath.empty() || strPath == "/") {
        return;
    }
    struct stat st {};
    if (::stat(strPath.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) {
            throw CVssError(kVssErrLocalFile, strPath);
        }
        return;
    }
    MakeFolders(platform::DirectoryPart(strPath));
    if (::mkdir(strPath.c_str(), 0755) != 0 && errno != EEXIST) {
        throw CVssError(kVssErrLocalFile, strPath);
    }
}

// A session as the administrator, for the lookups the functions need.
std::shared_ptr<CVssSession> AdminSession(const std::string& strIniPath) {
    auto pStore = std::make_unique<CStore>(strIniPath);
    // A store without an Admin row is reported as damaged rather than as an unknown user.
    std::optional<SUserRow> admin = FindUser(pStore->Db(), kAdminUserName);
    if (!admin) {
        throw CVssError(kVssErrDatabaseDamaged, "the administrator is missing");
    }
    return std::make_shared<CVssSession>(std::move(pStore), *admin, false);
}

SUserRow RequireUser(CVssSession& session, const std::string& strName) {
    std::optional<SUserRow> user = FindUser(session.Db(), strName);
    if (!user) {
        throw CVssError(kVssErrUserNotFound, strName);
    }
    return *user;
}

int64_t ProjectIdOf(CVssSession& session, const std::string& strProject) {
    // The id is returned only after RequireProject has accepted the resolved item.
    const SResolvedItem project = Resolve(session, LookupPath(session, strProject, false));
    RequireProject(project);
    return project.item.nId;
}

// The changes up to Commit share one write transaction. The root id goes into meta as text, which
// CheckSchema parses back. The dirty_projects row with generation 1 marks the root's project file
// as unwritten. WriteStaleProjectFiles runs only after the commit, so the project file is written
// from committed data.
void CreateStore(const SDatabaseFolder& folder, const std::string& strAdminPassword) {
    auto pDb = std::make_unique<CSqliteDb>(folder.StorePath(), true);
    CWriteTransaction transaction(*pDb);
    CreateSchema(*pDb);
    const int64_t nRootId = CreateItem(*pDb, kVssItemProject, false, false);
    CSqliteStmt(*pDb, "INSERT INTO meta(key, value) VALUES('root_project', ?)")
        .Bind(1, std::to_string(nRootId))
        .Run();
    // InsertUser validates the name and gives the administrator every right as defaults.
    const SUserRow admin = InsertUser(*pDb, kAdminUserName, strAdminPassword, kVssRightsAll);
    SNewVersion created;
    created.nItemId = nRootId;
    created.strAction = "Created";
    created.strUser = admin.strName;
    created.nDate = NowUnixSeconds();
    // Records the root's creation as its first history entry, credited to the administrator.
    AppendVersion(*pDb, created);
    CSqliteStmt(*pDb,
                "INSERT INTO dirty_projects(physname, generation) SELECT physname, 1 FROM items WHERE id=?")
        .Bind(1, nRootId)
        .Run();
    transaction.Commit();
    CStore store(folder, std::move(pDb), nRootId);
    store.WriteStaleProjectFiles();
}

}  // namespace

HRESULT CreateVssDatabaseFolder(const std::string& strFolder, const std::string& strAdminPassword,
                                bool bMultipleCheckouts, std::string* pIniPath) {
    return VssInvoke([&] {
        const SDatabaseFolder folder =
            SDatabaseFolder::FromIniPath(platform::JoinPath(strFolder, "srcsafe.ini"));
        MakeFolders(strFolder);
        struct stat st {};
        // Refuses when either the ini file or the store file already exists, so an existing
        // database is never overwritten.
        if (::stat(folder.strIniPath.c_str(), &st) == 0 || ::stat(folder.StorePath().c_str(), &st) == 0) {
            throw CVssError(kVssErrItemExists, folder.strIniPath);
        }
        MakeFolders(folder.DataDirectory());
        // The ini file is written before the store, which is why the catch below also removes it,
        // along with the store file and SQLite's -wal and -shm companion files.
        WriteLocalFile(folder.strIniPath, ComposeDatabaseSettings(bMultipleCheckouts));
        try {
            CreateStore(folder, strAdminPassword);
        } catch (...) {
            // Leave no half-made database that a later create would refuse.
            RemoveLocalFile(folder.StorePath());
            RemoveLocalFile(folder.StorePath() + "-wal");
            RemoveLocalFile(folder.StorePath() + "-shm");
            RemoveLocalFile(folder.strIniPath);
            throw;
        }
        if (pIniPath) {
            *pIniPath = folder.strIniPath;
        }
    });
}

HRESULT AdminAddUser(const std::string& strIniPath, const std::string& strName,
                     const std::string& strPassword, bool bReadOnly) {
    return VssInvoke([&] {
        auto pSession = AdminSession(strIniPath);
        pSession->Store().Change([&] {
            // A read-only user gets only kVssRightRead as default rights; any other user gets
            // every right.
            InsertUser(pSession->Db(), strName, strPassword, bReadOnly ? kVssRightRead : kVssRightsAll);
        });
    });
}

HRESULT AdminRemoveUser(const std::string& strIniPath, const std::string& strName) {
    return VssInvoke([&] {
        auto pSession = AdminSession(strIniPath);
        pSession->Store().Change([&] {
            const SUserRow user = RequireUser(*pSession, strName);
            if (user.IsAdmin()) {
                // The administrator is protected here, before DeleteUser runs.
                throw CVssError::WithText(kVssErrAccessDenied, "The administrator cannot be removed");
            }
            DeleteUser(pSession->Db(), user.nId);
        });
    });
}

HRESULT AdminSetPassword(const std::string& strIniPath, const std::string& strName,
                         const std::string& strPassword) {
    return VssInvoke([&] {
        auto pSession = AdminSession(strIniPath);
        pSession->Store().Change(
            [&] { SetUserPassword(pSession->Db(), RequireUser(*pSession, strName).nId, strPassword); });
    });
}

HRESULT AdminSetDefaultRights(const std::string& strIniPath, const std::string& strName, int32_t nRights) {
    return VssInvoke([&] {
        auto pSession = AdminSession(strIniPath);
        pSession->Store().Change(
            [&] { SetDefaultRights(pSession->Db(), RequireUser(*pSession, strName).nId, nRights); });
    });
}

HRESULT AdminSetProjectRights(const std::string& strIniPath, const std::string& strName,
                              const std::string& strProject, int32_t nRights) {
    return VssInvoke([&] {
        auto pSession = AdminSession(strIniPath);
        pSession->Store().Change([&] {
            AssignRights(pSession->Db(), RequireUser(*pSession, strName).nId,
                         ProjectIdOf(*pSession, strProject), nRights);
        });
    });
}

HRESULT AdminRemoveProjectRights(const std::string& strIniPath, const std::string& strName,
                                 const std::string& strProject) {
    return VssInvoke([&] {
        auto pSession = AdminSession(strIniPath);
        pSession->Store().Change([&] {
            RemoveRights(pSession->Db(), RequireUser(*pSession, strName).nId,
                         ProjectIdOf(*pSession, strProject));
        });
    });
}

HRESULT AdminListUsers(const std::string& strIniPath, std::vector<SVssUserInfo>* pUsers) {
    return VssInvoke([&] {
        // The output pointer is checked before it is cleared.
        RequireOut(pUsers);
        pUsers->clear();
        auto pSession = AdminSession(strIniPath);
        // This path only reads, so it uses no Change. Users come back in name_key order with
        // rights already masked.
        for (const SUserRow& user : ListUsers(pSession->Db())) {
            pUsers->push_back({user.strName, user.nDefaultRights});
        }
    });
}

HRESULT AdminRewriteProjectFiles(const std::string& strIniPath) {
    // Opens the store as the administrator and rewrites every project file, not only the ones
    // listed as dirty.
    return VssInvoke([&] { AdminSession(strIniPath)->Store().RewriteAllProjectFiles(); });
}

}  // namespace tlvv::vss
