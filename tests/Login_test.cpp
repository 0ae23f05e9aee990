// Logging in as a client meets it, against the real server and a real store
// database made for each test: the refusals and their log lines, the
// countdown of wrong passwords and the lock, the lock's end, the password
// policy at login, password change, the login with a user key (and the
// connection moving to that key), and many clients logging in at once.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <barrier>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/Blowfish.h"
#include "config/ConfigStore.h"
#include "config/StoredSecrets.h"
#include "outside/vss/VssAdmin.h"
#include "platform/AutomationDate.h"
#include "platform/Profile.h"
#include "tests/DispatchTestSupport.h"

namespace tlvv::e2e {
namespace {

using client::CClientConnection;

constexpr uint8_t kLogin = 0x01;
constexpr uint8_t kChangePassword = 0x14;
constexpr uint8_t kUserKeyLogin = 0x31;

constexpr int32_t kInvalidPasswordCode = 15551;  // the component's invalid password, mapped
constexpr int32_t kPolicyRefusedCode = static_cast<int32_t>(0x8004D6C9u);
constexpr char kInvalidPasswordText[] = "Invalid password";
constexpr char kLockedOutText[] =
    "Unable to log you on because your account has been locked out, please contact your administrator.";
constexpr char kLockedNowText[] =
    "Invalid password! Your account is locked now, please contact your administrator.";
constexpr char kExpiredText[] = "Your password has been expired, you must change it now!";

std::string WillBeLocked(const std::string& strUser, int nRemaining) {
    return "Invalid password! The '" + strUser + "' acount will be locked after " +
           std::to_string(nRemaining) + " unsuccessful login attempts.";
}

// The policy keys of an alias section.
std::string Policy(int nSecurity, int nComplexity, int nMinLength, int nMaxDay, int nHistory, int nTries,
                   int nLockedLong) {
    return "EnableSecurity=" + std::to_string(nSecurity) +
           "\r\nPasswordComplexity=" + std::to_string(nComplexity) +
           "\r\nPasswordMinLength=" + std::to_string(nMinLength) +
           "\r\nPasswordMaxDay=" + std::to_string(nMaxDay) +
           "\r\nPasswordHistoryCount=" + std::to_string(nHistory) +
           "\r\nPasswordTryNumber=" + std::to_string(nTries) +
           "\r\nTimeLockedLong=" + std::to_string(nLockedLong) + "\r\n";
}

struct SAlias {
    SAlias(std::string name, std::string ini, std::string policy, std::vector<std::string> users,
           std::string extra = "")
        : strName(std::move(name)),
          strIni(std::move(ini)),
          strPolicy(std::move(policy)),
          vecUsers(std::move(users)),
          strExtra(std::move(extra)) {}

    std::string strName;
    std::string strIni;
    std::string strPolicy;
    std::vector<std::string> vecUsers;
    std::string strExtra;  // further keys, such as password dates
};

struct SUser {
    SUser(std::string name, bool active = true, std::string extra = "")
        : strName(std::move(name)), bActive(active), strExtra(std::move(extra)) {}

    std::string strName;
    bool bActive = true;
    std::string strExtra;  // further keys of "Users", such as a lock
};

std::string ConfigSections(const std::vector<SUser>& vecUsers, const std::vector<SAlias>& vecAliases,
                           bool bLogLogins = true) {
    std::string strText = "[Users]\r\nUserCount=" + std::to_string(vecUsers.size()) + "\r\n";
    for (std::size_t i = 0; i < vecUsers.size(); ++i) {
        const std::string strIndex = std::to_string(i);
        strText += "User" + strIndex + "_Name=" + vecUsers[i].strName + "\r\nUser" + strIndex +
                   "_Active=" + (vecUsers[i].bActive ? "1" : "0") + "\r\n" + vecUsers[i].strExtra;
    }
    strText += "[Databases]\r\nDatabaseCount=" + std::to_string(vecAliases.size()) + "\r\n";
    for (std::size_t i = 0; i < vecAliases.size(); ++i) {
        strText += std::to_string(i) + "=" + vecAliases[i].strName + "\r\n";
    }
    for (const SAlias& alias : vecAliases) {
        strText += "[" + alias.strName + "]\r\nVSSatabaseName=" + alias.strIni + "\r\n" + alias.strPolicy +
                   "UserCount=" + std::to_string(alias.vecUsers.size()) + "\r\n";
        for (std::size_t i = 0; i < alias.vecUsers.size(); ++i) {
            strText += "User" + std::to_string(i) + "_Name=" + alias.vecUsers[i] + "\r\n";
        }
        strText += alias.strExtra;
    }
    strText += std::string("[System Log]\r\nIsLogLogin=") + (bLogLogins ? "1" : "0") +
               "\r\nIsLogChangepassword=1\r\n";
    return strText;
}

// A date as the configuration writes it, nSeconds from now.
std::string DateFromNow(double dSeconds) {
    return platform::DateToText(platform::Now() + dSeconds / 86400.0);
}

std::string Encipher(const UserKey& key, const std::string& strPlain) {
    std::string strOut(CBlowfish::PaddedLength(strPlain.size()), '\0');
    const CBlowfish cipher(key.data(), key.size());
    cipher.Encrypt(reinterpret_cast<const uint8_t*>(strPlain.data()),
                   reinterpret_cast<uint8_t*>(strOut.data()), strPlain.size());
    return strOut;
}

std::string KeyBytes(const UserKey& key) {
    return std::string(reinterpret_cast<const char*>(key.data()), key.size());
}

const UserKey kAliceKey = {'a', 'l', 'i', 'c', 'e', ' ', 'k', 'e', 'y', ' ', '0', '1', '2', '3', '4', '5'};
const UserKey kOtherKey = {'n', 'o', 't', ' ', 't', 'h', 'e', ' ', 'k', 'e', 'y', ' ', '9', '8', '7', '6'};

struct SLoginReply {
    int32_t nCode = -1;
    std::string strText;
    bool bMustChange = false;
    int32_t nDays = 0;
    int32_t nSession = 0;

