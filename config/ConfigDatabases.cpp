// ConfigStore: the database aliases, their policies and user lists, as the
// server reads them and the manager edits them.
#include <unordered_set>

#include "config/ConfigFileFormat.h"
#include "config/ConfigStore.h"

namespace tlvv {

namespace cf = configfile;

namespace {

std::string DoesNotExistText(const std::string& strAlias) {
    return "The database " + strAlias + " doesn't exist!";
}
// The spelling the policy and delete operations have always used.
std::string DoesntExistText(const std::string& strAlias) {
    return "The database " + strAlias + " does't exist!";
}
std::string ReservedText(const std::string& strAlias) {
    return "The database alias \"" + strAlias + "\" is reserved by the configuration file!";
}

}  // namespace

// Copies each database's alias and VSS path in stored order under the guard, so the list is one
// consistent snapshot.
std::vector<std::pair<std::string, std::string>> ConfigStore::GetDatabaseList() const {
    CGuard guard(*this);
    std::vector<std::pair<std::string, std::string>> vecList;
    vecList.reserve(m_vecDatabases.size());
    for (const DatabaseEntry& database : m_vecDatabases) {
        vecList.emplace_back(database.strAlias, database.strVssPath);
    }
    return vecList;
}

std::vector<DatabaseEntry> ConfigStore::GetDatabases() const {
    CGuard guard(*this);
    return m_vecDatabases;
}

// An unknown alias gives an empty string, the same as a database whose path is empty.
std::string ConfigStore::GetDatabasePath(const std::string& strAlias) const {
    CGuard guard(*this);
    const DatabaseEntry* pDatabase = FindDatabase(strAlias);
    return pDatabase != nullptr ? pDatabase->strVssPath : std::string();
}

bool ConfigStore::GetDatabasePolicy(const std::string& strAlias, PasswordPolicy& policyOut,
                                    std::string& strError) {
    CGuard guard(*this);
    const DatabaseEntry* pDatabase = FindDatabase(strAlias);
    if (pDatabase == nullptr) {
        return Fail(strError, DoesntExistText(strAlias));
    }
    // On failure policyOut is left untouched; the same holds for the output vectors of the getters
    // below.
    policyOut = pDatabase->policy;
    return true;
}

bool ConfigStore::SetDatabasePolicy(const std::string& strAlias, const PasswordPolicy& policy,
                                    std::string& strError) {
    CGuard guard(*this);
    DatabaseEntry* pDatabase = FindDatabase(strAlias);
    if (pDatabase == nullptr) {
        return Fail(strError, DoesntExistText(strAlias));
    }
    pDatabase->policy = policy;
    return true;
}

bool ConfigStore::GetExcludedFileTypes(const std::string& strAlias, std::vector<std::string>& vecOut,
                                       std::string& strError) {
    CGuard guard(*this);
    const DatabaseEntry* pDatabase = FindDatabase(strAlias);
    if (pDatabase == nullptr) {
        return Fail(strError, DoesNotExistText(strAlias));
    }
    vecOut = pDatabase->vecExcludedTypes;
    return true;
}

bool ConfigStore::GetWebProjects(const std::string& strAlias, std::vector<WebProjectEntry>& vecOut,
                                 std::string& strError) {
    CGuard guard(*this);
    const DatabaseEntry* pDatabase = FindDatabase(strAlias);
    if (pDatabase == nullptr) {
        return Fail(strError, DoesNotExistText(strAlias));
    }
    vecOut = pDatabase->vecWebProjects;
    return true;
}

bool ConfigStore::GetDatabaseUsers(const std::string& strAlias, std::vector<std::string>& vecOut,
                                   std::string& strError) {
    CGuard guard(*this);
    const DatabaseEntry* pDatabase = FindDatabase(strAlias);
    if (pDatabase == nullptr) {
        return Fail(strError, DoesNotExistText(strAlias));
    }
    // Only user names are returned, in the database's order; the rest of each DatabaseUserEntry
    // stays behind.
    vecOut.clear();
    for (const DatabaseUserEntry& entry : pDatabase->vecUsers) {
        vecOut.push_back(entry.strUserName);
    }
    return true;
}

// The checks run in order: empty, reserved by the file format, already present. The new entry has
// only its alias and path set; other fields take DatabaseEntry defaults.
bool ConfigStore::AddDatabase(const std::string& strAlias, const std::string& strVssPath,
                              std::string& strError) {
    CGuard guard(*this);
    if (strAlias.empty()) {
        return Fail(strError, "The database is invalid!");
    }
    // Such an alias's keys would mix with a section of the file's own.
    if (cf::IsReservedSection(strAlias)) {
        return Fail(strError, ReservedText(strAlias));
    }
    if (FindDatabase(strAlias) != nullptr) {
        return Fail(strError, "The database \"" + strAlias + "\" already exists!");
    }
    DatabaseEntry database;
    database.strAlias = strAlias;
    database.strVssPath = strVssPath;
    m_vecDatabases.push_back(std::move(database));
    return true;
}

bool ConfigStore::DeleteDatabase(const std::string& strAlias, std::string& strError) {
    CGuard guard(*this);
    DatabaseEntry* pDatabase = FindDatabase(strAlias);
    if (pDatabase == nullptr) {
        return Fail(strError, DoesntExistText(strAlias));
    }
    // The file-alias mapping goes with the database, keyed by the folded alias, as ChangeDatabase
    // keys it.
    m_mapFileAliases.erase(cf::FoldName(pDatabase->strAlias));
    // FindDatabase's pointer points into m_vecDatabases, so its distance from data() is the index
    // to erase. Erasing shifts later entries, and any pointer to them goes stale.
    m_vecDatabases.erase(m_vecDatabases.begin() + (pDatabase - m_vecDatabases.data()));
    return true;
}

// The caller's entry is written only when every check passes.
bool ConfigStore::GetDatabase(const std::string& strAlias, DatabaseEntry* pDatabase, std::string& strError) {
    CGuard guard(*this);
    if (strAlias.empty()) {
        return Fail(strError, "The database is invalid!");
    }
    if (pDatabase == nullptr) {
        return Fail(strError, "The parameter \"ptlvDatabase\" is invalid!");
    }
    const DatabaseEntry* pFound = FindDatabase(strAlias);
    if (pFound == nullptr) {
        return Fail(strError, "The old database " + strAlias + " doesn't exist!");
    }
    *pDatabase = *pFound;
    return true;
}

// The duplicate check runs before the existence check, so a missing old alias whose new alias
// names another database is refused with "already exists". A new alias equal to the old one finds
// the same entry and passes.
bool ConfigStore::ChangeDatabase(const std::string& strOldAlias, const DatabaseEntry& newEntry,
                                 std::string& strError) {
    CGuard guard(*this);
    if (strOldAlias.empty()) {
        return Fail(strError, "The old database is invalid!");
    }
    if (newEntry.strAlias.empty()) {
        return Fail(strError, "The database is invalid!");
    }
    if (cf::IsReservedSection(newEntry.strAlias)) {
        return Fail(strError, ReservedText(newEntry.strAlias));
    }
    DatabaseEntry* pDatabase = FindDatabase(strOldAlias);
    const DatabaseEntry* pOther = FindDatabase(newEntry.strAlias);
    if (pOther != nullptr && pOther != pDatabase) {
        return Fail(strError, "The database \"" + newEntry.strAlias + "\" already exists!");
    }
    if (pDatabase == nullptr) {
        return Fail(strError, "The old database " + strOldAlias + " doesn't exist!");
    }
    // Values the server writes stay findable under the alias the file knows.
    auto node = m_mapFileAliases.extract(cf::FoldName(pDatabase->strAlias));
    // Without a mapping there is nothing to move. The whole entry, users, lists and policy
    // included, is then overwritten by newEntry.
    if (!node.empty()) {
        node.key() = cf::FoldName(newEntry.strAlias);
        m_mapFileAliases.insert(std::move(node));
    }
    *pDatabase = newEntry;
    return true;
}

bool ConfigStore::SetDatabaseUsers(const std::string& strAlias, const std::vector<std::string>& vecNames,
                                   std::string& strError) {
    CGuard guard(*this);
    DatabaseEntry* pDatabase = FindDatabase(strAlias);
    if (pDatabase == nullptr) {
        return Fail(strError, DoesNotExistText(strAlias));
    }
    // Checked whole first, so a refusal changes nothing.
    for (const std::string& strName : vecNames) {
        if (FindUser(strName) == nullptr) {
            return Fail(strError, "The user " + strName + " doesn't exist!");
        }
    }
    // The second pass builds the new list in the order of vecNames and skips any name whose
    // FoldName was already seen, so the first spelling wins. For example, {"bob", "ann", "bob"}
    // gives bob, then ann. A user already in the database keeps its existing entry; a new one gets
    // a default entry under the user's stored name.
    std::vector<DatabaseUserEntry> vecUsers;
    std::unordered_set<std::string> setSeen;
    for (const std::string& strName : vecNames) {
        if (!setSeen.insert(cf::FoldName(strName)).second) {
            continue;
        }
        if (DatabaseUserEntry* pEntry = FindDatabaseUser(*pDatabase, strName)) {
            vecUsers.push_back(*pEntry);
        } else {
            DatabaseUserEntry entry;
            entry.strUserName = FindUser(strName)->strName;
            vecUsers.push_back(std::move(entry));
        }
    }
    pDatabase->vecUsers = std::move(vecUsers);
    return true;
}

}  // namespace tlvv
