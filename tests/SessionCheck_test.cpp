// The session check that operations after a login run first, against the
// real server and store: once the logged-in database can no longer be used
// by the session (its folder removed, its user removed by the
// administrator), the next operation is refused with 13009 and its text and
// logged, and the connection stays usable.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "client/ClientLogin.h"
#include "outside/vss/VssAdmin.h"
#include "tests/DispatchTestSupport.h"

namespace tlvv::e2e {
namespace {

using client::CClientConnection;

// The code and text are compared exactly against the reply, and the text also appears, quoted,
// inside the expected log line.
constexpr int32_t kDatabaseNotOpenCode = 13009;
constexpr char kDatabaseNotOpenText[] =
    "Database not open. Maybe the password of the user who have logged into this database was changed; "
    "re-login to the server can resolve this problem.";

// One alias per database, each open to alice, without a password policy.
std::string AliasSections(const std::vector<std::pair<std::string, std::string>>& vecAliases) {
    // The config starts with one active user, then the database count and one index=alias line per
    // alias. For example, {{"A","a.ini"},{"B","b.ini"}} gives DatabaseCount=2, "0=A" and "1=B",
    // followed by sections [A] and [B], each naming its ini.
    std::string strText = "[Users]\r\nUserCount=1\r\nUser0_Name=alice\r\nUser0_Active=1\r\n";
    strText += "[Databases]\r\nDatabaseCount=" + std::to_string(vecAliases.size()) + "\r\n";
    for (std::size_t i = 0; i < vecAliases.size(); ++i) {
        strText += std::to_string(i) + "=" + vecAliases[i].first + "\r\n";
    }
    // Each alias gets its own section with security off, password limits at 0 or -1, and alice as
    // its only user.
    for (const auto& [strAlias, strIni] : vecAliases) {
        strText += "[" + strAlias + "]\r\nVSSatabaseName=" + strIni +
                   "\r\nEnableSecurity=0\r\nPasswordComplexity=0\r\nPasswordMinLength=0\r\n"
                   "PasswordMaxDay=-1\r\nPasswordHistoryCount=0\r\nPasswordTryNumber=0\r\n"
                   "TimeLockedLong=-1\r\nUserCount=1\r\nUser0_Name=alice\r\n";
    }
    return strText;
}

class SessionCheckTest : public CServedServerTest {
protected:
    void SetUp() override {
        // Set with overwrite on, so each test points the variable at its own directory's platform
        // root.
        CServedServerTest::SetUp();
        // The test's own store calls take their mutexes under the server's root.
        ::setenv("TLVV_PLATFORM_ROOT", m_directory.PlatformRoot().c_str(), 1);
    }

    // A database folder with alice; its srcsafe.ini path.
    std::string MakeDatabase(const std::string& strName) {
        // EXPECT rather than ASSERT, because ASSERT cannot return a value. On failure the path
        // still comes back, and the test fails later as well.
        std::string strIni;
        EXPECT_EQ(vss::CreateVssDatabaseFolder(m_directory.FilePath(strName), "Adm1n!", false, &strIni),
                  vss::S_OK);
        EXPECT_EQ(vss::AdminAddUser(strIni, "alice", "alice-pw1", false), vss::S_OK);
        return strIni;
    }

    // Connects, logs in as alice and expects reply code 0. Failures are recorded with EXPECT and
    // the connection is still returned.
    std::unique_ptr<CClientConnection> LoggedIn(EPort ePort, const std::string& strAlias) {
        auto pConnection = std::make_unique<CClientConnection>(ClientOptions());
        EXPECT_EQ(pConnection->Connect("127.0.0.1", Port(ePort)), SB_OK) << pConnection->LastError();
        client::SLoginReply login;
        EXPECT_EQ(client::LoginWithPassword(*pConnection, strAlias, "alice", "alice-pw1", login), SB_OK)
            << login.strError;
        EXPECT_EQ(login.reply.nCode, 0) << login.reply.strText;
        return pConnection;
    }
};

TEST_F(SessionCheckTest, OperationAfterTheDatabaseWentAwayIsRefused) {
    const std::string strKeptIni = MakeDatabase("kept");
    const std::string strGoneIni = MakeDatabase("gone");
    const std::string strUserGoneIni = MakeDatabase("usergone");
    // The System Log switch for password changes is turned on, so the ChangePassword calls below
    // leave log lines that can be counted.
    StartServer(std::nullopt,
                AliasSections({{"Kept", strKeptIni}, {"Gone", strGoneIni}, {"UserGone", strUserGoneIni}}) +
                    "[System Log]\r\nIsLogChangepassword=1\r\n");

    // Each case pairs an alias and a port with damage done after login. "Gone" deletes the
    // database folder over the plain port. "UserGone" removes alice through the admin tool over
    // the Blowfish port. An ASSERT inside the lambda returns only from the lambda.
    const struct {
        const char* pszAlias;
        EPort ePort;
        std::function<void()> fnDamage;
    } cases[] = {
        {"Gone", kPlain, [&] { std::filesystem::remove_all(m_directory.FilePath("gone")); }},
        {"UserGone", kBlowfish,
         [&] {
             std::string strOutput;
             ASSERT_EQ(m_directory.RunVssAdmin({"removeuser", m_directory.FilePath("usergone"), "alice"},
                                               &strOutput),
                       0)
                 << strOutput;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszAlias);
        // Logging in before the damage means the session is already open when the database becomes
        // unusable.
        std::unique_ptr<CClientConnection> pConnection = LoggedIn(c.ePort, c.pszAlias);
        ASSERT_TRUE(pConnection);
        c.fnDamage();
        client::SReply reply;
        // SB_OK only means the exchange succeeded. The refusal is carried in reply.nCode and
        // reply.strText.
        ASSERT_EQ(client::ChangePassword(*pConnection, "alice-pw2", reply), SB_OK)
            << pConnection->LastError();
        EXPECT_EQ(reply.nCode, kDatabaseNotOpenCode);
        EXPECT_EQ(reply.strText, kDatabaseNotOpenText);
        EXPECT_EQ(pConnection->Ping(), SB_OK) << "the refusal keeps the connection";
        // The expected line is tab-separated: the quoted alias, the user, "Check DB", "Failed",
        // then the quoted text, ending in CRLF.
        EXPECT_TRUE(WaitForLogCount(m_directory,
                                    "\tDatabase: '" + std::string(c.pszAlias) +
                                        "'\talice\tCheck DB\tFailed\t\"" + kDatabaseNotOpenText + "\"\t\r\n",
                                    1))
            << m_directory.ReadLog();
    }

    // The untouched database's session goes on.
    std::unique_ptr<CClientConnection> pKept = LoggedIn(kPlain, "Kept");
    ASSERT_TRUE(pKept);
    client::SReply reply;
    // Kept was never damaged, so the same request succeeds with code 0. The check refuses only
    // sessions whose database is gone.
    ASSERT_EQ(client::ChangePassword(*pKept, "alice-pw2", reply), SB_OK) << pKept->LastError();
    EXPECT_EQ(reply.nCode, 0) << reply.strText;
    EXPECT_TRUE(StopServer());
}

}  // namespace
}  // namespace tlvv::e2e