    // Refusals compare by code and text.
    bool operator==(const SLoginReply& other) const {
        return nCode == other.nCode && strText == other.strText &&
               (nCode != 0 || (bMustChange == other.bMustChange && nDays == other.nDays));
    }
};

std::ostream& operator<<(std::ostream& stream, const SLoginReply& reply) {
    return stream << reply.nCode << " \"" << reply.strText << "\" must-change " << reply.bMustChange
                  << " days " << reply.nDays;
}

SLoginReply Refused(int32_t nCode, const std::string& strText) {
    return SLoginReply{nCode, strText, false, 0, 0};
}
SLoginReply Accepted(const std::string& strText = "Completed", bool bMustChange = false, int32_t nDays = -1) {
    return SLoginReply{0, strText, bMustChange, nDays, 0};
}

// A login with a user key as the client composes it.
struct SKeyLogin {
    std::string strAlias = "Main";
    std::string strUser = "alice";
    std::string strServer = "srv1";
    int32_t nKeyMode = 1;
    std::string strPassword = "alice-pw1";
    UserKey key = kAliceKey;       // enciphers the password
    UserKey proofKey = kAliceKey;  // the proof is this key under itself
};

class LoginTest : public CServedServerTest {
protected:
    void SetUp() override {
        CServedServerTest::SetUp();
        // The test's own store takes the settings mutex under the server's root.
        ::setenv("TLVV_PLATFORM_ROOT", m_directory.PlatformRoot().c_str(), 1);
        ASSERT_EQ(vss::CreateVssDatabaseFolder(m_directory.FilePath("db"), "Adm1n!", false, &m_strIni),
                  vss::S_OK);
    }

    void AddVssUsers(const std::vector<std::string>& vecNames) {
        for (const std::string& strName : vecNames) {
            ASSERT_EQ(vss::AdminAddUser(m_strIni, strName, strName + "-pw1", false), vss::S_OK) << strName;
        }
    }

    // The usual world: alice and bob on "Main" (security on, three tries, a
    // lock of 30 minutes, no expiry), carol on no alias, idle inactive,
    // locked held by the administrator, ghost configured but unknown to
    // the store; "NoPath" names no database, "Missing" one that is not there.
    void AddUsualWorld() {
        AddVssUsers({"alice", "bob", "carol", "idle", "locked"});
        m_vecUsers = {{"alice"},
                      {"bob"},
                      {"carol"},
                      {"idle", false},
                      {"locked", true, "locked_Locked=1\r\nlocked_LockedTime=null\r\nlocked_DBLockedIn=\r\n"},
                      {"ghost"}};
        m_vecAliases = {
            {"Main", m_strIni, Policy(1, 0, 0, -1, 3, 3, 30), {"alice", "bob", "idle", "locked", "ghost"}},
            {"NoPath", "", Policy(0, 0, 0, -1, 0, 0, -1), {"alice"}},
            {"Missing",
             m_directory.FilePath("nowhere/srcsafe.ini"),
             Policy(0, 0, 0, -1, 0, 0, -1),
             {"alice"}},
        };
    }

    // Writes the configuration (ports, m_vecUsers, m_vecAliases), lets
    // fnEdit change it through a store as the manager would, and starts the
    // server.
    void Start(bool bLogLogins = true, const std::function<void(ConfigStore&)>& fnEdit = {}) {
        SServerSettings settings;
        settings.nUnSecurityPort = Port(kPlain);
        settings.nSecurityPort = Port(kBlowfish);
        settings.strExtraText = ConfigSections(m_vecUsers, m_vecAliases, bLogLogins);
        ASSERT_TRUE(m_directory.WriteConfig(settings));
        if (fnEdit) {
            ConfigStore store(ConfigPath());
            std::string strError;
            ASSERT_TRUE(store.Load(&strError)) << strError;
            fnEdit(store);
            ASSERT_TRUE(store.Save(strError)) << strError;
        }
        m_pServer.emplace(m_directory);
        std::string strLine;
        ASSERT_TRUE(StartServerAndReadLine(*m_pServer, strLine)) << m_pServer->Stderr();
    }

    std::string ConfigPath() const { return m_directory.FilePath("tlvvconfigure.ini"); }
    std::string ConfigValue(const std::string& strSection, const std::string& strKey) const {
        return platform::GetPrivateProfileString(strSection, strKey, "<absent>", ConfigPath());
    }
    void SetConfigValue(const std::string& strSection, const std::string& strKey,
                        const std::string& strValue) {
        ASSERT_TRUE(
            platform::WritePrivateProfileString(strSection, strKey.c_str(), strValue.c_str(), ConfigPath()));
    }

