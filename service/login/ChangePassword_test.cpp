// Change Password in this process, on a session whose login is made by hand:
// what the reply says when the logged-in user is, and is not, in the alias's
// list of the session's configuration.
#include "service/login/ChangePassword.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>

#include "outside/vss/VssAdmin.h"
#include "outside/vss/VssDatabase.h"
#include "service/session/ClientSession.h"
#include "service/session/SessionTestSupport.h"
#include "wire/RequestTable.h"

namespace tlvv {
namespace {

class ChangePasswordTest : public sessiontest::CSocketSessionFixture {
protected:
    // alice logged in to "Main" (security off), whose list is still empty.
    void SetUp() override {
        CSocketSessionFixture::SetUp();

        std::string strIni;
        ASSERT_EQ(vss::CreateVssDatabaseFolder(PathOf("db"), "Adm1n!", false, &strIni), vss::S_OK);
        ASSERT_EQ(vss::AdminAddUser(strIni, "alice", "alice-pw1", false), vss::S_OK);
        ConfigStore& config = m_pSession->Config();
        std::string strError;
        UserEntry alice;
        alice.strName = "alice";
        alice.nActive = 1;
        ASSERT_TRUE(config.AddUser(alice, strError)) << strError;
        ASSERT_TRUE(config.AddDatabase("Main", strIni, strError)) << strError;
        LogSwitches switches = config.GetLogSwitches();
        switches.nChangePassword = 1;
        config.SetLogSwitches(switches);

        SSessionLogin& login = m_pSession->Login();
        login.pDatabase = vss::CreateVssDatabase(false);
        ASSERT_EQ(login.pDatabase->Open(strIni, "alice", "alice-pw1"), vss::S_OK);
        login.strAlias = "Main";
        login.strUserName = "alice";
        login.strPassword = "alice-pw1";
        login.bConfigLoaded = true;
        login.nLoggedIn = 1;
    }
    std::pair<int32_t, std::string> Change(const std::string& strNew) {
        using Row = SRequestRow<ECommand::ChangePassword>;
        EXPECT_TRUE(HandleChangePassword(
            *m_pSession, MakeRequest<ECommand::ChangePassword>({{Row::NewPassword, WireString(strNew)}})));
        return Reply();
    }
};

// Not in the list: refused with the policy's code and no text at all (the
// reason stays with the store), and the password stays. In the list: done.
TEST_F(ChangePasswordTest, AUserNotInTheAliasListIsRefusedWithoutText) {
    EXPECT_EQ(Change("alice-pw2"), std::make_pair(kReplyPasswordRefused, std::string()));
    EXPECT_EQ(m_pSession->Login().strPassword, "alice-pw1");
    EXPECT_EQ(m_pSession->Config().GetLastError(), "User \"alice\" cann't access database \"Main\".");
    EXPECT_NE(Log().find("\tDatabase: 'Main'\talice\tChange Password\tFailed\t\"\"\t\r\n"), std::string::npos)
        << Log();

    std::string strError;
    ASSERT_TRUE(m_pSession->Config().SetDatabaseUsers("Main", {"alice"}, strError)) << strError;
    EXPECT_EQ(Change("alice-pw2"), std::make_pair(int32_t{0}, std::string("Completed")));
    EXPECT_EQ(m_pSession->Login().strPassword, "alice-pw2");
}

}  // namespace
}  // namespace tlvv
