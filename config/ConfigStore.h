// ConfigStore: the configuration model that the server and the manager
// share, and the one way either of them reads or writes "tlvvconfigure.ini".
//
// The manager loads the file, edits the model through the operations below
// and saves the whole model back; the server loads it, reads it through the
// getters, and writes back only what changes while it runs (a user's lock
// state, a password's date and history). Every operation holds the settings
// mutex, a machine-wide named mutex, for its whole duration, so the two
// programs and all their threads see the file and each store's model one
// operation at a time. The mutex is recursive per thread, so operations may
// call one another. One store may be shared by many threads.
//
// Operations that can fail return false, keep the reason as the store's
// last error (GetLastError) and copy it into the caller's strError.
//
// Save never leaves a torn, partial or empty file, even when the process is
// killed mid-save: the old file is copied to the scratch copy, and the new
// document replaces the file in one atomic step.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "config/ConfigRecords.h"
#include "platform/NamedMutex.h"

namespace tlvv::platform {
class CProfileDocument;
}

namespace tlvv {

// Results of CheckLoginPolicy below zero; zero and above are days left.
enum ELoginPolicyResult : int {
    kLoginPolicyNoExpiry = -1,    // nothing to enforce: the password never expires
    kLoginPolicyMustChange = -2,  // the password breaks the rules or was never set
    kLoginPolicyExpired = -3,     // the password is older than the policy allows
    kLoginPolicyNoDatabase = -4,  // empty alias or user, or the alias does not exist
    kLoginPolicyNoAccess = -6,    // the user is not in the alias's user list
};

// Whether a password holds at least three of the four classes lower-case,
// upper-case, digits and the 32 punctuation characters.
bool PasswordMeetsComplexity(const std::string& strPassword);

class ConfigStore {
public:
    // The name of the settings mutex both programs share.
    static const char* const kMutexName;

    // strPath empty: "tlvvconfigure.ini" in the directory of the running
    // executable. The "CA" directory and the scratch copy "~<pid><tid>~.tmp"
    // lie beside the file. The model starts with the construction defaults
    // (ports 0, write-log and default memory on) and the file's current
    // last-write time is recorded.
    explicit ConfigStore(const std::string& strPath = "");
    // Deletes the scratch copy.
    ~ConfigStore();
    ConfigStore(const ConfigStore&) = delete;
    ConfigStore& operator=(const ConfigStore&) = delete;

    // ---- The whole model --------------------------------------------------

    // Replaces the model with the file's contents; a missing file gives every
    // default and the single database "Common". Entries that break the file's
    // rules are dropped. Ambiguous entries are kept as they stand, so that a
    // save writes them back: lookups find the first of a name, and an alias
    // named like a section of the file gets no settings (AmbiguousEntries).
    // Fails only when the file exists but cannot be read (or pError is null,
    // in which case nothing is done).
    bool Load(std::string* pError);

    // One finished sentence per ambiguous entry of the model, for a warning
    // in the log: a database alias that repeats an earlier one (in any letter
    // case) or names a section of the file, a user key that repeats the user
    // and server of an earlier one. Empty when there is none. The editing
    // operations never make new ones.
    std::vector<std::string> AmbiguousEntries() const;

    // Writes the whole model to the file, keeping the values the server wrote
    // since the load (password dates and histories, lock states the manager
    // did not edit). On failure the old file is untouched.
    bool Save(std::string& strError);

    // Copies every model value of another store into this one.
    void Assign(const ConfigStore& other);

    // The file's last-write time as recorded at construction or by
    // RefreshFileTime (0 when the file could not be read).
    uint64_t GetRecordedFileTime() const;
    void RefreshFileTime();

    std::string GetLastError() const;
    const std::string& GetConfigPath() const { return m_strConfigPath; }
    const std::string& GetScratchPath() const { return m_strScratchPath; }
    const std::string& GetCADirectory() const { return m_strCADirectory; }

    // ---- Settings ---------------------------------------------------------

    GeneralSettings GetGeneralSettings() const;
    void SetGeneralSettings(const GeneralSettings& settings);
    MemorySettings GetMemorySettings() const;
    void SetMemorySettings(const MemorySettings& settings);
    LogSwitches GetLogSwitches() const;
    void SetLogSwitches(const LogSwitches& switches);
    // "ZipMessage": read from the file, never written.
    int32_t GetZipMsg() const;
    int32_t GetMinPackageSize() const;

    // ---- Databases --------------------------------------------------------

    // (alias, path of "srcsafe.ini") in configuration order.
    std::vector<std::pair<std::string, std::string>> GetDatabaseList() const;
    std::vector<DatabaseEntry> GetDatabases() const;
    // The first alias equal to strAlias gives its path; "" when none does.
    std::string GetDatabasePath(const std::string& strAlias) const;
    bool GetDatabasePolicy(const std::string& strAlias, PasswordPolicy& policyOut, std::string& strError);
    bool SetDatabasePolicy(const std::string& strAlias, const PasswordPolicy& policy, std::string& strError);
    bool GetExcludedFileTypes(const std::string& strAlias, std::vector<std::string>& vecOut,
                              std::string& strError);
    bool GetWebProjects(const std::string& strAlias, std::vector<WebProjectEntry>& vecOut,
                        std::string& strError);
    // The names of the users with access to the alias.
    bool GetDatabaseUsers(const std::string& strAlias, std::vector<std::string>& vecOut,
                          std::string& strError);