    std::unique_ptr<CClientConnection> Connected(EPort ePort) {
        auto pConnection = std::make_unique<CClientConnection>(ClientOptions());
        const int32_t nResult = pConnection->Connect("127.0.0.1", Port(ePort));
        EXPECT_EQ(nResult, SB_OK) << pConnection->LastError();
        return nResult == SB_OK ? std::move(pConnection) : nullptr;
    }

    static SLoginReply ReadLoginReply(CClientConnection& connection, const CWireRequest& request) {
        client::SReply reply;
        SLoginReply result;
        const int32_t nCall = connection.Call(request, reply);
        if (nCall != SB_OK) {
            ADD_FAILURE() << "login call failed: " << connection.LastError();
            return result;
        }
        result.nCode = reply.nCode;
        result.strText = reply.strText;
        if (reply.nCode == 0) {
            result.bMustChange = connection.Values().ReadBool();
            result.nDays = connection.Values().ReadInt();
            result.nSession = connection.Values().ReadInt();
        }
        return result;
    }

    static SLoginReply Login(CClientConnection& connection, const std::string& strAlias,
                             const std::string& strUser, const std::string& strPassword) {
        CWireRequest request;
        request.nCode = kLogin;
        request.vecFields = {WireString(strAlias), WireString(strUser), WireString(strPassword)};
        return ReadLoginReply(connection, request);
    }

    static CWireRequest KeyLoginRequest(const SKeyLogin& login) {
        CWireRequest request;
        request.nCode = kUserKeyLogin;
        request.vecFields = {WireString(login.strAlias),
                             WireString(login.strUser),
                             WireString(login.strServer),
                             WireInt(login.nKeyMode),
                             WireInt(static_cast<int32_t>(login.strPassword.size())),
                             WireRaw(Encipher(login.key, login.strPassword)),
                             WireRaw(Encipher(login.proofKey, KeyBytes(login.proofKey)))};
        return request;
    }

    // A login on a fresh connection to the port.
    SLoginReply LoginOnce(EPort ePort, const std::string& strAlias, const std::string& strUser,
                          const std::string& strPassword) {
        std::unique_ptr<CClientConnection> pConnection = Connected(ePort);
        return pConnection ? Login(*pConnection, strAlias, strUser, strPassword) : SLoginReply{};
    }

    static client::SReply ChangePassword(CClientConnection& connection, const std::string& strNew) {
        CWireRequest request;
        request.nCode = kChangePassword;
        request.vecFields = {WireString(strNew)};
        client::SReply reply;
        reply.nCode = -1;
        EXPECT_EQ(connection.Call(request, reply), SB_OK) << connection.LastError();
        return reply;
    }

    int LogCount(const std::string& strLine) const {
        return CountOccurrences(m_directory.ReadLog(), strLine);
    }

    std::string m_strIni;
    std::vector<SUser> m_vecUsers;
    std::vector<SAlias> m_vecAliases;
};

std::string LoginLine(const std::string& strAlias, const std::string& strUser, bool bSuccess,
                      const std::string& strText = "") {
    // The log leaves an empty subject out.
    return "\tDatabase: '" + strAlias + "'\t" + (strUser.empty() ? "" : strUser + "\t") + "Login\t" +
           (bSuccess ? std::string("Successful\t\r\n") : "Failed\t\"" + strText + "\"\t\r\n");
}

// A good login on each port: "Completed", no change asked, no expiry, the
// socket's handle as session number, and the action line. A second login
// on the same connection replaces the first, and an alias in another letter
// case is found.
TEST_F(LoginTest, GoodLoginOnEveryPort) {
    AddUsualWorld();
    Start();
    for (const EPort ePort : {kPlain, kBlowfish}) {
        SCOPED_TRACE(ePort);
        std::unique_ptr<CClientConnection> pConnection = Connected(ePort);
        ASSERT_TRUE(pConnection);
        const SLoginReply first = Login(*pConnection, "Main", "alice", "alice-pw1");
        EXPECT_EQ(first, Accepted());
        EXPECT_GT(first.nSession, 0);
        const SLoginReply second = Login(*pConnection, "mAIN", "BOB", "bob-pw1");
        EXPECT_EQ(second, Accepted());
        EXPECT_EQ(second.nSession, first.nSession) << "one socket, one session number";
        // A plain login leaves the channel's key alone.
        EXPECT_EQ(pConnection->Ping(), SB_OK) << pConnection->LastError();
    }
    EXPECT_EQ(LogCount(LoginLine("Main", "alice", true)), 2) << m_directory.ReadLog();
    EXPECT_EQ(LogCount(LoginLine("mAIN", "BOB", true)), 2);
    EXPECT_TRUE(StopServer());
}

// Each refusal the access check and the database can give, on both ports,
// with its action line; the connection stays usable after each.
TEST_F(LoginTest, RefusalsNameTheirReason) {
    AddUsualWorld();
    Start();
    const struct {
        const char* pAlias;
        const char* pUser;
        SLoginReply expected;
    } cases[] = {
        {"Nope", "alice", Refused(13005, "The database Nope doesn't exist!")},
        {"Main", "zed", Refused(13005, "The user zed doesn't exist!")},
        {"Main", "", Refused(13005, "The user name can't be empty!")},
        {"Main", "carol", Refused(13005, "User carol can't access the Database alias Main")},
        {"Main", "idle",
         Refused(
             13005,
             "The user 'idle' is not configured in the server. Please contact your system administrator.")},
        {"Main", "locked", Refused(13005, kLockedOutText)},
        {"NoPath", "alice", Refused(13003, "Database alias not found")},
        // The store's own failures, mapped: an unknown store user, a
        // database that is not there.
        {"Main", "ghost", Refused(15552, "User \"ghost\" not found")},
        {"Missing", "alice",
         Refused(15101, "Cannot open the database \"" + m_directory.FilePath("nowhere/srcsafe.ini") +
                            "\": No such file or directory")},
    };
    for (const EPort ePort : {kPlain, kBlowfish}) {
        std::unique_ptr<CClientConnection> pConnection = Connected(ePort);
        ASSERT_TRUE(pConnection);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::to_string(ePort) + " " + c.pAlias + "/" + c.pUser);
            const std::string strPassword = std::string(c.pUser) + "-pw1";
            EXPECT_EQ(Login(*pConnection, c.pAlias, c.pUser, strPassword), c.expected);
            EXPECT_EQ(LogCount(LoginLine(c.pAlias, c.pUser, false, c.expected.strText)),
                      ePort == kPlain ? 1 : 2);
        }
        EXPECT_EQ(pConnection->Ping(), SB_OK);
    }
    // None of them was a wrong password: nothing was counted, nothing locked.
    EXPECT_EQ(LoginOnce(kPlain, "Main", "alice", "wrong"),
              Refused(kInvalidPasswordCode, WillBeLocked("alice", 2)));
    EXPECT_TRUE(StopServer());
}

