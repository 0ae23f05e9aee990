// The plain records of the configuration model that both programs share.
//
// Records are values: copyable, comparable, no invariants of their own. The
// store (ConfigStore.h) decides which of them may coexist; names of users,
// databases and file types always compare through NamesEqual, never with ==.
// Nothing here is synchronised; a record handed out by the store is a copy.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/AutomationDate.h"

namespace tlvv {

// Names (users, aliases, file types, key owners, VSS projects) compare
// without regard to ASCII letter case.
bool NamesEqual(std::string_view strA, std::string_view strB);

// A date as the configuration holds it: a real date, "no date" ("null"), or
// text that did not parse. An invalid date keeps the value 0, so code that
// asks "null or zero?" treats it like an unset date.
struct ConfigDate {
    enum class EStatus { Valid, Null, Invalid };

    platform::AutomationDate dValue = platform::kNullDate;
    EStatus status = EStatus::Null;

    static ConfigDate Null() { return ConfigDate{}; }
    static ConfigDate Invalid() { return ConfigDate{platform::kNullDate, EStatus::Invalid}; }
    static ConfigDate Of(platform::AutomationDate dValue) { return ConfigDate{dValue, EStatus::Valid}; }

    bool IsValid() const { return status == EStatus::Valid; }
    bool IsNull() const { return status == EStatus::Null; }
    bool IsInvalid() const { return status == EStatus::Invalid; }
    // Null, invalid, or the zero date: a password date that counts as never set.
    bool IsUnset() const { return status != EStatus::Valid || dValue == platform::kNullDate; }

    bool operator==(const ConfigDate&) const = default;
};

struct PasswordPolicy {
    int32_t nEnableSecurity = 0;
    int32_t nPasswordComplexity = 0;
    int16_t nPasswordMinLength = 0;
    int16_t nPasswordMaxDay = 0;  // -1: passwords never expire
    int16_t nPasswordHistoryCount = 0;
    int16_t nPasswordTryNumber = 0;
    int16_t nTimeLockedLong = 0;  // minutes; -1: no lockout; -2: a lock never ends by itself

    // What the policy of a database that does not exist reads as.
    static PasswordPolicy NotFound() { return PasswordPolicy{0, 1, 0, -1, 0, 0, -1}; }

    bool operator==(const PasswordPolicy&) const = default;
};

struct WebProjectEntry {
    std::string strVssProject;
    std::string strDeployPath;

    bool operator==(const WebProjectEntry&) const = default;
};

struct DatabaseUserEntry {
    std::string strUserName;
    ConfigDate dateFirstLogin;            // when the current password was set
    std::vector<std::string> vecHistory;  // digests of earlier passwords, oldest first

    bool operator==(const DatabaseUserEntry&) const = default;
};

struct DatabaseEntry {
    std::string strAlias;
    std::string strVssPath;  // path of the database's "srcsafe.ini"
    PasswordPolicy policy;
    std::vector<DatabaseUserEntry> vecUsers;
    std::vector<std::string> vecExcludedTypes;
    std::vector<WebProjectEntry> vecWebProjects;

    bool operator==(const DatabaseEntry&) const = default;
};

struct UserEntry {
    std::string strName;
    std::string strDescription;
    int32_t nActive = 0;
    int32_t nLocked = 0;
    ConfigDate dateLocked;          // when the lock was set
    std::string strLockedDatabase;  // alias of the lock; empty: locked by the administrator

    bool operator==(const UserEntry&) const = default;
};

using UserKey = std::array<uint8_t, 16>;

struct UserKeyEntry {
    std::string strUserName;
    std::string strServerName;
    ConfigDate dateExpire;
    int32_t nNeverExpires = 0;  // 1: the key never expires
    UserKey key{};

    bool operator==(const UserKeyEntry&) const = default;
};

struct RootCAEntry {
    std::string strCertPath;
    std::string strKeyPath;
    int32_t nSerial = 0;

    bool operator==(const RootCAEntry&) const = default;
};

// "General Setting". Ports are kept as 32-bit numbers so that a value out of
// the port range stays visible as what it is rather than wrapping.
struct GeneralSettings {
    std::string strServerIP = "All IPs";
    int32_t nUnSecurityPort = 0;
    int32_t nSecurityPort = 0;
    int32_t nSSLPort = 0;
    int32_t nWriteLog = 1;
    int32_t nOverWriteLog = 0;
    std::string strTempPath;
    // The most client connections the server holds open at once; the next
    // one is closed as soon as it is accepted. Below 1: the default.
    int32_t nMaxConnections = 1000;

    bool operator==(const GeneralSettings&) const = default;
};

// "Memory".
struct MemorySettings {
    int32_t nUseDefaultMemorySetting = 1;
    int32_t nUseFixedMemory = 0;
    int32_t nMemorySize = 0;  // megabytes
    int32_t nCacheFile = 0;
    int32_t nCacheSize = 0;  // megabytes; 0: unlimited
    std::string strCachePath;

    bool operator==(const MemorySettings&) const = default;
};

// The nineteen action-log switches of "System Log", in file order.
struct LogSwitches {
    int32_t nAddFile = 0;
    int32_t nCreateProject = 0;
    int32_t nGet = 0;
    int32_t nCheckout = 0;
    int32_t nCheckin = 0;
    int32_t nUndoCheckout = 0;
    int32_t nRename = 0;
    int32_t nLabel = 0;
    int32_t nMove = 0;
    int32_t nShare = 0;
    int32_t nBranch = 0;
    int32_t nPin = 0;
    int32_t nUnpin = 0;
    int32_t nDelete = 0;
    int32_t nRecover = 0;
    int32_t nPurge = 0;
    int32_t nWebDeploy = 0;
    int32_t nLogin = 0;
    int32_t nChangePassword = 0;

    bool operator==(const LogSwitches&) const = default;
};

}  // namespace tlvv