    bool AddDatabase(const std::string& strAlias, const std::string& strVssPath, std::string& strError);
    bool DeleteDatabase(const std::string& strAlias, std::string& strError);
    // pDatabase null is refused (the caller gave nowhere to put the entry).
    bool GetDatabase(const std::string& strAlias, DatabaseEntry* pDatabase, std::string& strError);
    // Replaces the entry of strOldAlias by newEntry (which may rename it).
    bool ChangeDatabase(const std::string& strOldAlias, const DatabaseEntry& newEntry, std::string& strError);
    // Makes the alias's user list exactly these users: users kept keep their
    // password data, new ones start without. Every name must be a user.
    bool SetDatabaseUsers(const std::string& strAlias, const std::vector<std::string>& vecNames,
                          std::string& strError);

    bool AddExcludedFileType(const std::string& strAlias, const std::string& strType, std::string& strError);
    bool DeleteExcludedFileType(const std::string& strAlias, const std::string& strType,
                                std::string& strError);
    bool ChangeExcludedFileType(const std::string& strAlias, const std::string& strOldType,
                                const std::string& strNewType, std::string& strError);

    bool AddWebProject(const std::string& strAlias, const WebProjectEntry& project, std::string& strError);
    bool DeleteWebProject(const std::string& strAlias, const WebProjectEntry& project, std::string& strError);
    bool ChangeWebProject(const std::string& strAlias, const WebProjectEntry& oldProject,
                          const WebProjectEntry& newProject, std::string& strError);

    // ---- Users and their locks --------------------------------------------

    std::vector<UserEntry> GetUsers() const;
    bool AddUser(const UserEntry& user, std::string& strError);
    // The user, with the lock state read afresh from the file; a lock that
    // has run out is cleared and the cleared state written back.
    bool GetUser(const std::string& strName, UserEntry& userOut, std::string& strError);
    bool ChangeUser(const std::string& strOldName, const UserEntry& user, std::string& strError);
    // Also takes the user out of every database's list and drops the user's keys.
    bool DeleteUser(const std::string& strName, std::string& strError);
    // Writes the model's lock state of the user to the file.
    bool WriteLockState(const std::string& strName, std::string& strError);
    // Locks the user after too many failed logins on the alias, when the
    // alias's policy has security on and lockout enabled; otherwise nothing.
    bool LockUser(const std::string& strAlias, const std::string& strName, std::string& strError);

    // ---- Password rules ---------------------------------------------------

    // Whether strPassword may become the user's new password on the alias.
    // A user not in the alias's list is refused with an empty strError; the
    // reason is then only in GetLastError().
    bool CheckNewPassword(const std::string& strAlias, const std::string& strUser,
                          const std::string& strPassword, std::string& strError);
    // Records a changed password in the user's history and password date,
    // and writes both to the file (nothing when the alias's security is off).
    bool RecordPasswordChange(const std::string& strAlias, const std::string& strUser,
                              const std::string& strPassword, std::string& strError);
    // The policy check of a successful login: an ELoginPolicyResult or the
    // whole days until the password expires; strMessage says why for -2, -3
    // and -4 (and -6).
    int CheckLoginPolicy(const std::string& strAlias, const std::string& strUser,
                         const std::string& strPassword, std::string& strMessage);

    // The manager's own password (a digest; the digest of "" once saved unset).
    // A held digest shorter than 32 characters, an empty one included, matches
    // no old password.
    bool ChangeManagerPassword(const std::string& strOld, const std::string& strNew, std::string& strError);
    std::string GetManagerDigest() const;

    // ---- User keys --------------------------------------------------------

    std::vector<UserKeyEntry> GetUserKeys() const;
    bool AddUserKey(const UserKeyEntry& entry, std::string& strError);
    // Replaces expiry, never-expires flag and key of the entry with the same
    // user and server name.
    bool ChangeUserKey(const UserKeyEntry& entry, std::string& strError);
    bool DeleteUserKey(const std::string& strUser, const std::string& strServer, std::string& strError);
    bool GetUserKey(const std::string& strUser, const std::string& strServer, UserKeyEntry& entryOut,
                    std::string& strError);

    // ---- Root CA ----------------------------------------------------------

    void AddRootCA(const RootCAEntry& entry);
    // The first root CA (empty paths and serial 0 when there is none) and,
    // when pIdentifier is given, its identifier: the first 36 bytes of the
    // certificate file ("Unknow certificate file." when it has fewer).
    bool GetRootCA(RootCAEntry& entryOut, std::string* pIdentifier, std::string& strError);
    // Deletes both files of the root CA and forgets it.
    bool DeleteRootCA(std::string& strError);

private:
    // Holds the settings mutex and the store's own model lock for a scope.
    // The model lock keeps the model consistent even if the machine-wide
    // mutex cannot be had; file access checks FileLocked().
    class CGuard {
    public:
        explicit CGuard(const ConfigStore& store);
        bool FileLocked() const { return m_namedLock.Held(); }