// Three tries, a lock of 30 minutes: the countdown, a good login that
// starts it afresh, the lock (written to the file), refusal while locked
// (the right password too), the lock still held after 29 minutes and ended
// after 31, by the next login. Attempts alternate between the ports.
TEST_F(LoginTest, WrongPasswordsCountDownThenLock) {
    AddUsualWorld();
    Start();
    int nAttempt = 0;
    const auto Attempt = [&](const std::string& strPassword) {
        return LoginOnce(++nAttempt % 2 == 0 ? kPlain : kBlowfish, "Main", "alice", strPassword);
    };
    EXPECT_EQ(Attempt("wrong"), Refused(kInvalidPasswordCode, WillBeLocked("alice", 2)));
    EXPECT_EQ(Attempt("wrong"), Refused(kInvalidPasswordCode, WillBeLocked("alice", 1)));
    EXPECT_EQ(Attempt("alice-pw1"), Accepted());
    EXPECT_EQ(Attempt("wrong"), Refused(kInvalidPasswordCode, WillBeLocked("alice", 2)));
    EXPECT_EQ(Attempt("Alice-pw1"), Refused(kInvalidPasswordCode, WillBeLocked("alice", 1)));
    EXPECT_EQ(ConfigValue("Users", "alice_Locked"), "<absent>");
    EXPECT_EQ(Attempt("wrong"), Refused(kInvalidPasswordCode, kLockedNowText));
    EXPECT_EQ(LogCount(LoginLine("Main", "alice", false, kLockedNowText)), 1);

    EXPECT_EQ(ConfigValue("Users", "alice_Locked"), "1");
    EXPECT_EQ(ConfigValue("Users", "alice_DBLockedIn"), "Main");
    platform::AutomationDate dLocked = 0;
    ASSERT_TRUE(platform::TextToDate(ConfigValue("Users", "alice_LockedTime"), dLocked));
    EXPECT_LT(std::fabs(platform::Now() - dLocked), 1.0 / 24) << "locked about now";

    EXPECT_EQ(Attempt("alice-pw1"), Refused(13005, kLockedOutText));
    EXPECT_EQ(Attempt("wrong"), Refused(13005, kLockedOutText)) << "a locked account counts nothing";
    SetConfigValue("Users", "alice_LockedTime", DateFromNow(-29 * 60));
    EXPECT_EQ(Attempt("alice-pw1"), Refused(13005, kLockedOutText));
    SetConfigValue("Users", "alice_LockedTime", DateFromNow(-31 * 60));
    EXPECT_EQ(Attempt("alice-pw1"), Accepted());
    EXPECT_EQ(ConfigValue("Users", "alice_Locked"), "0");
    EXPECT_EQ(ConfigValue("Users", "alice_DBLockedIn"), "");
    // The count starts afresh after a lock.
    EXPECT_EQ(Attempt("wrong"), Refused(kInvalidPasswordCode, WillBeLocked("alice", 2)));
    EXPECT_TRUE(StopServer());
}

