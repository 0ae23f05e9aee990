// ConfigStore: users and their lock state. The lock state is the one user
// value both programs write: the server locks and unlocks at run time, the
// administrator locks and unlocks in the manager. It is therefore read
// afresh from the file whenever a user is fetched.
#include <algorithm>

#include "config/ConfigFileFormat.h"
#include "config/ConfigStore.h"
#include "platform/Profile.h"

namespace tlvv {

using platform::CProfileDocument;
namespace cf = configfile;

namespace {

bool SameLockState(const UserEntry& a, const UserEntry& b) {
    return a.nLocked == b.nLocked && a.dateLocked == b.dateLocked &&
           a.strLockedDatabase == b.strLockedDatabase;
}

// Moves an entry from one key to another (a rename), if it exists.
void MoveKey(std::map<std::string, std::string>& map, const std::string& strFrom, const std::string& strTo) {
    auto node = map.extract(strFrom);
    if (!node.empty()) {
        node.key() = strTo;
        map.insert(std::move(node));
    }
}

void MoveKey(std::set<std::string>& set, const std::string& strFrom, const std::string& strTo) {
    if (set.erase(strFrom) != 0) {
        set.insert(strTo);
    }
}

}  // namespace

std::vector<UserEntry> ConfigStore::GetUsers() const {
    CGuard guard(*this);
    return m_vecUsers;
}

bool ConfigStore::AddUser(const UserEntry& user, std::string& strError) {
    CGuard guard(*this);
    if (user.strName.empty()) {
        return Fail(strError, "The user name can't be empty!");
    }
    if (FindUser(user.strName) != nullptr) {
        return Fail(strError, "The user \"" + user.strName + "\" already exists!");
    }
    m_vecUsers.push_back(user);
    return true;
}

bool ConfigStore::GetUser(const std::string& strName, UserEntry& userOut, std::string& strError) {
    CGuard guard(*this);
    if (strName.empty()) {
        return Fail(strError, "The user name can't be empty!");
    }
    UserEntry* pUser = FindUser(strName);
    if (pUser == nullptr) {
        return Fail(strError, "The user " + strName + " doesn't exist!");
    }
    if (!guard.FileLocked()) {
        return FailNoFileLock(guard, strError);
    }
    CProfileDocument doc;
    if (!ReadFile(doc, strError)) {
        return false;
    }
    ReadLockState(doc, *pUser);
    // A failed write-back leaves the file locked; the lock has still run out,
    // and the next fetch will find that again.
    std::string strIgnored;
    ExpireLock(*pUser, strIgnored);
    userOut = *pUser;
    return true;
}

bool ConfigStore::ChangeUser(const std::string& strOldName, const UserEntry& user, std::string& strError) {
    CGuard guard(*this);
    if (strOldName.empty() || user.strName.empty()) {
        return Fail(strError, "The user name can't be empty!");
    }
    UserEntry* pUser = FindUser(strOldName);
    if (pUser == nullptr) {
        return Fail(strError, "The old user " + strOldName + " doesn't exist!");
    }
    const UserEntry* pOther = FindUser(user.strName);
    if (pOther != nullptr && pOther != pUser) {
        return Fail(strError, "The user \"" + user.strName + "\" already exists!");
    }
    const std::string strOld = pUser->strName;
    const bool bLockEdited = !SameLockState(*pUser, user);
    *pUser = user;

    if (strOld != user.strName) {
        // The user keeps access, keys and the values stored under the old name.
        const std::string strFoldedOld = cf::FoldName(strOld);
        const std::string strFoldedNew = cf::FoldName(user.strName);
        MoveKey(m_mapFileUsers, strFoldedOld, strFoldedNew);
        MoveKey(m_setLockEdited, strFoldedOld, strFoldedNew);
        for (DatabaseEntry& database : m_vecDatabases) {
            if (DatabaseUserEntry* pEntry = FindDatabaseUser(database, strOld)) {
                pEntry->strUserName = user.strName;
            }
        }
        for (UserKeyEntry& entry : m_vecUserKeys) {
            if (NamesEqual(entry.strUserName, strOld)) {
                entry.strUserName = user.strName;
            }
        }
    }
    if (bLockEdited) {
        m_setLockEdited.insert(cf::FoldName(user.strName));
    }
    return true;
}

bool ConfigStore::DeleteUser(const std::string& strName, std::string& strError) {
    CGuard guard(*this);
    if (strName.empty()) {
        return Fail(strError, "The user name can't be empty!");
    }
    UserEntry* pUser = FindUser(strName);
    if (pUser == nullptr) {
        return Fail(strError, "The user " + strName + " doesn't exist!");
    }
    // What the next load would drop anyway goes now, so the model the
    // manager shows is the one it will save.
    const std::string strOld = pUser->strName;
    m_vecUsers.erase(m_vecUsers.begin() + (pUser - m_vecUsers.data()));
    for (DatabaseEntry& database : m_vecDatabases) {
        std::erase_if(database.vecUsers,
                      [&](const DatabaseUserEntry& entry) { return NamesEqual(entry.strUserName, strOld); });
    }
    std::erase_if(m_vecUserKeys,
                  [&](const UserKeyEntry& entry) { return NamesEqual(entry.strUserName, strOld); });
    m_mapFileUsers.erase(cf::FoldName(strOld));
    m_setLockEdited.erase(cf::FoldName(strOld));
    return true;
}

bool ConfigStore::WriteLockState(const std::string& strName, std::string& strError) {
    CGuard guard(*this);
    const UserEntry* pUser = FindUser(strName);
    if (pUser == nullptr) {
        return Fail(strError, "The user " + strName + " doesn't exist!");
    }
    if (!guard.FileLocked()) {
        return FailNoFileLock(guard, strError);
    }
    return WriteKeys(cf::kSectionUsers, LockStateKeys(*pUser), strError);
}

bool ConfigStore::LockUser(const std::string& strAlias, const std::string& strName, std::string& strError) {
    CGuard guard(*this);
    const DatabaseEntry* pDatabase = FindDatabase(strAlias);
    const PasswordPolicy policy = pDatabase != nullptr ? pDatabase->policy : PasswordPolicy::NotFound();
    if (policy.nEnableSecurity == 0 || policy.nTimeLockedLong == -1) {
        return true;
    }
    UserEntry* pUser = FindUser(strName);
    if (pUser == nullptr) {
        return Fail(strError, "The user " + strName + " doesn't exist!");
    }
    if (!guard.FileLocked()) {
        return FailNoFileLock(guard, strError);
    }
    pUser->nLocked = 1;
    pUser->dateLocked = ConfigDate::Of(platform::Now());
    pUser->strLockedDatabase = pDatabase->strAlias;
    return WriteKeys(cf::kSectionUsers, LockStateKeys(*pUser), strError);
}

void ConfigStore::ReadLockState(const CProfileDocument& doc, UserEntry& user) const {
    if (m_setLockEdited.count(cf::FoldName(user.strName)) != 0) {
        return;  // edited in the manager and not saved yet: the model holds the truth
    }
    const std::string strFileName = FileUserName(user.strName);
    if (!strFileName.empty()) {
        ReadLockKeys(doc, strFileName, user);
    }
}

bool ConfigStore::ExpireLock(UserEntry& user, std::string& strError) {
    if (user.nLocked == 0) {
        return true;
    }
    const PasswordPolicy policy = LockPolicy(user.strLockedDatabase);
    if (policy.nTimeLockedLong == -2 || user.dateLocked.IsInvalid()) {
        return true;
    }
    const double dElapsedMinutes = (platform::Now() - user.dateLocked.dValue) * 24.0 * 60.0;
    if (dElapsedMinutes < policy.nTimeLockedLong) {
        return true;
    }
    user.nLocked = 0;
    user.dateLocked = ConfigDate::Null();
    user.strLockedDatabase.clear();
    return WriteKeys(cf::kSectionUsers, LockStateKeys(user), strError);
}

std::vector<std::pair<std::string, std::string>> ConfigStore::LockStateKeys(const UserEntry& user) const {
    std::string strName = FileUserName(user.strName);
    if (strName.empty()) {
        strName = user.strName;
    }
    std::vector<std::pair<std::string, std::string>> vecKeys;
    vecKeys.emplace_back(cf::NameKey(strName, "_Locked"), cf::IntText(user.nLocked));
    // An invalid time stays as the file has it rather than become "no time".
    if (!user.dateLocked.IsInvalid()) {
        vecKeys.emplace_back(cf::NameKey(strName, "_LockedTime"), cf::DateText(user.dateLocked));
    }
    vecKeys.emplace_back(cf::NameKey(strName, "_DBLockedIn"), user.strLockedDatabase);
    return vecKeys;
}

}  // namespace tlvv