        int LockError() const { return m_nLockError; }

    private:
        platform::CNamedMutexLock m_namedLock;
        int m_nLockError;  // errno of a failed named lock
        std::unique_lock<std::recursive_mutex> m_modelLock;
    };

    bool Fail(std::string& strError, const std::string& strText);
    bool FailNoFileLock(const CGuard& guard, std::string& strError);
    std::string FileFailureText(const std::string& strWhat, int nError) const;

    DatabaseEntry* FindDatabase(const std::string& strAlias);
    const DatabaseEntry* FindDatabase(const std::string& strAlias) const;
    UserEntry* FindUser(const std::string& strName);
    const UserEntry* FindUser(const std::string& strName) const;
    static DatabaseUserEntry* FindDatabaseUser(DatabaseEntry& database, const std::string& strName);
    // The opening of the list edits (ConfigDatabaseLists.cpp), in their order
    // of refusal: an empty alias, then each empty value with its text, then
    // an unknown alias. Null once it has failed; the caller holds the guard.
    DatabaseEntry* DatabaseToEdit(const std::string& strAlias,
                                  std::initializer_list<std::pair<const std::string*, const char*>> required,
                                  std::string& strError);
    UserKeyEntry* FindUserKey(const std::string& strUser, const std::string& strServer);

    // Policy of an alias as lock expiry sees it: the not-found policy for an
    // unknown alias, a lock that never ends for the empty alias.
    PasswordPolicy LockPolicy(const std::string& strAlias) const;

    // Names a database or user had in the file, so values the server writes
    // under those names can be found again after a rename; "" when the
    // model's entry has no counterpart in the file yet.
    std::string FileAlias(const std::string& strAlias) const;
    std::string FileUserName(const std::string& strName) const;
    void ResetFileNames();

    // Reads the current file into doc (empty when missing).
    bool ReadFile(platform::CProfileDocument& doc, std::string& strError);
    // Load-modify-save of a few keys of one section, in one atomic write.
    bool WriteKeys(const std::string& strSection,
                   const std::vector<std::pair<std::string, std::string>>& vecKeys, std::string& strError);
    // A user's password date and history for a database, as the file holds
    // them, kept to the newest nHistoryCount entries.
    static void ReadPasswordData(const platform::CProfileDocument& doc, const std::string& strSection,
                                 const std::string& strUser, int nHistoryCount, DatabaseUserEntry& entry);
    // Re-reads the password data of one database user from the file.
    bool RefreshPasswordData(const DatabaseEntry& database, DatabaseUserEntry& entry, std::string& strError);
    // The three lock keys of a user as the file spells them.
    static void ReadLockKeys(const platform::CProfileDocument& doc, const std::string& strFileName,
                             UserEntry& user);
    // A user's lock state as the file holds it (unless edited and unsaved).
    void ReadLockState(const platform::CProfileDocument& doc, UserEntry& user) const;
    bool ExpireLock(UserEntry& user, std::string& strError);
    std::vector<std::pair<std::string, std::string>> LockStateKeys(const UserEntry& user) const;

    // Load, a section at a time (ConfigLoad.cpp).
    void ClearModel();
    void LoadCertificate(const platform::CProfileDocument& doc);
    void LoadSettings(const platform::CProfileDocument& doc);
    void LoadUsers(const platform::CProfileDocument& doc);
    void LoadUserKeys(const platform::CProfileDocument& doc);
    void LoadDatabases(const platform::CProfileDocument& doc);

    // Save, a step at a time (ConfigSave.cpp).
    bool BackUpFile(std::string& strError);
    void RefreshServerValues(const platform::CProfileDocument& doc);
    bool BuildDocument(platform::CProfileDocument& doc, std::string& strError);

    const std::string m_strConfigPath;
    const std::string m_strCADirectory;
    const std::string m_strScratchPath;

    mutable platform::CNamedMutex m_mutex;
    mutable std::recursive_mutex m_mtxModel;

    GeneralSettings m_general;
    MemorySettings m_memory;
    LogSwitches m_logSwitches;
    int32_t m_nZipMsg = 0;
    int32_t m_nMinPackageSize = 0;
    std::vector<DatabaseEntry> m_vecDatabases;
    std::vector<UserEntry> m_vecUsers;
    std::vector<UserKeyEntry> m_vecUserKeys;
    std::vector<RootCAEntry> m_vecRootCAs;
    std::string m_strManagerDigest;
    std::string m_strLastError;
    uint64_t m_nFileTime = 0;

    // Identifier of the root CA, read once from its certificate file.
    std::string m_strCAIdentifier;
    bool m_bCAIdentifierKnown = false;

    // Folded model name -> name in the file (see FileAlias / FileUserName).
    std::map<std::string, std::string> m_mapFileAliases;
    std::map<std::string, std::string> m_mapFileUsers;
    // Folded names of users whose lock state was edited since the last load
    // or save: for them the model, not the file, holds the truth.
    std::set<std::string> m_setLockEdited;
};

}  // namespace tlvv