// A limit of 0 or 1 locks at the first wrong password. Where no lock can take
// effect (lockout off, or security off), wrong passwords get the store's own
// text, are not counted, and lock nothing.
TEST_F(LoginTest, TryLimitsAndAliasesWithoutLockout) {
    AddVssUsers({"dave", "erin", "fay", "gus"});
    m_vecUsers = {{"dave"}, {"erin"}, {"fay"}, {"gus"}};
    m_vecAliases = {
        {"Try0", m_strIni, Policy(1, 0, 0, -1, 0, 0, 30), {"dave"}},
        {"Try1", m_strIni, Policy(1, 0, 0, -1, 0, 1, 30), {"erin"}},
        {"NoLockout", m_strIni, Policy(1, 0, 0, -1, 0, 1, -1), {"fay"}},
        {"NoSecurity", m_strIni, Policy(0, 0, 0, -1, 0, 1, 30), {"gus"}},
    };
    Start();
    const struct {
        const char* pAlias;
        const char* pUser;
        bool bLocks;
    } cases[] = {
        {"Try0", "dave", true},
        {"Try1", "erin", true},
        {"NoLockout", "fay", false},
        {"NoSecurity", "gus", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pAlias);
        if (c.bLocks) {
            EXPECT_EQ(LoginOnce(kBlowfish, c.pAlias, c.pUser, "wrong"),
                      Refused(kInvalidPasswordCode, kLockedNowText));
            EXPECT_EQ(LoginOnce(kPlain, c.pAlias, c.pUser, std::string(c.pUser) + "-pw1"),
                      Refused(13005, kLockedOutText));
            EXPECT_EQ(ConfigValue("Users", std::string(c.pUser) + "_Locked"), "1");
        } else {
            for (int i = 0; i < 3; ++i) {
                EXPECT_EQ(LoginOnce(i % 2 == 0 ? kPlain : kBlowfish, c.pAlias, c.pUser, "wrong"),
                          Refused(kInvalidPasswordCode, kInvalidPasswordText));
            }
            EXPECT_EQ(LoginOnce(kPlain, c.pAlias, c.pUser, std::string(c.pUser) + "-pw1"), Accepted());
            EXPECT_EQ(ConfigValue("Users", std::string(c.pUser) + "_Locked"), "<absent>");
        }
    }
    EXPECT_TRUE(StopServer());
}

// Whether a lock found at login has run out: one the administrator set
// never does; one from failed logins does after the alias's lock time; one
// from an alias that is gone ends at once.
TEST_F(LoginTest, LocksRunOutByTheirAliasPolicy) {
    AddUsualWorld();
    Start();
    const struct {
        const char* pDatabase;
        double dAgeSeconds;
        bool bEnds;
    } cases[] = {
        {"", 3.0 * 365 * 86400, false},
        {"Main", 29 * 60, false},
        {"Main", 31 * 60, true},
        {"Gone", 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pDatabase) + " " + std::to_string(c.dAgeSeconds));
        SetConfigValue("Users", "alice_Locked", "1");
        SetConfigValue("Users", "alice_LockedTime", DateFromNow(-c.dAgeSeconds));
        SetConfigValue("Users", "alice_DBLockedIn", c.pDatabase);
        EXPECT_EQ(LoginOnce(kPlain, "Main", "alice", "alice-pw1"),
                  c.bEnds ? Accepted() : Refused(13005, kLockedOutText));
        EXPECT_EQ(ConfigValue("Users", "alice_Locked"), c.bEnds ? "0" : "1");
    }
    EXPECT_TRUE(StopServer());
}

// The login-time policy: what the reply says for a first login, a password
// set 10 days ago or 31 days ago with 30 days allowed, complexity, minimum
// length, no expiry and security off. frank's password has lower-case
// letters and digits only, 8 characters.
TEST_F(LoginTest, PolicyRepliesAtLogin) {
    ASSERT_EQ(vss::AdminAddUser(m_strIni, "frank", "frank123", false), vss::S_OK);
    m_vecUsers = {SUser("frank")};
    // A minute of slack keeps the test's own run time from turning 20 days
    // left into 19.
    const std::string strTenDaysAgo = DateFromNow(-10 * 86400 + 60);
    m_vecAliases = {
        {"First", m_strIni, Policy(1, 0, 0, 30, 0, 0, -1), {"frank"}},
        {"TenDays",
         m_strIni,
         Policy(1, 0, 0, 30, 0, 0, -1),
         {"frank"},
         "frank_FirstLogin=" + strTenDaysAgo + "\r\n"},
        {"Expired",
         m_strIni,
         Policy(1, 0, 0, 30, 0, 0, -1),
         {"frank"},
         "frank_FirstLogin=" + DateFromNow(-31 * 86400) + "\r\n"},
        {"Complex", m_strIni, Policy(1, 1, 0, -1, 0, 0, -1), {"frank"}},
        {"Long", m_strIni, Policy(1, 0, 12, -1, 0, 0, -1), {"frank"}},
        {"NoExpiry", m_strIni, Policy(1, 0, 8, -1, 0, 0, -1), {"frank"}},
        {"Off", m_strIni, Policy(0, 1, 12, 30, 0, 0, -1), {"frank"}},
    };
    Start();
    const struct {
        const char* pAlias;
        SLoginReply expected;
    } cases[] = {
        {"First", Accepted(kExpiredText, true, 0)},
        {"TenDays", Accepted("Completed", false, 20)},
        {"Expired", Accepted(kExpiredText, true, 0)},
        {"Complex",
         Accepted("Your password must contain capitals, numbers or punctuation! You must change it now!",
                  true, 0)},
        {"Long", Accepted("Your password must be at least 12 characters! You must change it now!", true, 0)},
        {"NoExpiry", Accepted("Completed", false, -1)},
        {"Off", Accepted("Completed", false, -1)},
    };
    for (const auto& c : cases) {
        for (const EPort ePort : {kPlain, kBlowfish}) {
            SCOPED_TRACE(std::string(c.pAlias) + " " + std::to_string(ePort));
            EXPECT_EQ(LoginOnce(ePort, c.pAlias, "frank", "frank123"), c.expected);
        }
    }
    EXPECT_TRUE(StopServer());
}

