// ConfigStore: construction, the lock every operation holds, the settings
// getters and setters, Assign, and the helpers the other parts share.
#include "config/ConfigStore.h"

#include <algorithm>
#include <cerrno>

#include "config/ConfigFileFormat.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "platform/Profile.h"
#include "platform/SystemError.h"
#include "platform/TextTrim.h"

namespace tlvv {

using platform::CProfileDocument;
namespace cf = configfile;

// Every store opens the named mutex under this one name, so stores in any process on the machine
// take turns on the same lock; the "Global\" prefix makes it a single machine-wide name on
// Windows.
const char* const ConfigStore::kMutexName = "Global\\Corvalent_TLVV5.1_ServerManager_Settings_Mutex";

namespace {

// An empty path means cf::kFileName in the directory of the running executable; any other path is
// used as given.
std::string ConfigPathFor(const std::string& strPath) {
    return strPath.empty() ? platform::JoinPath(platform::ProgramDirectory(), cf::kFileName) : strPath;
}

// Process id and thread id are joined with no separator, e.g. pid 1234 and tid 56 give
// "~123456~.tmp", so stores built on different threads get different scratch names.
std::string ScratchName() {
    return "~" + std::to_string(platform::CurrentProcessId()) + std::to_string(platform::CurrentThreadId()) +
           "~.tmp";
}

}  // namespace

// Members initialize in declaration order: the named lock is tried first and errno is read at
// once, before anything else can overwrite it. The model lock is taken even when the named lock
// failed.
ConfigStore::CGuard::CGuard(const ConfigStore& store)
    : m_namedLock(store.m_mutex),
      m_nLockError(m_namedLock.Held() ? 0 : errno),
      m_modelLock(store.m_mtxModel) {}

// The CA directory and scratch path rely on m_strConfigPath being declared, and so initialized,
// before them.
ConfigStore::ConfigStore(const std::string& strPath)
    : m_strConfigPath(ConfigPathFor(strPath)),
      m_strCADirectory(platform::JoinPath(platform::DirectoryPart(m_strConfigPath), cf::kCADirectoryName)),
      m_strScratchPath(platform::JoinPath(platform::DirectoryPart(m_strConfigPath), ScratchName())),
      m_mutex(kMutexName) {
    // The guard keeps the recorded time from being read while another store is in the middle of
    // writing the file.
    CGuard guard(*this);
    m_nFileTime = platform::GetLastWriteFileTime(m_strConfigPath);
}

ConfigStore::~ConfigStore() {
    // Only the scratch copy is removed; the configuration file and CA directory stay.
    platform::DeleteFile(m_strScratchPath);
}

// ---- Failures -------------------------------------------------------------

bool ConfigStore::Fail(std::string& strError, const std::string& strText) {
    // Always returns false, so callers can write "return Fail(...)".
    m_strLastError = strText;
    strError = strText;
    return false;
}

bool ConfigStore::FailNoFileLock(const CGuard& guard, std::string& strError) {
    // Uses the errno the guard captured at lock time, not the current one.
    return Fail(strError, FileFailureText("Unable to take the settings mutex for", guard.LockError()));
}

std::string ConfigStore::FileFailureText(const std::string& strWhat, int nError) const {
    std::string strReason = platform::SystemMessage(nError);
    // System messages can end in line breaks; an empty or all-whitespace message falls back to
    // "system error <n>".
    platform::TrimLineEnd(strReason);
    if (strReason.empty()) {
        strReason = "system error " + std::to_string(nError);
    }
    // E.g. "Unable to read the configuration file \"<path>\": <reason>".
    return strWhat + " the configuration file \"" + m_strConfigPath + "\": " + strReason;
}

std::string ConfigStore::GetLastError() const {
    // Guarded because other threads sharing the store may be overwriting the last error.
    CGuard guard(*this);
    return m_strLastError;
}

// ---- The whole model ------------------------------------------------------

void ConfigStore::Assign(const ConfigStore& other) {
    // Returning early also keeps scoped_lock from being given the same model lock twice.
    if (&other == this) {
        return;
    }
    // Both stores share the settings mutex; the two model locks are taken
    // together so that two stores assigned from each other cannot deadlock.
    platform::CNamedMutexLock namedLock(m_mutex);
    std::scoped_lock modelLocks(m_mtxModel, other.m_mtxModel);
    // Paths, the last error and the recorded file time stay this store's own; only model values
    // move.
    m_general = other.m_general;
    m_memory = other.m_memory;
    m_logSwitches = other.m_logSwitches;
    m_nZipMsg = other.m_nZipMsg;
    m_nMinPackageSize = other.m_nMinPackageSize;
    m_vecDatabases = other.m_vecDatabases;
    m_vecUsers = other.m_vecUsers;
    m_vecUserKeys = other.m_vecUserKeys;
    m_vecRootCAs = other.m_vecRootCAs;
    m_strManagerDigest = other.m_strManagerDigest;
    m_strCAIdentifier = other.m_strCAIdentifier;
    m_bCAIdentifierKnown = other.m_bCAIdentifierKnown;
    // The file-name maps and the lock-edited set travel with the model, so a later Save from this
    // store still finds values the server wrote under the other store's file names.
    m_mapFileAliases = other.m_mapFileAliases;
    m_mapFileUsers = other.m_mapFileUsers;
    m_setLockEdited = other.m_setLockEdited;
}

uint64_t ConfigStore::GetRecordedFileTime() const {
    CGuard guard(*this);
    return m_nFileTime;
}

void ConfigStore::RefreshFileTime() {
    CGuard guard(*this);
    // Call after this process has written the file, so the recorded time matches the file's
    // current time.
    m_nFileTime = platform::GetLastWriteFileTime(m_strConfigPath);
}

// ---- Settings -------------------------------------------------------------

GeneralSettings ConfigStore::GetGeneralSettings() const {
    // Returns a copy made under the guard, so readers never see a half-applied set from another
    // thread.
    CGuard guard(*this);
    return m_general;
}

void ConfigStore::SetGeneralSettings(const GeneralSettings& settings) {
    CGuard guard(*this);
    // Setters change only the model; nothing reaches the file until Save.
    m_general = settings;
}

MemorySettings ConfigStore::GetMemorySettings() const {
    CGuard guard(*this);
    return m_memory;
}

void ConfigStore::SetMemorySettings(const MemorySettings& settings) {
    CGuard guard(*this);
    m_memory = settings;
}

LogSwitches ConfigStore::GetLogSwitches() const {
    CGuard guard(*this);
    return m_logSwitches;
}

void ConfigStore::SetLogSwitches(const LogSwitches& switches) {
    CGuard guard(*this);
    m_logSwitches = switches;
}

int32_t ConfigStore::GetZipMsg() const {
    CGuard guard(*this);
    return m_nZipMsg;
}

int32_t ConfigStore::GetMinPackageSize() const {
    CGuard guard(*this);
    return m_nMinPackageSize;
}

std::string ConfigStore::GetManagerDigest() const {
    CGuard guard(*this);
    return m_strManagerDigest;
}

// ---- Lookups --------------------------------------------------------------

DatabaseEntry* ConfigStore::FindDatabase(const std::string& strAlias) {
    // Linear scan in configuration order; the first entry that NamesEqual accepts wins. The
    // pointer lies inside m_vecDatabases and becomes invalid once that vector grows or loses
    // elements. Lookups take no guard of their own, so their callers hold one.
    for (DatabaseEntry& database : m_vecDatabases) {
        if (NamesEqual(database.strAlias, strAlias)) {
            return &database;
        }
    }
    return nullptr;
}

const DatabaseEntry* ConfigStore::FindDatabase(const std::string& strAlias) const {
    // The search writes nothing, so one body serves both overloads.
    return const_cast<ConfigStore*>(this)->FindDatabase(strAlias);
}

UserEntry* ConfigStore::FindUser(const std::string& strName) {
    for (UserEntry& user : m_vecUsers) {
        if (NamesEqual(user.strName, strName)) {
            return &user;
        }
    }
    return nullptr;
}

const UserEntry* ConfigStore::FindUser(const std::string& strName) const {
    return const_cast<ConfigStore*>(this)->FindUser(strName);
}

DatabaseUserEntry* ConfigStore::FindDatabaseUser(DatabaseEntry& database, const std::string& strName) {
    for (DatabaseUserEntry& entry : database.vecUsers) {
        if (NamesEqual(entry.strUserName, strName)) {
            return &entry;
        }
    }
    return nullptr;
}

// User and server must both match; the first such key wins.
UserKeyEntry* ConfigStore::FindUserKey(const std::string& strUser, const std::string& strServer) {
    for (UserKeyEntry& entry : m_vecUserKeys) {
        if (NamesEqual(entry.strUserName, strUser) && NamesEqual(entry.strServerName, strServer)) {
            return &entry;
        }
    }
    return nullptr;
}

PasswordPolicy ConfigStore::LockPolicy(const std::string& strAlias) const {
    // The not-found policy is also what an unknown alias gets.
    PasswordPolicy policy = PasswordPolicy::NotFound();
    if (strAlias.empty()) {
        // Locked by the administrator: only the administrator ends it.
        policy.nEnableSecurity = 1;
        // Only the empty-alias case sets this value; ExpireLock's use of it decides what it means.
        policy.nTimeLockedLong = -2;
        return policy;
    }
    const DatabaseEntry* pDatabase = FindDatabase(strAlias);
    return pDatabase != nullptr ? pDatabase->policy : policy;
}

// ---- Names in the file ----------------------------------------------------

std::string ConfigStore::FileAlias(const std::string& strAlias) const {
    // A key that is missing gives "", meaning the entry has not been written to the file yet.
    const auto it = m_mapFileAliases.find(cf::FoldName(strAlias));
    return it == m_mapFileAliases.end() ? std::string() : it->second;
}

std::string ConfigStore::FileUserName(const std::string& strName) const {
    const auto it = m_mapFileUsers.find(cf::FoldName(strName));
    return it == m_mapFileUsers.end() ? std::string() : it->second;
}

// After a load or save the model's names are the file's names, and no lock edit is pending. When
// two entries fold to the same key, the later entry's name is kept.
void ConfigStore::ResetFileNames() {
    m_mapFileAliases.clear();
    m_mapFileUsers.clear();
    m_setLockEdited.clear();
    for (const DatabaseEntry& database : m_vecDatabases) {
        m_mapFileAliases[cf::FoldName(database.strAlias)] = database.strAlias;
    }
    for (const UserEntry& user : m_vecUsers) {
        m_mapFileUsers[cf::FoldName(user.strName)] = user.strName;
    }
}

// ---- File access ----------------------------------------------------------

bool ConfigStore::ReadFile(CProfileDocument& doc, std::string& strError) {
    if (!CProfileDocument::LoadFile(m_strConfigPath, doc)) {
        // errno is read right after LoadFile fails, before any other call can change it.
        return Fail(strError, FileFailureText("Unable to read", errno));
    }
    return true;
}

bool ConfigStore::WriteKeys(const std::string& strSection,
                            const std::vector<std::pair<std::string, std::string>>& vecKeys,
                            std::string& strError) {
    CProfileDocument doc;
    if (!ReadFile(doc, strError)) {
        return false;
    }
    for (const auto& [strKey, strValue] : vecKeys) {
        // A failing key returns before SaveFile, so the file is left untouched and none of the
        // keys are written.
        if (!doc.Set(strSection, strKey, strValue)) {
            return Fail(strError, FileFailureText("Unable to write key \"" + strKey + "\" of", errno));
        }
    }
    if (!doc.SaveFile(m_strConfigPath)) {
        return Fail(strError, FileFailureText("Unable to write", errno));
    }
    return true;
}

void ConfigStore::ReadPasswordData(const CProfileDocument& doc, const std::string& strSection,
                                   const std::string& strUser, int nHistoryCount, DatabaseUserEntry& entry) {
    // A missing key reads as "null"; with a null date the history stays empty.
    entry.dateFirstLogin = cf::ParseDate(doc.Get(strSection, cf::NameKey(strUser, "_FirstLogin"), "null"));
    entry.vecHistory.clear();
    if (entry.dateFirstLogin.IsNull() || nHistoryCount <= 0) {
        return;
    }
    // The file may have been written under a larger history count than the
    // model now holds; read all of it and keep the newest entries, so that a
    // lowered count keeps the recent passwords, not the oldest ones.
    const int nInFile = cf::ParseInt16(doc.Get(strSection, "PasswordHistoryCount", "0"));
    const int nRead = std::max(nHistoryCount, nInFile);
    // Indexes run from 0 to nRead-1. Empty digests are skipped, so gaps do not count against the
    // limit.
    for (int n = 0; n < nRead; ++n) {
        std::string strDigest =
            doc.Get(strSection, cf::IndexKey((strUser + "_PasswordHistory").c_str(), n), "");
        if (!strDigest.empty()) {
            entry.vecHistory.push_back(std::move(strDigest));
        }
    }
    if (entry.vecHistory.size() > static_cast<std::size_t>(nHistoryCount)) {
        // Trims from the front, keeping the highest-indexed entries. E.g. count 3 with five
        // digests at indexes 0–4: indexes 2, 3 and 4 stay.
        entry.vecHistory.erase(entry.vecHistory.begin(), entry.vecHistory.end() - nHistoryCount);
    }
}

bool ConfigStore::RefreshPasswordData(const DatabaseEntry& database, DatabaseUserEntry& entry,
                                      std::string& strError) {
    const std::string strSection = FileAlias(database.strAlias);
    const std::string strUser = FileUserName(entry.strUserName);
    if (strSection.empty() || strUser.empty()) {
        // The entry is left as it is, and this counts as success.
        return true;  // not in the file yet: the model is all there is
    }
    CProfileDocument doc;
    if (!ReadFile(doc, strError)) {
        return false;
    }
    // Uses the policy's current count, which may be lower than the count stored in the file.
    ReadPasswordData(doc, strSection, strUser, database.policy.nPasswordHistoryCount, entry);
    return true;
}

}  // namespace tlvv
