// Users, their passwords (as salted digests), their project rights and their
// working folders.
//
// Rights: a user's rights in a project are the ones assigned to that project
// or to its nearest ancestor with an assignment, else the user's default
// rights. The user "Admin" always has every right and cannot be removed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tlvv::vss {

class CSqliteDb;

constexpr const char* kAdminUserName = "Admin";

struct SUserRow {
    int64_t nId = 0;
    std::string strName;
    int32_t nDefaultRights = 0;
    bool IsAdmin() const;
};

std::optional<SUserRow> FindUser(CSqliteDb& db, const std::string& strName);
std::optional<SUserRow> FindUserById(CSqliteDb& db, int64_t nUserId);
std::vector<SUserRow> ListUsers(CSqliteDb& db);
// Throws kVssErrUserNotFound / kVssErrInvalidPassword.
SUserRow CheckLogin(CSqliteDb& db, const std::string& strName, const std::string& strPassword);

// Throws kVssErrInvalidName (empty or unfit name) or kVssErrUserExists.
SUserRow InsertUser(CSqliteDb& db, const std::string& strName, const std::string& strPassword,
                    int32_t nDefaultRights);
void DeleteUser(CSqliteDb& db, int64_t nUserId);
void SetUserPassword(CSqliteDb& db, int64_t nUserId, const std::string& strPassword);
void SetUserName(CSqliteDb& db, int64_t nUserId, const std::string& strName);
void SetDefaultRights(CSqliteDb& db, int64_t nUserId, int32_t nRights);

int32_t EffectiveRights(CSqliteDb& db, int64_t nRootId, const SUserRow& user, int64_t nProjectId);
void AssignRights(CSqliteDb& db, int64_t nUserId, int64_t nProjectId, int32_t nRights);
void RemoveRights(CSqliteDb& db, int64_t nUserId, int64_t nProjectId);

// A user's working folder of a project: the one set on it, else the nearest
// ancestor's joined with the names below it; empty when none is set.
std::string WorkingFolder(CSqliteDb& db, int64_t nRootId, int64_t nUserId, int64_t nProjectId);
// An empty path removes the setting.
void SetWorkingFolder(CSqliteDb& db, int64_t nUserId, int64_t nProjectId, const std::string& strPath);
// Joins a local folder and a name with the separator the folder already uses.
std::string JoinLocal(const std::string& strFolder, const std::string& strName);

}  // namespace tlvv::vss