// Change Password: refused before a login; then for the user logged in last
// on the connection: accepted, refused by length and by history (with the
// history's size), the new password working at the next login and the old
// one not, the other user untouched, and the date and history written for
// the policy.
TEST_F(LoginTest, ChangePassword) {
    AddVssUsers({"alice", "bob"});
    m_vecUsers = {{"alice"}, {"bob"}};
    m_vecAliases = {{"History", m_strIni, Policy(1, 0, 7, 30, 3, 0, -1), {"alice", "bob"}}};
    Start();

    for (const EPort ePort : {kPlain, kBlowfish}) {
        std::unique_ptr<CClientConnection> pConnection = Connected(ePort);
        ASSERT_TRUE(pConnection);
        const client::SReply reply = ChangePassword(*pConnection, "whatever1");
        EXPECT_EQ(reply.nCode, 13008);
        EXPECT_EQ(reply.strText, "The user has not signed in");
    }
    EXPECT_EQ(LogCount(FailedLogLine("TLVV Service", "Check DB", "The user has not signed in")), 2);

    std::unique_ptr<CClientConnection> pConnection = Connected(kBlowfish);
    ASSERT_TRUE(pConnection);
    EXPECT_EQ(Login(*pConnection, "History", "bob", "bob-pw1"), Accepted(kExpiredText, true, 0));
    EXPECT_EQ(Login(*pConnection, "History", "alice", "alice-pw1"), Accepted(kExpiredText, true, 0));
    const struct {
        const char* pNew;
        int32_t nCode;
        const char* pText;
    } changes[] = {
        {"alice-pw2", 0, "Completed"},
        {"short", kPolicyRefusedCode, "Your password must be at least 7 characters!"},
        {"alice-pw2", kPolicyRefusedCode, "Your password cannot repeat any of your previous 3 passwords!"},
        {"alice-pw3", 0, "Completed"},
        {"ALICE-PW2", 0, "Completed"},
        {"alice-pw2", kPolicyRefusedCode, "Your password cannot repeat any of your previous 3 passwords!"},
        {"alice-pw4", 0, "Completed"},
    };
    for (const auto& change : changes) {
        SCOPED_TRACE(change.pNew);
        const client::SReply reply = ChangePassword(*pConnection, change.pNew);
        EXPECT_EQ(reply.nCode, change.nCode);
        EXPECT_EQ(reply.strText, change.pText);
    }
    EXPECT_EQ(LogCount("\tDatabase: 'History'\talice\tChange Password\tSuccessful\t\r\n"), 4);
    EXPECT_EQ(
        LogCount(
            "\tDatabase: 'History'\talice\tChange Password\tFailed\t\"Your password cannot repeat any of "
            "your previous 3 passwords!\"\t\r\n"),
        2);

    // The history keeps the newest three; the password date is now.
    EXPECT_EQ(ConfigValue("History", "alice_PasswordHistory0"), HistoryDigest("alice-pw3"));
    EXPECT_EQ(ConfigValue("History", "alice_PasswordHistory1"), HistoryDigest("ALICE-PW2"));
    EXPECT_EQ(ConfigValue("History", "alice_PasswordHistory2"), HistoryDigest("alice-pw4"));
    EXPECT_EQ(ConfigValue("History", "bob_FirstLogin"), "<absent>");

    EXPECT_EQ(LoginOnce(kPlain, "History", "alice", "alice-pw1"),
              Refused(kInvalidPasswordCode, kInvalidPasswordText));
    const SLoginReply fresh = LoginOnce(kPlain, "History", "alice", "alice-pw4");
    EXPECT_EQ(fresh.nCode, 0);
    EXPECT_EQ(fresh.strText, "Completed");
    EXPECT_FALSE(fresh.bMustChange);
    // 30 days less the few seconds since the change, in whole days.
    EXPECT_TRUE(fresh.nDays == 29 || fresh.nDays == 30) << fresh.nDays;
    EXPECT_EQ(LoginOnce(kPlain, "History", "bob", "bob-pw1"), Accepted(kExpiredText, true, 0));
    EXPECT_TRUE(StopServer());
}

// The keys: alice's never expires, bob's expired yesterday, locked's is
// good but its owner is locked; all for the server name "srv1".
void AddKeys(ConfigStore& store) {
    std::string strError;
    const auto Add = [&](const std::string& strUser, int32_t nNeverExpires, double dExpiresInDays) {
        UserKeyEntry entry;
        entry.strUserName = strUser;
        entry.strServerName = "srv1";
        entry.nNeverExpires = nNeverExpires;
        entry.dateExpire = ConfigDate::Of(platform::Now() + dExpiresInDays);
        entry.key = kAliceKey;
        ASSERT_TRUE(store.AddUserKey(entry, strError)) << strError;
    };
    Add("alice", 1, -10);
    Add("bob", 0, -1);
    Add("locked", 0, 10);
}

