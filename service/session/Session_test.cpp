// The session's own rules: which files its end removes or hands back, and
// which client versions count as new.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/Process.h"
#include "service/session/ClientSession.h"
#include "wire/GreetingProtocol.h"
#include "service/session/SessionTestSupport.h"

namespace tlvv {
namespace {

namespace fs = std::filesystem;

class SessionTest : public sessiontest::CSessionFixture {};

TEST_F(SessionTest, EndCleanupRemovesOnlyThisSessionsFiles) {
    constexpr uint32_t kSessionNumber = 57;
    const std::string strOwn = SessionTempFilePrefix(platform::CurrentProcessId(), kSessionNumber);
    const std::string strOther = SessionTempFilePrefix(platform::CurrentProcessId(), kSessionNumber + 1);
    const struct {
        std::string strName;
        bool bRemovedWhenLoggedIn;
    } files[] = {
        {strOwn + "1T2L3V~_.tmp", true},
        {strOwn + "BigFile0102T2L3V~_.tmp", true},
        {strOther + "1T2L3V~_.tmp", false},     // another session's
        {strOwn + "1T2L3V~_.tmp.keep", false},  // not the tail
        {"unrelated.tmp", false},
    };
    for (const bool bLoggedIn : {false, true}) {
        SCOPED_TRACE(bLoggedIn);
        for (const auto& file : files) {
            std::ofstream(PathOf(file.strName)) << "x";
        }
        // A file an operation was using, not cached: deleted in any state.
        const std::string strInUse = PathOf("in-use.bin");
        std::ofstream(strInUse) << "x";
        // A directory that matches the pattern is not a file of ours.
        fs::create_directories(PathOf(strOwn + "dirT2L3V~_.tmp"));

        const auto pParams = Params(kInvalidSocket);
        pParams->strTempDirectory = Directory() + "/";  // a trailing separator is ignored
        {
            CClientSession session(*pParams);
            session.AddFileInUse(strInUse, false);
            session.Login().nLoggedIn = bLoggedIn ? 1 : 0;
            session.Login().nSessionNumber = kSessionNumber;
        }
        EXPECT_FALSE(fs::exists(strInUse));
        EXPECT_TRUE(fs::is_directory(PathOf(strOwn + "dirT2L3V~_.tmp")));
        for (const auto& file : files) {
            EXPECT_EQ(fs::exists(PathOf(file.strName)), !(bLoggedIn && file.bRemovedWhenLoggedIn))
                << file.strName;
        }
    }
}

TEST_F(SessionTest, CachedFilesInUseGoBackToTheCache) {
    std::vector<std::string> vecReleased;
    m_context.SetCachedFileReleaser([&](const std::string& strPath) { vecReleased.push_back(strPath); });
    const std::string strCached = PathOf("cached.bin");
    std::ofstream(strCached) << "x";
    {
        const auto pParams = Params(kInvalidSocket);
        CClientSession session(*pParams);
        session.AddFileInUse(strCached, true);
    }
    m_context.SetCachedFileReleaser(nullptr);
    EXPECT_EQ(vecReleased, std::vector<std::string>{strCached});
    EXPECT_TRUE(fs::exists(strCached)) << "the cache owns it";
}

// The comparison is textual, as deployed clients were matched.
TEST(GreetingProtocolTest, NewClientVersionsCompareAsText) {
    const struct {
        const char* pVersion;
        bool bNew;
    } cases[] = {{"6.1", false},  {"6.2", true}, {"6.2.1", true}, {"6.3", true}, {"7", true},
                 {"6.10", false}, {"", false},   {"5.9", false},  {"6.2b", true}};
    for (const auto& c : cases) {
        EXPECT_EQ(IsNewClientVersion(c.pVersion), c.bNew) << c.pVersion;
    }
}

}  // namespace
}  // namespace tlvv
