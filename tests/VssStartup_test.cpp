// The server and the installed source-control component: start-up with the
// component missing, older or newer, and the administrator's tool run as a
// program from database creation to a listed tree.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "client/ClientConnection.h"
#include "tests/ServerHarness.h"

namespace tlvv::e2e {
namespace {

namespace fs = std::filesystem;

// Only a broken server makes a client wait this long.
constexpr int kClientTimeoutMs = testsupport::kHangTimeoutMs;

// Expected verbatim on stderr, followed by a newline, and once inside the quoted log line.
constexpr char kProbeMessage[] =
    "CreateInstance() of a VSS Database failed. The Visual SourceSafe Automation interface may not be "
    "ready. You may need to install a copy of Visual SourceSafe on the server.";

// The plain and secure ports come from FreeLoopbackPorts. If fewer than two come back, the
// settings keep their defaults.
SServerSettings ServingSettings() {
    const std::vector<uint16_t> vecPorts = FreeLoopbackPorts(2);
    SServerSettings settings;
    if (vecPorts.size() == 2) {
        settings.nUnSecurityPort = vecPorts[0];
        settings.nSecurityPort = vecPorts[1];
    }
    return settings;
}

// Parent directories are created first, so nested paths such as docs/readme.txt can be written.
// Binary mode with truncation keeps the bytes exactly, including any NULs.
void WriteFile(const std::string& strPath, const std::string& strBytes) {
    fs::create_directories(fs::path(strPath).parent_path());
    std::ofstream(strPath, std::ios::binary | std::ios::trunc) << strBytes;
}

TEST(VssStartupTest, StartUpWithoutTheComponentFailsWithTheProbeMessage) {
    CProgramDirectory directory;
    ASSERT_TRUE(directory.Ok());
    // The component is unregistered before the config is written, so the server's start-up probe
    // finds it missing.
    ASSERT_EQ(directory.RunVssAdmin({"unregister"}), 0);
    ASSERT_TRUE(directory.WriteConfig(ServingSettings()));

    CServerProcess server(directory);
    ASSERT_TRUE(server.Start());
    int nExitCode = 0;
    // The server is expected to stop on its own, so the test waits for its exit instead of reading
    // a start line.
    ASSERT_TRUE(server.WaitForExit(nExitCode));
    EXPECT_NE(nExitCode, 0);
    EXPECT_EQ(server.Stderr(), std::string(kProbeMessage) + "\n");
    const std::string strLog = directory.ReadLog();
    EXPECT_EQ(CountOccurrences(strLog, std::string("\tTLVV Service\tSystem Checking\tFailed\t\"") +
                                           kProbeMessage + "\"\t\r\n"),
              1)
        << strLog;
}

// Both start; only the newer one turns the VSS-6 flag on for a new client.
TEST(VssStartupTest, OlderAndNewerComponentsBothLetTheServerStart) {
    // Each variant gets a fresh directory and a fresh server, so the registration of one cannot
    // leak into the other.
    for (const bool bOlder : {true, false}) {
        SCOPED_TRACE(bOlder ? "older" : "newer");
        CProgramDirectory directory;
        ASSERT_TRUE(directory.Ok());
        std::vector<std::string> vecArgs = {"register"};
        if (bOlder) {
            vecArgs.push_back("--older");
        }
        ASSERT_EQ(directory.RunVssAdmin(vecArgs), 0);
        const SServerSettings settings = ServingSettings();
        ASSERT_TRUE(directory.WriteConfig(settings));

        CServerProcess server(directory);
        std::string strLine;
        ASSERT_TRUE(StartServerAndReadLine(server, strLine)) << server.Stderr();
        EXPECT_EQ(strLine, "Server started successfully.");
        client::SClientOptions options;
        // A client announcing 6.2 gets the flag in its greeting. Its value is 0 with the older
        // component and 1 with the newer one.
        options.strClientVersion = "6.2";
        options.nTimeoutMs = kClientTimeoutMs;
        client::CClientConnection connection(options);
        ASSERT_EQ(connection.Connect("127.0.0.1", static_cast<uint16_t>(settings.nUnSecurityPort)), SB_OK)
            << connection.LastError();
        EXPECT_TRUE(connection.Greeting().bHasVss6Flag);
        EXPECT_EQ(connection.Greeting().nVss6Flag, bOlder ? 0 : 1);
        connection.Close();
        // SIGTERM must lead to a clean shutdown with exit code 0.
        ASSERT_TRUE(server.Signal(SIGTERM));
        int nExitCode = -1;
        ASSERT_TRUE(server.WaitForExit(nExitCode));
        EXPECT_EQ(nExitCode, 0) << server.Stderr();
    }
}

// Each test gets its own program directory. Run captures the tool's output for the assertions that
// follow.
class VssAdminTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_directory.Ok()); }

    // Runs the tool; its exit code, with what it wrote in m_strOutput.
    int Run(const std::vector<std::string>& vecArgs) {
        m_strOutput.clear();
        return m_directory.RunVssAdmin(vecArgs, &m_strOutput);
    }

    // The database folder used by every command in these tests.
    std::string Db() const { return m_directory.FilePath("db"); }

    CProgramDirectory m_directory;
    std::string m_strOutput;
};