// A good key on each port (in every key mode), and every refusal of the key
// check, on the Blowfish port; the refused logins leave the connection on
// its key.
TEST_F(LoginTest, UserKeyLoginChecksTheKey) {
    AddUsualWorld();
    Start(true, AddKeys);

    SKeyLogin good;
    for (const EPort ePort : {kPlain, kBlowfish}) {
        std::unique_ptr<CClientConnection> pConnection = Connected(ePort);
        ASSERT_TRUE(pConnection);
        EXPECT_EQ(ReadLoginReply(*pConnection, KeyLoginRequest(good)), Accepted());
        if (ePort == kPlain) {
            EXPECT_EQ(pConnection->Ping(), SB_OK) << "no cipher on the plain port";
        }
    }
    // Another key mode proves the key as well, but keeps the channel's key.
    {
        SKeyLogin modeZero = good;
        modeZero.nKeyMode = 0;
        std::unique_ptr<CClientConnection> pConnection = Connected(kBlowfish);
        ASSERT_TRUE(pConnection);
        EXPECT_EQ(ReadLoginReply(*pConnection, KeyLoginRequest(modeZero)), Accepted());
        EXPECT_EQ(pConnection->Ping(), SB_OK) << pConnection->LastError();
        modeZero.proofKey = kOtherKey;
        EXPECT_EQ(ReadLoginReply(*pConnection, KeyLoginRequest(modeZero)),
                  Refused(13012, "The key for encryption is different from the one on server side."));
    }

    const auto With = [&](const std::function<void(SKeyLogin&)>& fnChange) {
        SKeyLogin login = good;
        fnChange(login);
        return login;
    };
    const struct {
        const char* pName;
        SKeyLogin login;
        SLoginReply expected;
    } cases[] = {
        {"no key for the server", With([](SKeyLogin& l) { l.strServer = "srv2"; }),
         Refused(13010,
                 "The user does not have a key in server side. Please contact your system administrator.")},
        {"no key for the user", With([](SKeyLogin& l) { l.strUser = "ghost"; }),
         Refused(13010,
                 "The user does not have a key in server side. Please contact your system administrator.")},
        {"no access", With([](SKeyLogin& l) { l.strUser = "carol"; }),
         Refused(13005, "User carol can't access the Database alias Main")},
        {"expired", With([](SKeyLogin& l) {
             l.strUser = "bob";
             l.strPassword = "bob-pw1";
         }),
         Refused(13011, "The key is expired. Please contact your system administrator.")},
        {"wrong proof", With([](SKeyLogin& l) { l.proofKey = kOtherKey; }),
         Refused(13012, "The key for encryption is different from the one on server side.")},
        {"locked owner", With([](SKeyLogin& l) {
             l.strUser = "locked";
             l.strPassword = "locked-pw1";
         }),
         Refused(13006, kLockedOutText)},
        {"no database path", With([](SKeyLogin& l) { l.strAlias = "NoPath"; }),
         Refused(13003, "Error reading server configuration file or database alias not found.")},
        // The password enciphered under another key deciphers to a wrong one.
        {"password under another key", With([](SKeyLogin& l) { l.key = kOtherKey; }),
         Refused(kInvalidPasswordCode, WillBeLocked("alice", 2))},
        {"wrong password", With([](SKeyLogin& l) { l.strPassword = "alice-pw2"; }),
         Refused(kInvalidPasswordCode, WillBeLocked("alice", 1))},
    };
    std::unique_ptr<CClientConnection> pConnection = Connected(kBlowfish);
    ASSERT_TRUE(pConnection);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pName);
        EXPECT_EQ(ReadLoginReply(*pConnection, KeyLoginRequest(c.login)), c.expected);
        EXPECT_EQ(pConnection->Ping(), SB_OK) << pConnection->LastError();
    }
    EXPECT_EQ(LogCount(LoginLine("Main", "alice", false, WillBeLocked("alice", 1))), 1);
    EXPECT_TRUE(StopServer());
}

// After a login with a user key in the checking mode, the server's next
// reply deciphers only under the user's key, and it understands requests
// only under that key.
TEST_F(LoginTest, UserKeyLoginMovesTheChannelToTheKey) {
    AddUsualWorld();
    Start(true, AddKeys);
    std::unique_ptr<CClientConnection> pConnection = Connected(kBlowfish);
    ASSERT_TRUE(pConnection);
    ASSERT_EQ(ReadLoginReply(*pConnection, KeyLoginRequest(SKeyLogin{})), Accepted());

    auto& send = dynamic_cast<CSecureSocketSendBuffer&>(pConnection->SendBuffer());
    auto& recv = dynamic_cast<CSecureSocketRecvBuffer&>(pConnection->RecvBuffer());
    send.SetKey(kAliceKey);
    CWireRequest ping;
    ping.nCode = 0x52;
    ASSERT_EQ(pConnection->SendRequest(ping), SB_OK);
    ASSERT_EQ(recv.ReceiveMessage(pConnection->Socket()), SB_OK);
    ASSERT_EQ(recv.GetHeader().nOriginalLength, 1u);
    EXPECT_NE(recv.ReadByte(), 1) << "the reply deciphered under the initial key";

    recv.SetKey(kAliceKey);
    EXPECT_EQ(pConnection->Ping(), SB_OK) << pConnection->LastError();
    // The whole session goes on under the key.
    const client::SReply reply = ChangePassword(*pConnection, "alice-pw2");
    EXPECT_EQ(reply.nCode, 0) << reply.strText;

    // A request under the initial key is garbage to the server now.
    send.SetKey(kInitialChannelKey);
    ASSERT_EQ(pConnection->SendRequest(ping), SB_OK);
    EXPECT_TRUE(ClosedWithoutReply(*pConnection));
    EXPECT_TRUE(StopServer());
}

