// The session check in this process: no login, a database object that no
// longer answers, and an open database, each with what it sends and logs.
#include "service/session/SessionCheck.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <fstream>
#include <iterator>
#include <memory>

#include "outside/vss/VssAdmin.h"
#include "outside/vss/VssDatabase.h"
#include "service/log/ServerLog.h"
#include "service/session/ClientSession.h"
#include "service/session/SessionTestSupport.h"

namespace tlvv {
namespace {

using SessionCheckTest = sessiontest::CSocketSessionFixture;

TEST_F(SessionCheckTest, WithoutLoginRefusesWith13008) {
    bool bUsable = false;
    EXPECT_FALSE(CheckSession(*m_pSession, bUsable));
    EXPECT_TRUE(bUsable);
    EXPECT_EQ(Reply(), std::make_pair(kReplyNotSignedIn, std::string(kNotSignedInText)));
    EXPECT_NE(Log().find("\tTLVV Service\tCheck DB\tFailed\t\"The user has not signed in\"\t\r\n"),
              std::string::npos)
        << Log();
}

// A database object that does not answer (here one that was never opened)
// is refused with 13009 and logged under the session's alias and user.
TEST_F(SessionCheckTest, ADatabaseThatDoesNotAnswerRefusesWith13009) {
    SSessionLogin& login = m_pSession->Login();
    login.pDatabase = vss::CreateVssDatabase(false);
    ASSERT_TRUE(login.pDatabase);
    login.strAlias = "Main";
    login.strUserName = "alice";
    bool bUsable = false;
    EXPECT_FALSE(CheckSession(*m_pSession, bUsable));
    EXPECT_TRUE(bUsable);
    EXPECT_EQ(Reply(), std::make_pair(kReplyDatabaseNotOpen, std::string(kDatabaseNotOpenText)));
    EXPECT_NE(Log().find(std::string("\tDatabase: 'Main'\talice\tCheck DB\tFailed\t\"") +
                         kDatabaseNotOpenText + "\"\t\r\n"),
              std::string::npos)
        << Log();
}

TEST_F(SessionCheckTest, AnOpenDatabaseGoesOnWithoutAReply) {
    std::string strIni;
    ASSERT_EQ(vss::CreateVssDatabaseFolder(PathOf("db"), "Adm1n!", false, &strIni), vss::S_OK);
    SSessionLogin& login = m_pSession->Login();
    login.pDatabase = vss::CreateVssDatabase(false);
    ASSERT_EQ(login.pDatabase->Open(strIni, "Admin", "Adm1n!"), vss::S_OK);
    bool bUsable = false;
    EXPECT_TRUE(CheckSession(*m_pSession, bUsable));
    EXPECT_TRUE(bUsable);
    // Nothing was sent: the next thing the peer reads is what follows.
    m_pSession->SendErrorReply(7, "next");
    EXPECT_EQ(Reply(), std::make_pair(int32_t{7}, std::string("next")));
    EXPECT_EQ(Log(), "");
}

}  // namespace
}  // namespace tlvv