TEST_F(VssAdminTest, CreateAddUserImportAndListTheTree) {
    ASSERT_EQ(Run({"create", Db(), "--password", "Adm1n!"}), 0) << m_strOutput;
    ASSERT_EQ(Run({"adduser", Db(), "alice", "--password", "alice-pw"}), 0) << m_strOutput;

    const std::string strSource = m_directory.FilePath("source");
    WriteFile(strSource + "/main.c", "int main() { return 0; }\n");
    WriteFile(strSource + "/docs/readme.txt", "Read me.\n");
    // Built with an explicit length of 7, because the bytes contain NULs and a plain C-string
    // would stop at the first one.
    WriteFile(strSource + "/logo.bin", std::string("\x89PNG\0\0\x01", 7));
    // The link points outside the source tree. The import must report it as skipped, and the count
    // of 3 files covers only main.c, readme.txt and logo.bin.
    fs::create_symlink("/etc", strSource + "/outside");
    ASSERT_EQ(Run({"import", Db(), strSource, "$/Proj/Imported", "--password", "Adm1n!"}), 0) << m_strOutput;
    EXPECT_NE(m_strOutput.find("skipped " + strSource + "/outside"), std::string::npos) << m_strOutput;
    EXPECT_NE(m_strOutput.find("imported 3 files and 1 projects"), std::string::npos) << m_strOutput;

    // The tree as alice sees it: projects end with "/", files say how they are stored.
    ASSERT_EQ(Run({"tree", Db(), "$/proj", "--user", "alice", "--password", "alice-pw"}), 0) << m_strOutput;
    // Each line is cut at "  v" to drop the version column, then tagged with " binary" or " text".
    // For example, "    main.c  v1  text" becomes "    main.c text". A line without "  v", such as
    // "$/Proj", is kept whole, since find returns npos.
    std::istringstream lines(m_strOutput);
    std::vector<std::string> vecLines;
    for (std::string strLine; std::getline(lines, strLine);) {
        vecLines.push_back(strLine.substr(0, strLine.find("  v")) +
                           (strLine.find("binary") != std::string::npos ? " binary" : "") +
                           (strLine.find("text") != std::string::npos ? " text" : ""));
    }
    const std::vector<std::string> vecExpected = {
        "$/Proj",          "  Imported/", "    docs/", "      readme.txt text", "    logo.bin binary",
        "    main.c text",
    };
    EXPECT_EQ(vecLines, vecExpected) << m_strOutput;
    // This checks the raw output, because the normalizing above removed the version column.
    EXPECT_NE(m_strOutput.find("main.c  v1  text"), std::string::npos) << m_strOutput;

    // Importing again meets the files already there.
    EXPECT_EQ(Run({"import", Db(), strSource, "$/Proj/Imported", "--password", "Adm1n!"}), 1);
    // The second import exits with 1 and names the full project path of a file that is already
    // there.
    EXPECT_NE(m_strOutput.find("$/Proj/Imported/docs/readme.txt"), std::string::npos) << m_strOutput;
}

// Exit code 1 marks an operation the tool attempted that failed. Code 2 marks misuse of the
// command line, and --help exits with 0. Each case also needs its reason text in the output.
TEST_F(VssAdminTest, FailuresAndMisuseExitNonZeroWithAReason) {
    ASSERT_EQ(Run({"create", Db(), "--password", "Adm1n!"}), 0) << m_strOutput;
    const struct {
        std::vector<std::string> vecArgs;
        int nExitCode;
        const char* pText;  // expected in the output
    } cases[] = {
        {{"create", Db(), "--password", "x"}, 1, "vssadmin: "},
        {{"tree", Db(), "--password", "wrong"}, 1, "vssadmin: "},
        {{"adduser", Db(), "bob"}, 1, "no password given"},
        {{"removeuser", Db(), "nobody"}, 1, "vssadmin: "},
        {{"rights", Db(), "Admin", "$/", "16"}, 2, "0 to 15"},
        {{"frobnicate"}, 2, "unknown command: frobnicate"},
        {{"adduser", Db()}, 2, "wrong number of arguments"},
        {{"removeuser", Db(), "x", "--older"}, 2, "does not take --older"},
        {{}, 2, "usage: vssadmin"},
        {{"--help"}, 0, "usage: vssadmin"},
    };
    for (const auto& c : cases) {
        // The empty argument list is labelled "(none)", so vecArgs[0] is never read from an empty
        // vector.
        SCOPED_TRACE(c.vecArgs.empty() ? std::string("(none)") : c.vecArgs[0]);
        EXPECT_EQ(Run(c.vecArgs), c.nExitCode) << m_strOutput;
        EXPECT_NE(m_strOutput.find(c.pText), std::string::npos) << m_strOutput;
    }
    // A wrong password says why, in the component's words.
    Run({"tree", Db(), "--password", "wrong"});
    // "assword" matches both "password" and "Password", whichever the component writes.
    EXPECT_NE(m_strOutput.find("assword"), std::string::npos) << m_strOutput;
}

}  // namespace
}  // namespace tlvv::e2e
