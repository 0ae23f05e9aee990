/*
 * Tests how the temp-path setting is trimmed and how PrepareTempDirectory picks a directory. It
 * either takes the configured directory or falls back to "temp" under the program directory, and
 * reports success, the chosen path and a message. Each test gets a scratch root with a "program"
 * subdirectory. Each table case removes the fallback, runs its own setup, calls the function, and
 * checks the result and message. On success it also checks that the chosen directory exists and
 * holds no probe entry.
 */
#include "service/host/TempDirectory.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "testsupport/ScratchDirectory.h"

namespace tlvv {
namespace {

namespace fs = std::filesystem;

// The rows show that surrounding whitespace (spaces, TAB, CR, LF) is removed and then at most one
// trailing slash is dropped. A lone "/" keeps its slash, so "//" loses only one and gives "/".
// All-blank input gives "".
TEST(TempDirectoryTest, SettingIsTrimmedAndLosesOneTrailingSlash) {
    const struct {
        const char* pSetting;
        const char* pExpected;
    } cases[] = {
        {"/var/tlvv/temp", "/var/tlvv/temp"},
        {"  /var/tlvv/temp/  ", "/var/tlvv/temp"},
        {"\t/var/tlvv/temp\r\n", "/var/tlvv/temp"},
        {"/var/tlvv/temp//", "/var/tlvv/temp/"},  // only one slash goes
        {"relative/", "relative"},
        {"/", "/"},  // the root keeps its slash
        {"  /  ", "/"},
        {"//", "/"},
        {"   ", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        // The setting streamed after the check names the row that failed.
        EXPECT_EQ(TrimTempPathSetting(c.pSetting), c.pExpected) << "setting '" << c.pSetting << "'";
    }
}

class PrepareTempDirectoryTest : public ::testing::Test {
protected:
    // gtest builds a new fixture for every test, so each test starts with its own scratch root and
    // an empty program directory.
    void SetUp() override {
        m_strRoot = m_scratch.Path();
        m_strProgram = m_strRoot + "/program";
        fs::create_directory(m_strProgram);
    }

    // Puts a regular file where a directory is expected. The temporary stream closes at the end of
    // the statement, so the file exists before the next step.
    static void WriteFile(const std::string& strPath) { std::ofstream(strPath) << "not a directory"; }

    testsupport::CScratchDirectory m_scratch{"tempdir"};
    std::string m_strRoot;
    std::string m_strProgram;
};

// The cases share one scratch tree and run in order, so directories made by earlier rows remain.
// Only the fallback is reset per case.
TEST_F(PrepareTempDirectoryTest, ChoosesConfiguredOrFallbackDirectory) {
    const std::string strFallback = m_strProgram + "/temp";
    const struct {
        const char* pName;
        std::string strSetting;
        std::function<void()> fnPrepare;
        bool bOk;
        std::string strDirectory;
        const char* pMessage;
    } cases[] = {
        {"existing directory passes the probe", "  " + m_strRoot + "/given/ ",
         [&] { fs::create_directory(m_strRoot + "/given"); }, true, m_strRoot + "/given",
         "Temp path is ready"},
        // A directory made just now is ours and empty: no probe needed.
        {"missing directory is created", m_strRoot + "/fresh", [] {}, true, m_strRoot + "/fresh", ""},
        {"only one level is created", m_strRoot + "/a/b", [] {}, true, strFallback, "Temp path is ready"},
        {"a file falls back", m_strRoot + "/plain", [&] { WriteFile(m_strRoot + "/plain"); }, true,
         strFallback, "Temp path is ready"},
        {"empty setting falls back", "", [] {}, true, strFallback, "Temp path is ready"},
        {"leftover probe fails the test", m_strRoot + "/stale",
         [&] { fs::create_directories(m_strRoot + "/stale/" + kTempProbeName); }, false, m_strRoot + "/stale",
         "The user has no permission of the temp path"},
        {"unusable fallback", "", [&] { WriteFile(strFallback); }, false, "", "Error creating temp dir"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pName);
        // Without this, the fallback created by earlier rows would still be a directory. The last
        // row could then not put a file in its place, and the fallback would succeed.
        fs::remove_all(strFallback);
        c.fnPrepare();
        std::string strDirectory;
        std::string strMessage;
        // Both out-params start empty, so an expected empty message is compared against this
        // untouched empty string.
        EXPECT_EQ(PrepareTempDirectory(c.strSetting, m_strProgram, strDirectory, strMessage), c.bOk);
        EXPECT_EQ(strMessage, c.pMessage);
        // On failure the chosen directory is not checked. The directory listed in the
        // leftover-probe row is ignored.
        if (c.bOk) {
            EXPECT_EQ(strDirectory, c.strDirectory);
            EXPECT_TRUE(fs::is_directory(strDirectory));
            EXPECT_FALSE(fs::exists(strDirectory + "/" + kTempProbeName))
                << "the probe must not be left behind";
        }
    }
}

}  // namespace
}  // namespace tlvv