// A password length that is negative or beyond the request ends the
// connection without a reply; the server serves the next client.
TEST_F(LoginTest, HostilePasswordLengthsEndTheConnection) {
    AddUsualWorld();
    Start(true, AddKeys);
    for (const int32_t nLength : {-1, -8, 33, 1 << 30, 0x7fffffff}) {
        SCOPED_TRACE(nLength);
        std::unique_ptr<CClientConnection> pConnection = Connected(kPlain);
        ASSERT_TRUE(pConnection);
        CSocketSendBuffer& buffer = pConnection->SendBuffer();
        buffer.Reset();
        buffer.WriteByte(kUserKeyLogin);
        buffer.WriteString("Main");
        buffer.WriteString("alice");
        buffer.WriteString("srv1");
        buffer.WriteInt(1);
        buffer.WriteInt(nLength);
        const std::string strBytes = Encipher(kAliceKey, "alice-pw1") + KeyBytes(kAliceKey);  // 32 bytes left
        buffer.WriteBytes(strBytes.data(), strBytes.size());
        ASSERT_EQ(buffer.SendMessage(pConnection->Socket()), SB_OK);
        EXPECT_TRUE(ClosedWithoutReply(*pConnection));
    }
    EXPECT_EQ(LoginOnce(kPlain, "Main", "alice", "alice-pw1"), Accepted());
    EXPECT_TRUE(StopServer());
}

// Fifty clients at once on both ports: alice logs in with the right
// password, victim and victim2 with wrong ones (twelve and three times)
// against a limit of five. Whatever the order, the replies are those of one
// attempt after another: every countdown value once, one lock, the rest
// refused as locked; victim2 is not locked and its count stands at three.
// Nothing deadlocks: the server serves and stops afterwards.
TEST_F(LoginTest, FiftyClientsAtOnceMatchASerialReplay) {
    AddVssUsers({"alice", "victim", "victim2"});
    m_vecUsers = {{"alice"}, {"victim"}, {"victim2"}};
    m_vecAliases = {{"Main", m_strIni, Policy(1, 0, 0, -1, 0, 5, 30), {"alice", "victim", "victim2"}}};
    Start(false);

    constexpr int kClients = 50;
    constexpr int kVictim = 12;
    constexpr int kVictim2 = 3;
    std::vector<std::string> vecUsers;
    for (int i = 0; i < kClients; ++i) {
        vecUsers.push_back(i < kVictim ? "victim" : i < kVictim + kVictim2 ? "victim2" : "alice");
    }
    std::vector<std::unique_ptr<CClientConnection>> vecConnections;
    for (int i = 0; i < kClients; ++i) {
        vecConnections.push_back(Connected(i % 2 == 0 ? kPlain : kBlowfish));
        ASSERT_TRUE(vecConnections.back());
    }
    std::vector<SLoginReply> vecReplies(kClients);
    std::barrier start(kClients);
    std::vector<std::thread> vecThreads;
    for (int i = 0; i < kClients; ++i) {
        vecThreads.emplace_back([&, i] {
            start.arrive_and_wait();
            const std::string strPassword = vecUsers[i] == "alice" ? "alice-pw1" : "wrong";
            vecReplies[i] = Login(*vecConnections[i], "Main", vecUsers[i], strPassword);
        });
    }
    for (std::thread& thread : vecThreads) {
        thread.join();
    }

    std::map<std::string, std::map<std::string, int>> mapSeen;  // user -> text -> count
    for (int i = 0; i < kClients; ++i) {
        ++mapSeen[vecUsers[i]][std::to_string(vecReplies[i].nCode) + " " + vecReplies[i].strText];
    }
    const auto Key = [](int32_t nCode, const std::string& strText) {
        return std::to_string(nCode) + " " + strText;
    };
    std::map<std::string, int> mapVictim = {{Key(kInvalidPasswordCode, kLockedNowText), 1},
                                            {Key(13005, kLockedOutText), kVictim - 5}};
    for (int n = 1; n <= 4; ++n) {
        mapVictim[Key(kInvalidPasswordCode, WillBeLocked("victim", n))] = 1;
    }
    std::map<std::string, int> mapVictim2;
    for (int n = 2; n <= 4; ++n) {
        mapVictim2[Key(kInvalidPasswordCode, WillBeLocked("victim2", n))] = 1;
    }
    EXPECT_EQ(mapSeen["victim"], mapVictim);
    EXPECT_EQ(mapSeen["victim2"], mapVictim2);
    EXPECT_EQ(mapSeen["alice"],
              (std::map<std::string, int>{{Key(0, "Completed"), kClients - kVictim - kVictim2}}));

    EXPECT_EQ(ConfigValue("Users", "victim_Locked"), "1");
    EXPECT_EQ(ConfigValue("Users", "victim2_Locked"), "<absent>");
    EXPECT_EQ(LoginOnce(kPlain, "Main", "victim2", "wrong"),
              Refused(kInvalidPasswordCode, WillBeLocked("victim2", 1)));
    EXPECT_EQ(LoginOnce(kBlowfish, "Main", "alice", "alice-pw1"), Accepted());
    EXPECT_EQ(m_directory.ReadLog().find("\tLogin\t"), std::string::npos) << "login lines are switched off";
    vecConnections.clear();
    EXPECT_TRUE(StopServer());
}

}  // namespace
}  // namespace tlvv::e2e
