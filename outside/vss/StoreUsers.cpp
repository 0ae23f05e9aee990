/*
 * Stores users with salted password digests and resolves per-project rights and working folders by
 * walking up project links. Every rights value is masked with kVssRightsAll when it is written or
 * read, so stray bits never reach the table or a caller. EffectiveRights and WorkingFolder share
 * one walk: check the current project, stop after the root or at a project without a link, and
 * give up after kMaxDepth steps. User names are matched through NameKey, so lookups ignore ASCII
 * case.
 */
#include "outside/vss/StoreUsers.h"

#include "outside/vss/PasswordHash.h"
#include "outside/vss/SqliteDb.h"
#include "outside/vss/StoreTree.h"
#include "outside/vss/TextHelpers.h"
#include "outside/vss/VssErrors.h"
#include "outside/vss/VssTypes.h"

namespace tlvv::vss {

namespace {

constexpr size_t kMaxUserNameLength = 64;

// Reads columns 0..2 as id, name, default_rights, the order every user SELECT here must begin
// with; CheckLogin's extra columns come after.
SUserRow ReadUser(const CSqliteStmt& stmt) {
    SUserRow row;
    row.nId = stmt.Int(0);
    row.strName = stmt.Text(1);
    row.nDefaultRights = static_cast<int32_t>(stmt.Int(2) & kVssRightsAll);
    return row;
}

// Accepts 1..64 bytes with no leading or trailing blank and no byte below 0x20 or equal to 0x7F.
// Bytes from 0x80 up pass, so UTF-8 names are accepted. The error carries the rejected name.
void CheckUserName(const std::string& strName) {
    bool bFit = !strName.empty() && strName.size() <= kMaxUserNameLength && strName.front() != ' ' &&
                strName.back() != ' ';
    for (const char c : strName) {
        bFit = bFit && static_cast<unsigned char>(c) >= 0x20 && c != 0x7F;
    }
    if (!bFit) {
        throw CVssError(kVssErrInvalidName, strName);
    }
}

}  // namespace

// Case-insensitive, so "admin" or "ADMIN" also counts as the administrator.
bool SUserRow::IsAdmin() const {
    return EqualsNoCase(strName, kAdminUserName);
}

std::optional<SUserRow> FindUser(CSqliteDb& db, const std::string& strName) {
    CSqliteStmt stmt(db, "SELECT id, name, default_rights FROM users WHERE name_key=?");
    stmt.Bind(1, NameKey(strName));
    if (!stmt.Step()) {
        return std::nullopt;
    }
    return ReadUser(stmt);
}

std::optional<SUserRow> FindUserById(CSqliteDb& db, int64_t nUserId) {
    CSqliteStmt stmt(db, "SELECT id, name, default_rights FROM users WHERE id=?");
    stmt.Bind(1, nUserId);
    if (!stmt.Step()) {
        return std::nullopt;
    }
    return ReadUser(stmt);
}

std::vector<SUserRow> ListUsers(CSqliteDb& db) {
    CSqliteStmt stmt(db, "SELECT id, name, default_rights FROM users ORDER BY name_key");
    std::vector<SUserRow> vecUsers;
    while (stmt.Step()) {
        vecUsers.push_back(ReadUser(stmt));
    }
    return vecUsers;
}

SUserRow CheckLogin(CSqliteDb& db, const std::string& strName, const std::string& strPassword) {
    CSqliteStmt stmt(db,
                     "SELECT id, name, default_rights, salt, digest, iterations FROM users WHERE name_key=?");
    stmt.Bind(1, NameKey(strName));
    // Short-circuiting means an empty name is refused without stepping the statement. A missing
    // user and a wrong password raise different errors.
    if (strName.empty() || !stmt.Step()) {
        throw CVssError(kVssErrUserNotFound, strName);
    }
    SPasswordDigest stored;
    stored.strSalt = stmt.Blob(3);
    stored.strDigest = stmt.Blob(4);
    // The salt, digest and iteration count all come from the user's own row, so each user is
    // verified with the parameters their digest was made with.
    stored.nIterations = stmt.Int(5);
    if (!VerifyPassword(strPassword, stored)) {
        throw CVssError(kVssErrInvalidPassword, {});
    }
    // ReadUser reads columns 0..2 of the row already stepped to, which is still current.
    return ReadUser(stmt);
}

SUserRow InsertUser(CSqliteDb& db, const std::string& strName, const std::string& strPassword,
                    int32_t nDefaultRights) {
    CheckUserName(strName);
    // This lookup reports kVssErrUserExists before the UNIQUE constraint on name_key could fail
    // the insert.
    if (FindUser(db, strName)) {
        throw CVssError(kVssErrUserExists, strName);
    }
    const SPasswordDigest digest = MakePasswordDigest(strPassword);
    CSqliteStmt(
        db, "INSERT INTO users(name, name_key, salt, digest, iterations, default_rights) VALUES(?,?,?,?,?,?)")
        .Bind(1, strName)
        .Bind(2, NameKey(strName))
        .BindBlob(3, digest.strSalt.data(), digest.strSalt.size())
        .BindBlob(4, digest.strDigest.data(), digest.strDigest.size())
        .Bind(5, digest.nIterations)
        .Bind(6, nDefaultRights & kVssRightsAll)
        .Run();
    // The returned row is built from the inputs and LastInsertRowId rather than reread, with
    // rights masked exactly as they were stored.
    SUserRow row;
    row.nId = db.LastInsertRowId();
    row.strName = strName;
    row.nDefaultRights = nDefaultRights & kVssRightsAll;
    return row;
}

void DeleteUser(CSqliteDb& db, int64_t nUserId) {
    // AdminRemoveUser, not this function, refuses the administrator. The user's rights,
    // working_folders and checkouts rows are covered by the schema's ON DELETE CASCADE rules.
    CSqliteStmt(db, "DELETE FROM users WHERE id=?").Bind(1, nUserId).Run();
}

void SetUserPassword(CSqliteDb& db, int64_t nUserId, const std::string& strPassword) {
    const SPasswordDigest digest = MakePasswordDigest(strPassword);
    CSqliteStmt(db, "UPDATE users SET salt=?, digest=?, iterations=? WHERE id=?")
        .BindBlob(1, digest.strSalt.data(), digest.strSalt.size())
        .BindBlob(2, digest.strDigest.data(), digest.strDigest.size())
        .Bind(3, digest.nIterations)
        .Bind(4, nUserId)
        .Run();
}

void SetUserName(CSqliteDb& db, int64_t nUserId, const std::string& strName) {
    CheckUserName(strName);
    std::optional<SUserRow> other = FindUser(db, strName);
    // A change of case only, such as "bob" to "Bob", finds the same user and is allowed.
    if (other && other->nId != nUserId) {
        throw CVssError(kVssErrUserExists, strName);
    }
    CSqliteStmt(db, "UPDATE users SET name=?, name_key=? WHERE id=?")
        .Bind(1, strName)
        .Bind(2, NameKey(strName))
        .Bind(3, nUserId)
        .Run();
}

void SetDefaultRights(CSqliteDb& db, int64_t nUserId, int32_t nRights) {
    CSqliteStmt(db, "UPDATE users SET default_rights=? WHERE id=?")
        .Bind(1, nRights & kVssRightsAll)
        .Bind(2, nUserId)
        .Run();
}

// The first assignment met while walking from the project toward the root wins, so a project's own
// assignment overrides its ancestors'. For example, if only $/A has a row, asking about $/A/B
// finds nothing on B, steps to A, and returns A's rights. If no project up to the root has a row,
// or the walk exceeds kMaxDepth, the user's default rights are returned without an error.
int32_t EffectiveRights(CSqliteDb& db, int64_t nRootId, const SUserRow& user, int64_t nProjectId) {
    if (user.IsAdmin()) {
        return kVssRightsAll;
    }
    CSqliteStmt stmt(db, "SELECT rights FROM rights WHERE user_id=? AND project_id=?");
    int64_t nCurrent = nProjectId;
    for (int nDepth = 0; nDepth <= kMaxDepth; ++nDepth) {
        stmt.Reset();
        stmt.Bind(1, user.nId).Bind(2, nCurrent);
        if (stmt.Step()) {
            return static_cast<int32_t>(stmt.Int(0) & kVssRightsAll);
        }
        if (nCurrent == nRootId) {
            break;
        }
        std::optional<SLinkRow> link = ProjectLink(db, nCurrent);
        if (!link) {
            break;
        }
        nCurrent = link->nParentId;
    }
    return user.nDefaultRights;
}

void AssignRights(CSqliteDb& db, int64_t nUserId, int64_t nProjectId, int32_t nRights) {
    CSqliteStmt(db,
                "INSERT INTO rights(user_id, project_id, rights) VALUES(?,?,?) "
                "ON CONFLICT(user_id, project_id) DO UPDATE SET rights=excluded.rights")
        .Bind(1, nUserId)
        .Bind(2, nProjectId)
        .Bind(3, nRights & kVssRightsAll)
        .Run();
}

void RemoveRights(CSqliteDb& db, int64_t nUserId, int64_t nProjectId) {
    CSqliteStmt(db, "DELETE FROM rights WHERE user_id=? AND project_id=?")
        .Bind(1, nUserId)
        .Bind(2, nProjectId)
        .Run();
}

// An empty folder yields the bare name, and a trailing '/' or '\' is reused as it is. Otherwise a
// backslash is used only when the folder has backslashes and no slashes: "C:\w" gives "C:\w\a",
// while "/home/w" and the mixed "C:\w/x" both get '/'.
std::string JoinLocal(const std::string& strFolder, const std::string& strName) {
    if (strFolder.empty()) {
        return strName;
    }
    const char cLast = strFolder.back();
    if (cLast == '/' || cLast == '\\') {
        return strFolder + strName;
    }
    const bool bBackslash =
        strFolder.find('\\') != std::string::npos && strFolder.find('/') == std::string::npos;
    return strFolder + (bBackslash ? "\\" : "/") + strName;
}

// Names passed on the way up are saved in vecBelow and then appended outermost first to the found
// path. For example, with "/w" set on $/A, asking about $/A/B/C gives vecBelow {C, B} and the
// result "/w/B/C".
std::string WorkingFolder(CSqliteDb& db, int64_t nRootId, int64_t nUserId, int64_t nProjectId) {
    CSqliteStmt stmt(db, "SELECT path FROM working_folders WHERE user_id=? AND project_id=?");
    std::vector<std::string> vecBelow;
    int64_t nCurrent = nProjectId;
    for (int nDepth = 0; nDepth <= kMaxDepth; ++nDepth) {
        stmt.Reset();
        stmt.Bind(1, nUserId).Bind(2, nCurrent);
        if (stmt.Step()) {
            std::string strPath = stmt.Text(0);
            for (auto it = vecBelow.rbegin(); it != vecBelow.rend(); ++it) {
                strPath = JoinLocal(strPath, *it);
            }
            return strPath;
        }
        if (nCurrent == nRootId) {
            break;
        }
        std::optional<SLinkRow> link = ProjectLink(db, nCurrent);
        if (!link) {
            break;
        }
        vecBelow.push_back(link->strName);
        nCurrent = link->nParentId;
    }
    return {};
}

void SetWorkingFolder(CSqliteDb& db, int64_t nUserId, int64_t nProjectId, const std::string& strPath) {
    // An empty path deletes the row instead of storing "", so this function never writes an empty
    // path.
    if (strPath.empty()) {
        CSqliteStmt(db, "DELETE FROM working_folders WHERE user_id=? AND project_id=?")
            .Bind(1, nUserId)
            .Bind(2, nProjectId)
            .Run();
        return;
    }
    CSqliteStmt(db,
                "INSERT INTO working_folders(user_id, project_id, path) VALUES(?,?,?) "
                "ON CONFLICT(user_id, project_id) DO UPDATE SET path=excluded.path")
        .Bind(1, nUserId)
        .Bind(2, nProjectId)
        .Bind(3, strPath)
        .Run();
}

}  // namespace tlvv::vss
