// ConfigStore::Save: the model is the truth and the file is rewritten from
// it, except for the values the server writes while it runs, which are read
// back from the file first. The old file is kept as the scratch copy, and the
// new document replaces the file in one atomic step, so neither a failure nor
// a kill mid-save can leave a torn or empty file behind.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "config/ConfigFileFormat.h"
#include "config/ConfigStore.h"
#include "config/StoredSecrets.h"
#include "platform/FileSystem.h"
#include "platform/Profile.h"
#include "platform/SystemError.h"

namespace tlvv {

using platform::CProfileDocument;
namespace cf = configfile;

// The guard is held for the whole save, and without the file lock nothing is read or written. The
// caller's error and m_strLastError both start empty, so a success leaves no stale message behind.
bool ConfigStore::Save(std::string& strError) {
    CGuard guard(*this);
    m_strLastError.clear();
    strError.clear();
    if (!guard.FileLocked()) {
        return FailNoFileLock(guard, strError);
    }
    // Only an existing file has server-written values to merge and a copy worth keeping; a first
    // save goes straight to building the document. The backup comes before the read, so a file
    // that cannot be backed up is never rewritten, as the failed-save test checks.
    if (platform::PathExists(m_strConfigPath)) {
        if (!BackUpFile(strError)) {
            return false;
        }
        CProfileDocument docOld;
        if (!ReadFile(docOld, strError)) {
            return false;
        }
        // Runs before BuildDocument because the document is built from the model alone, so only
        // values refreshed into the model here reach the new file.
        RefreshServerValues(docOld);
    }

    CProfileDocument doc;
    if (!BuildDocument(doc, strError)) {
        return false;
    }
    // errno is read right after SaveFile, so the message describes that failure and not a later
    // call's.
    if (!doc.SaveFile(m_strConfigPath)) {
        return Fail(strError, FileFailureText("Unable to save", errno));
    }
    ResetFileNames();
    return true;
}

// Makes the configuration file writable and then copies it to the scratch path, which is how a
// read-only file still gets saved. Attribute and copy failures both report "Access is denied.";
// only creating the scratch file reports the system's own message.
bool ConfigStore::BackUpFile(std::string& strError) {
    if (!platform::SetFileAttributes(m_strConfigPath, platform::kAttrNormal)) {
        return Fail(strError, "Access is denied.");
    }
    // A missing scratch file is first created empty with owner-only mode 0600 and closed at once,
    // and the copy then fills it. When a directory holds that name, PathExists is true, creation
    // is skipped and the copy fails.
    if (!platform::PathExists(m_strScratchPath)) {
        const int fd = ::open(m_strScratchPath.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) {
            return Fail(strError, platform::SystemMessage(errno));
        }
        ::close(fd);
    }
    if (!platform::CopyFile(m_strConfigPath, m_strScratchPath)) {
        return Fail(strError, "Access is denied.");
    }
    return true;
}

// Brings into the model what the server writes while it runs: each database user's password date
// and history, and each user's lock state. FileAlias and FileUserName give the names these entries
// have in the old file, so a database renamed since the load (Main to Prime in the tests) still
// reads its old section. An empty name means the file has no such entry, and the model's values
// stand.
void ConfigStore::RefreshServerValues(const CProfileDocument& doc) {
    for (DatabaseEntry& database : m_vecDatabases) {
        const std::string strSection = FileAlias(database.strAlias);
        if (strSection.empty()) {
            continue;
        }
        for (DatabaseUserEntry& entry : database.vecUsers) {
            const std::string strUser = FileUserName(entry.strUserName);
            if (!strUser.empty()) {
                ReadPasswordData(doc, strSection, strUser, database.policy.nPasswordHistoryCount, entry);
            }
        }
    }
    for (UserEntry& user : m_vecUsers) {
        ReadLockState(doc, user);
    }
}

// Writes the whole model into an empty document. The order of the calls below is the order of the
// sections in the file, which the section-order test checks. Sections the model does not hold,
// such as ZipMessage, are not written. Only the database path's write is checked; every other
// result is ignored.
bool ConfigStore::BuildDocument(CProfileDocument& doc, std::string& strError) {
    // Keys whose names come from the model (user names) may be unstorable in
    // a hand-edited file; such a key is left out, as a failed key write was.
    const auto Set = [&](const std::string& strSection, const std::string& strKey,
                         const std::string& strValue) { return doc.Set(strSection, strKey, strValue); };
    const auto SetInt = [&](const std::string& strSection, const std::string& strKey, int32_t nValue) {
        return doc.Set(strSection, strKey, cf::IntText(nValue));
    };

    Set(cf::kSectionVersion, "ConfigureVersion", cf::kConfigureVersion);

    // Only the first root CA is stored: any non-empty list gives a count of 1, and the rest are
    // not written.
    SetInt(cf::kSectionCertificate, "CACount", m_vecRootCAs.empty() ? 0 : 1);
    if (!m_vecRootCAs.empty()) {
        const RootCAEntry& entry = m_vecRootCAs.front();
        SetInt(cf::kSectionCertificate, "CA0_SN", entry.nSerial);
        Set(cf::kSectionCertificate, "CA0_Cert", entry.strCertPath);
        Set(cf::kSectionCertificate, "CA0_PrvKey", entry.strKeyPath);
    }

    Set(cf::kSectionGeneral, "ServerIP", m_general.strServerIP);
    SetInt(cf::kSectionGeneral, "UnSecurityPort", m_general.nUnSecurityPort);
    SetInt(cf::kSectionGeneral, "SecurityPort", m_general.nSecurityPort);
    SetInt(cf::kSectionGeneral, "SSLPort", m_general.nSSLPort);
    SetInt(cf::kSectionGeneral, "IsWriteLog", m_general.nWriteLog);
    SetInt(cf::kSectionGeneral, "IsOverWriteLog", m_general.nOverWriteLog);
    Set(cf::kSectionGeneral, "TempPath", m_general.strTempPath);
    SetInt(cf::kSectionGeneral, "MaxConnections", m_general.nMaxConnections);

    SetInt(cf::kSectionMemory, "UseDefaultMemorySetting", m_memory.nUseDefaultMemorySetting);
    SetInt(cf::kSectionMemory, "UseFixedMemory", m_memory.nUseFixedMemory);
    SetInt(cf::kSectionMemory, "MemorySize", m_memory.nMemorySize);
    SetInt(cf::kSectionMemory, "CacheFile", m_memory.nCacheFile);
    SetInt(cf::kSectionMemory, "CacheSize", m_memory.nCacheSize);
    Set(cf::kSectionMemory, "CachePath", m_memory.strCachePath);

    // With no manager password set, the empty password becomes the current one.
    if (m_strManagerDigest.empty()) {
        // The member itself is assigned, so after the save the store's manager digest equals what
        // the file holds.
        m_strManagerDigest = DigestText("");
    }
    Set(cf::kSectionLogin, "SMPassword", m_strManagerDigest);

    // The list maps each index, as text, to its alias ("0=Main", "1=Second"). An alias keeps its
    // index even when its section is skipped below.
    SetInt(cf::kSectionDatabases, "DatabaseCount", static_cast<int32_t>(m_vecDatabases.size()));
    cf::CAliasSections sections;
    for (std::size_t n = 0; n < m_vecDatabases.size(); ++n) {
        const DatabaseEntry& database = m_vecDatabases[n];
        const std::string& strSection = database.strAlias;
        Set(cf::kSectionDatabases, cf::IntText(static_cast<int32_t>(n)), strSection);
        // An ambiguous alias keeps its place in the list; the section of that
        // name belongs to the file itself or to the first such alias.
        if (sections.Claim(strSection) != cf::EAliasSection::Own) {
            continue;
        }
        // This is the one write whose failure stops the save. An alias the document cannot take as
        // a section name, such as "Bad]Alias", fails here, and SaveFile is never reached.
        if (!Set(strSection, "VSSatabaseName", database.strVssPath)) {
            return Fail(strError, "Error to write database!" + strSection);
        }
        const PasswordPolicy& policy = database.policy;
        SetInt(strSection, "EnableSecurity", policy.nEnableSecurity);
        SetInt(strSection, "PasswordComplexity", policy.nPasswordComplexity);
        SetInt(strSection, "PasswordMinLength", policy.nPasswordMinLength);
        SetInt(strSection, "PasswordMaxDay", policy.nPasswordMaxDay);
        SetInt(strSection, "PasswordHistoryCount", policy.nPasswordHistoryCount);
        SetInt(strSection, "PasswordTryNumber", policy.nPasswordTryNumber);
        SetInt(strSection, "TimeLockedLong", policy.nTimeLockedLong);

        SetInt(strSection, "UserCount", static_cast<int32_t>(database.vecUsers.size()));
        for (std::size_t i = 0; i < database.vecUsers.size(); ++i) {
            const DatabaseUserEntry& entry = database.vecUsers[i];
            // Members are listed by index, but their date and history keys are named after the
            // user, as in "alice_FirstLogin".
            Set(strSection, cf::IndexKey("User", static_cast<int32_t>(i), "_Name"), entry.strUserName);
            // IsUnset covers null, invalid and the zero date, so all three are written as "null".
            Set(strSection, cf::NameKey(entry.strUserName, "_FirstLogin"),
                entry.dateFirstLogin.IsUnset() ? "null" : cf::DateText(entry.dateFirstLogin));
            // Only the newest entries the policy remembers are kept.
            const std::size_t nKeep =
                static_cast<std::size_t>(std::max<int>(0, policy.nPasswordHistoryCount));
            // With three stored digests and a history count of 2, nFirst is 1: the two newest are
            // written as entries 0 and 1, and the oldest is dropped. A count of 0 or below writes
            // none.
            const std::size_t nFirst = entry.vecHistory.size() > nKeep ? entry.vecHistory.size() - nKeep : 0;
            const std::string strHistoryKey = entry.strUserName + "_PasswordHistory";
            for (std::size_t h = nFirst; h < entry.vecHistory.size(); ++h) {
                // Indices restart at 0 from nFirst, so the written keys always run densely from 0.
                Set(strSection, cf::IndexKey(strHistoryKey.c_str(), static_cast<int32_t>(h - nFirst)),
                    entry.vecHistory[h]);
            }
        }

        SetInt(strSection, "ExcludedFileTypeCount", static_cast<int32_t>(database.vecExcludedTypes.size()));
        for (std::size_t i = 0; i < database.vecExcludedTypes.size(); ++i) {
            Set(strSection, cf::IndexKey("ExcludedFileType", static_cast<int32_t>(i)),
                database.vecExcludedTypes[i]);
        }
        SetInt(strSection, "WebProjectCount", static_cast<int32_t>(database.vecWebProjects.size()));
        for (std::size_t i = 0; i < database.vecWebProjects.size(); ++i) {
            const auto nIndex = static_cast<int32_t>(i);
            Set(strSection, cf::IndexKey("WebProject_VSSProject", nIndex),
                database.vecWebProjects[i].strVssProject);
            Set(strSection, cf::IndexKey("WebProject_DeployPath", nIndex),
                database.vecWebProjects[i].strDeployPath);
        }
    }

    // Name, description and active flag are keyed by index, while the lock keys are prefixed with
    // the user name and are found by name, not by position.
    SetInt(cf::kSectionUsers, "UserCount", static_cast<int32_t>(m_vecUsers.size()));
    for (std::size_t n = 0; n < m_vecUsers.size(); ++n) {
        const UserEntry& user = m_vecUsers[n];
        const auto nIndex = static_cast<int32_t>(n);
        Set(cf::kSectionUsers, cf::IndexKey("User", nIndex, "_Name"), user.strName);
        Set(cf::kSectionUsers, cf::IndexKey("User", nIndex, "_Description"), user.strDescription);
        SetInt(cf::kSectionUsers, cf::IndexKey("User", nIndex, "_Active"), user.nActive);
        SetInt(cf::kSectionUsers, cf::NameKey(user.strName, "_Locked"), user.nLocked);
        Set(cf::kSectionUsers, cf::NameKey(user.strName, "_LockedTime"), cf::DateText(user.dateLocked));
        Set(cf::kSectionUsers, cf::NameKey(user.strName, "_DBLockedIn"), user.strLockedDatabase);
    }

    SetInt(cf::kSectionUserKeys, "UserKeyCount", static_cast<int32_t>(m_vecUserKeys.size()));
    for (std::size_t n = 0; n < m_vecUserKeys.size(); ++n) {
        const UserKeyEntry& entry = m_vecUserKeys[n];
        const auto nIndex = static_cast<int32_t>(n);
        Set(cf::kSectionUserKeys, cf::IndexKey("UserKey_UserName", nIndex), entry.strUserName);
        Set(cf::kSectionUserKeys, cf::IndexKey("UserKey_ServerName", nIndex), entry.strServerName);
        Set(cf::kSectionUserKeys, cf::IndexKey("UserKey_ExpireTime", nIndex), cf::DateText(entry.dateExpire));
        SetInt(cf::kSectionUserKeys, cf::IndexKey("UserKey_Expire", nIndex), entry.nNeverExpires);
        // The 16-byte key is written only in its enciphered text form.
        Set(cf::kSectionUserKeys, cf::IndexKey("UserKey_key", nIndex), EncipherUserKey(entry.key));
    }

    // kLogSwitchKeys pairs each key name with a member pointer into LogSwitches, so the switches
    // are written in the table's order without naming each field here.
    for (const auto& [pKey, pSwitch] : cf::kLogSwitchKeys) {
        SetInt(cf::kSectionSystemLog, pKey, m_logSwitches.*pSwitch);
    }
    return true;
}

}  // namespace tlvv
