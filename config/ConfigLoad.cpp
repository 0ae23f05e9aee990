// ConfigStore::Load: the file is parsed once and every value is read from
// that one document. Entries that break the file's rules are dropped here,
// so the rest of the program only ever sees a consistent model. Entries that
// are only ambiguous (an alias or a user key that repeats an earlier one, an
// alias named like a section of the file) are kept as they stand, so that a
// save never loses them; lookups find the first, and AmbiguousEntries names
// the rest.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <unordered_set>

#include "config/ConfigFileFormat.h"
#include "config/ConfigStore.h"
#include "config/StoredSecrets.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "platform/Profile.h"

namespace tlvv {

using platform::CProfileDocument;
namespace cf = configfile;

namespace {

// The process id in the name of an atomic save's temporary file of
// strFileName: "." + its name (at most 200 bytes of it) + ".<pid>.<tid>.tmp",
// as platform::WriteFileAtomically makes it. 0 when strName is not one.
pid_t SaveTempFileProcess(const std::string& strName, const std::string& strFileName) {
    // For "tlvvconfigure.ini", the name ".tlvvconfigure.ini.1234.5678.tmp" leaves the ids
    // "1234.5678" and gives 1234.
    const std::string strPrefix = "." + strFileName.substr(0, 200) + ".";
    const std::string strSuffix = ".tmp";
    // The name must be strictly longer than prefix plus suffix, so the ids part is never empty.
    if (strName.size() <= strPrefix.size() + strSuffix.size() ||
        strName.compare(0, strPrefix.size(), strPrefix) != 0 ||
        strName.compare(strName.size() - strSuffix.size(), strSuffix.size(), strSuffix) != 0) {
        return 0;
    }
    const std::string strIds =
        strName.substr(strPrefix.size(), strName.size() - strPrefix.size() - strSuffix.size());
    // Only the first dot splits the ids, so "1.2.3" fails because "2.3" is not all digits.
    const std::size_t nDot = strIds.find('.');
    // At most 10 digits keeps atoll within long long.
    const auto AllDigits = [](const std::string& strPart) {
        return !strPart.empty() && strPart.size() <= 10 &&
               strPart.find_first_not_of("0123456789") == std::string::npos;
    };
    if (nDot == std::string::npos || !AllDigits(strIds.substr(0, nDot)) ||
        !AllDigits(strIds.substr(nDot + 1))) {
        return 0;
    }
    const long long nProcess = std::atoll(strIds.substr(0, nDot).c_str());
    // Zero, and anything above 0x7FFFFFFF, give 0, so kill is never called with 0 or a negative
    // id, which would address process groups.
    return nProcess > 0 && nProcess <= 0x7FFFFFFF ? static_cast<pid_t>(nProcess) : 0;
}

// A save killed between writing its temporary file and the rename leaves
// the file behind for good. Those of processes that are gone are removed;
// a live writer's (ours or another's) is never touched, and a process id
// that was reused keeps its file until a later load.
void RemoveOrphanedSaveFiles(const std::string& strConfigPath) {
    // The writer puts its file beside the file a symbolic link names.
    std::string strTarget = strConfigPath;
    struct stat st {};
    // lstat looks at the link itself; stat would follow it and never report a link.
    if (::lstat(strConfigPath.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        // When the link cannot be resolved, for example because it dangles, nothing is cleaned up.
        // realpath's buffer is freed after it is copied.
        char* pResolved = ::realpath(strConfigPath.c_str(), nullptr);
        if (pResolved == nullptr) {
            return;
        }
        strTarget = pResolved;
        std::free(pResolved);
    }
    std::string strDirectory = platform::DirectoryPart(strTarget);
    // A bare file name means the current directory.
    if (strDirectory.empty()) {
        strDirectory = ".";
    }
    const std::string strFileName = platform::FileNamePart(strTarget);
    std::vector<platform::SDirectoryEntry> vecEntries;
    // Cleanup is best effort: a directory that cannot be listed is skipped without error.
    if (!platform::ListDirectory(strDirectory, vecEntries)) {
        return;
    }
    for (const platform::SDirectoryEntry& entry : vecEntries) {
        const pid_t nProcess = entry.bIsDirectory ? 0 : SaveTempFileProcess(entry.strName, strFileName);
        // Signal 0 only asks whether the process exists. Only ESRCH counts as gone; EPERM means it
        // lives under another owner, so its file stays. Our own pid is skipped without asking.
        if (nProcess != 0 && nProcess != ::getpid() && ::kill(nProcess, 0) != 0 && errno == ESRCH) {
            platform::DeleteFile(platform::JoinPath(strDirectory, entry.strName));
        }
    }
}

}  // namespace

// A null pError returns false before anything is touched, including the last error. Users are
// loaded before user keys and databases, because both of those keep only names found among the
// loaded users.
bool ConfigStore::Load(std::string* pError) {
    CGuard guard(*this);
    if (pError == nullptr) {
        return false;
    }
    m_strLastError.clear();
    pError->clear();
    // Loading needs the file lock; without it the model is left as it was.
    if (!guard.FileLocked()) {
        return FailNoFileLock(guard, *pError);
    }
    // Read before clearing: a file that exists but cannot be read must not
    // silently turn into an all-defaults model.
    CProfileDocument doc;
    if (!ReadFile(doc, *pError)) {
        return false;
    }
    // Clearing comes only after a successful read, so a failed read keeps the previous model.
    ClearModel();
    platform::DeleteFile(m_strScratchPath);
    RemoveOrphanedSaveFiles(m_strConfigPath);

    LoadCertificate(doc);
    LoadSettings(doc);
    LoadUsers(doc);
    LoadUserKeys(doc);
    LoadDatabases(doc);
    ResetFileNames();
    return true;
}

// Settings fields are not cleared here, because LoadSettings assigns the ones it reads.
void ConfigStore::ClearModel() {
    m_vecDatabases.clear();
    m_vecUsers.clear();
    m_vecUserKeys.clear();
    m_vecRootCAs.clear();
    m_strManagerDigest.clear();
    m_strCAIdentifier.clear();
    m_bCAIdentifierKnown = false;
}

void ConfigStore::LoadCertificate(const CProfileDocument& doc) {
    // A missing or non-numeric CACount gives 0 and no CA. Only the CA0 keys are read, even when
    // the count is larger.
    if (cf::ParseInt(doc.Get(cf::kSectionCertificate, "CACount", "0")) < 1) {
        return;
    }
    RootCAEntry entry;
    entry.nSerial = cf::ParseInt(doc.Get(cf::kSectionCertificate, "CA0_SN", "0"));
    // A missing path key reads as the text "0", which then has to name a regular file like any
    // other path.
    entry.strCertPath = doc.Get(cf::kSectionCertificate, "CA0_Cert", "0");
    entry.strKeyPath = doc.Get(cf::kSectionCertificate, "CA0_PrvKey", "0");
    // The CA is kept only when both its certificate and its key are regular files.
    if (platform::IsRegularFile(entry.strCertPath) && platform::IsRegularFile(entry.strKeyPath)) {
        m_vecRootCAs.push_back(std::move(entry));
    }
}

void ConfigStore::LoadSettings(const CProfileDocument& doc) {
    // A default applies only when the key is missing; present but non-numeric text reads as 0, not
    // as the default.
    const auto Int = [&](const char* pSection, const char* pKey, const char* pDefault) {
        return cf::ParseInt(doc.Get(pSection, pKey, pDefault));
    };

    m_general.strServerIP = doc.Get(cf::kSectionGeneral, "ServerIP", "All IPs");
    m_general.nUnSecurityPort = Int(cf::kSectionGeneral, "UnSecurityPort", "8877");
    m_general.nSecurityPort = Int(cf::kSectionGeneral, "SecurityPort", "8878");
    m_general.nSSLPort = Int(cf::kSectionGeneral, "SSLPort", "8879");
    m_general.nWriteLog = Int(cf::kSectionGeneral, "IsWriteLog", "1");
    m_general.nOverWriteLog = Int(cf::kSectionGeneral, "IsOverWriteLog", "0");
    m_general.strTempPath = doc.Get(cf::kSectionGeneral, "TempPath", "");
    m_general.nMaxConnections = Int(cf::kSectionGeneral, "MaxConnections", "1000");

    m_memory.nUseDefaultMemorySetting = Int(cf::kSectionMemory, "UseDefaultMemorySetting", "1");
    m_memory.nUseFixedMemory = Int(cf::kSectionMemory, "UseFixedMemory", "0");
    m_memory.nMemorySize = Int(cf::kSectionMemory, "MemorySize", "0");
    m_memory.nCacheFile = Int(cf::kSectionMemory, "CacheFile", "1");
    m_memory.nCacheSize = Int(cf::kSectionMemory, "CacheSize", "0");
    m_memory.strCachePath = doc.Get(cf::kSectionMemory, "CachePath", "");

    m_strManagerDigest = doc.Get(cf::kSectionLogin, "SMPassword", "");

    for (const auto& [pKey, pSwitch] : cf::kLogSwitchKeys) {
        // Each switch is set through its member pointer, and a missing key gives 0.
        m_logSwitches.*pSwitch = Int(cf::kSectionSystemLog, pKey, "0");
    }
    m_nZipMsg = Int(cf::kSectionZipMessage, "ZipMsg", "1");
    m_nMinPackageSize = Int(cf::kSectionZipMessage, "MinPackageSize", "0");
}

void ConfigStore::ReadLockKeys(const CProfileDocument& doc, const std::string& strFileName, UserEntry& user) {
    // Lock keys are named after the user, as in "alice_Locked", not after the list index.
    user.nLocked = cf::ParseInt(doc.Get(cf::kSectionUsers, cf::NameKey(strFileName, "_Locked"), "0"));
    user.dateLocked = ConfigDate::Null();
    user.strLockedDatabase.clear();
    // The lock time and database are reset first and read only when the user is locked, so an
    // unlocked user never keeps stale values.
    if (user.nLocked != 0) {
        user.dateLocked =
            cf::ParseDate(doc.Get(cf::kSectionUsers, cf::NameKey(strFileName, "_LockedTime"), "null"));
        user.strLockedDatabase = doc.Get(cf::kSectionUsers, cf::NameKey(strFileName, "_DBLockedIn"), "");
    }
}

void ConfigStore::LoadUsers(const CProfileDocument& doc) {
    // The count is capped by ParseCount. Indices with empty names are skipped, so gaps in the list
    // are harmless.
    const int32_t nCount = cf::ParseCount(doc.Get(cf::kSectionUsers, "UserCount", "0"));
    std::unordered_set<std::string> setSeen;
    for (int32_t n = 0; n < nCount; ++n) {
        UserEntry user;
        user.strName = doc.Get(cf::kSectionUsers, cf::IndexKey("User", n, "_Name"), "");
        // Duplicates are dropped ignoring case, and the first one wins: "Bob" then "bob" keeps
        // only "Bob".
        if (user.strName.empty() || !setSeen.insert(cf::FoldName(user.strName)).second) {
            continue;
        }
        user.strDescription = doc.Get(cf::kSectionUsers, cf::IndexKey("User", n, "_Description"), "");
        user.nActive = cf::ParseInt(doc.Get(cf::kSectionUsers, cf::IndexKey("User", n, "_Active"), "0"));
        ReadLockKeys(doc, user.strName, user);
        m_vecUsers.push_back(std::move(user));
    }
}

void ConfigStore::LoadUserKeys(const CProfileDocument& doc) {
    // Folded names of the users kept above, used to drop keys that belong to no user.
    std::unordered_set<std::string> setUsers;
    for (const UserEntry& user : m_vecUsers) {
        setUsers.insert(cf::FoldName(user.strName));
    }
    const int32_t nCount = cf::ParseCount(doc.Get(cf::kSectionUserKeys, "UserKeyCount", "0"));
    for (int32_t n = 0; n < nCount; ++n) {
        UserKeyEntry entry;
        entry.strUserName = doc.Get(cf::kSectionUserKeys, cf::IndexKey("UserKey_UserName", n), "");
        entry.strServerName = doc.Get(cf::kSectionUserKeys, cf::IndexKey("UserKey_ServerName", n), "");
        // A key needs both names and a known user. Repeated user and server pairs are still kept
        // here; AmbiguousEntries reports them.
        if (entry.strUserName.empty() || entry.strServerName.empty() ||
            setUsers.count(cf::FoldName(entry.strUserName)) == 0) {
            continue;
        }
        // A key that cannot be read back as we wrote it is no key at all.
        if (!DecipherUserKey(doc.Get(cf::kSectionUserKeys, cf::IndexKey("UserKey_key", n), ""), entry.key)) {
            continue;
        }
        entry.dateExpire =
            cf::ParseDate(doc.Get(cf::kSectionUserKeys, cf::IndexKey("UserKey_ExpireTime", n), ""));
        entry.nNeverExpires =
            cf::ParseInt(doc.Get(cf::kSectionUserKeys, cf::IndexKey("UserKey_Expire", n), "0"));
        m_vecUserKeys.push_back(std::move(entry));
    }
}

void ConfigStore::LoadDatabases(const CProfileDocument& doc) {
    std::unordered_set<std::string> setUsers;
    for (const UserEntry& user : m_vecUsers) {
        setUsers.insert(cf::FoldName(user.strName));
    }
    cf::CAliasSections sections;
    const int32_t nCount = cf::ParseCount(doc.Get(cf::kSectionDatabases, "DatabaseCount", "0"));
    for (int32_t n = 0; n < nCount; ++n) {
        DatabaseEntry database;
        // Aliases are listed under the keys "0", "1" and so on in the Databases section.
        database.strAlias = doc.Get(cf::kSectionDatabases, cf::IntText(n), "");
        if (database.strAlias.empty()) {
            continue;
        }
        // Without a section of its own the entry stays as the list names it,
        // with no path and no users: reading a reserved section would take
        // that section's keys (the global user list) for its own.
        if (sections.Claim(database.strAlias) != cf::EAliasSection::Own) {
            m_vecDatabases.push_back(std::move(database));
            continue;
        }
        // The section is looked up under the alias exactly as the list spells it.
        const std::string& strSection = database.strAlias;
        const auto Get = [&](const std::string& strKey, const char* pDefault) {
            return doc.Get(strSection, strKey, pDefault);
        };

        database.strVssPath = Get("VSSatabaseName", "");
        PasswordPolicy& policy = database.policy;
        policy.nEnableSecurity = cf::ParseInt(Get("EnableSecurity", "0"));
        policy.nPasswordComplexity = cf::ParseInt(Get("PasswordComplexity", "0"));
        // The 16-bit fields clamp, so "70000" becomes 32767.
        policy.nPasswordMinLength = cf::ParseInt16(Get("PasswordMinLength", "0"));
        policy.nPasswordMaxDay = cf::ParseInt16(Get("PasswordMaxDay", "0"));
        policy.nPasswordHistoryCount = cf::ParseInt16(Get("PasswordHistoryCount", "0"));
        policy.nPasswordTryNumber = cf::ParseInt16(Get("PasswordTryNumber", "0"));
        policy.nTimeLockedLong = cf::ParseInt16(Get("TimeLockedLong", "0"));

        std::unordered_set<std::string> setMembers;
        const int32_t nUsers = cf::ParseCount(Get("UserCount", "0"));
        for (int32_t i = 0; i < nUsers; ++i) {
            DatabaseUserEntry entry;
            entry.strUserName = Get(cf::IndexKey("User", i, "_Name"), "");
            const std::string strFolded = cf::FoldName(entry.strUserName);
            // A member must exist among the global users and must not repeat within this database,
            // ignoring case.
            if (setUsers.count(strFolded) == 0 || !setMembers.insert(strFolded).second) {
                continue;
            }
            // The password data sits in this database's section under keys named after the member,
            // such as alice_FirstLogin and alice_PasswordHistory0 in the test file.
            ReadPasswordData(doc, strSection, entry.strUserName, policy.nPasswordHistoryCount, entry);
            database.vecUsers.push_back(std::move(entry));
        }

        const int32_t nTypes = cf::ParseCount(Get("ExcludedFileTypeCount", "0"));
        for (int32_t i = 0; i < nTypes; ++i) {
            std::string strType = Get(cf::IndexKey("ExcludedFileType", i), "");
            // Empty types are dropped; repeated types are not filtered here.
            if (!strType.empty()) {
                database.vecExcludedTypes.push_back(std::move(strType));
            }
        }

        const int32_t nProjects = cf::ParseCount(Get("WebProjectCount", "0"));
        for (int32_t i = 0; i < nProjects; ++i) {
            WebProjectEntry project{Get(cf::IndexKey("WebProject_VSSProject", i), ""),
                                    Get(cf::IndexKey("WebProject_DeployPath", i), "")};
            // A project is kept only when both its VSS project and its deploy path are non-empty.
            if (!project.strVssProject.empty() && !project.strDeployPath.empty()) {
                database.vecWebProjects.push_back(std::move(project));
            }
        }
        m_vecDatabases.push_back(std::move(database));
    }

    // Entries without a section of their own still count, so the default "Common" database is
    // added only when every alias was empty or the count was 0.
    if (m_vecDatabases.empty()) {
        DatabaseEntry common;
        common.strAlias = cf::kDefaultAlias;
        common.strVssPath = cf::kDefaultVssPath;
        m_vecDatabases.push_back(std::move(common));
    }
}

// Runs the same claiming again, in list order from a fresh set, so it flags exactly the aliases
// that got no section when the file was loaded.
std::vector<std::string> ConfigStore::AmbiguousEntries() const {
    CGuard guard(*this);
    std::vector<std::string> vecEntries;
    cf::CAliasSections sections;
    for (const DatabaseEntry& database : m_vecDatabases) {
        switch (sections.Claim(database.strAlias)) {
            case cf::EAliasSection::Own:
                break;
            case cf::EAliasSection::Reserved:
                vecEntries.push_back(
                    "Database alias \"" + database.strAlias +
                    "\" is the name of a section of the configuration file; it has no settings");
                break;
            case cf::EAliasSection::Repeat:
                vecEntries.push_back("Database alias \"" + database.strAlias +
                                     "\" repeats an earlier alias; the first one is used");
                break;
        }
    }
    std::unordered_set<std::string> setKeys;
    for (const UserKeyEntry& entry : m_vecUserKeys) {
        // The newline between the folded names keeps pairs apart: "ab" with "c" and "a" with "bc"
        // give different keys, as long as names contain no newline.
        if (!setKeys.insert(cf::FoldName(entry.strUserName) + '\n' + cf::FoldName(entry.strServerName))
                 .second) {
            vecEntries.push_back("User key of \"" + entry.strUserName + "\" for server \"" +
                                 entry.strServerName + "\" repeats an earlier key; the first one is used");
        }
    }
    return vecEntries;
}

}  // namespace tlvv
