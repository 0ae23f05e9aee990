// Start-up and shutdown of the real server: what it prints, how it exits and
// what it leaves in its log.
#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "tests/ServerHarness.h"

namespace tlvv::e2e {
namespace {

namespace fs = std::filesystem;

constexpr char kServiceTitle[] = "Corvalent Tolvane for VSS 6.2";

// Tab-separated line fields as the log writes them for the service.
std::string ServiceLine(const std::string& strAction, const std::string& strOutcome) {
    return "\tTLVV Service\t" + strAction + "\t" + strOutcome + "\t";
}

std::string FailedLine(const std::string& strAction, const std::string& strDescription) {
    return ServiceLine(strAction, "Failed") + "\"" + strDescription + "\"\t\r\n";
}

class ServerLifecycleTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_directory.Ok());
        m_vecPorts = FreeLoopbackPorts(3);
        ASSERT_EQ(m_vecPorts.size(), 3u);
    }

    // Plain and Blowfish ports free; the SSL port is configured as well, but
    // without a root CA no SSL listener can start.
    SServerSettings ServingSettings() const {
        SServerSettings settings;
        settings.nUnSecurityPort = m_vecPorts[0];
        settings.nSecurityPort = m_vecPorts[1];
        settings.nSSLPort = m_vecPorts[2];
        return settings;
    }

    // Stops a running server with a signal and expects a clean exit.
    static void StopCleanly(CServerProcess& server, int nSignal = SIGTERM) {
        ASSERT_TRUE(server.Signal(nSignal));
        int nExitCode = -1;
        ASSERT_TRUE(server.WaitForExit(nExitCode));
        EXPECT_EQ(nExitCode, 0) << server.Stderr();
    }

    CProgramDirectory m_directory;
    std::vector<uint16_t> m_vecPorts;
};

TEST_F(ServerLifecycleTest, StartupLogsHeaderAndServesEveryPort) {
    ASSERT_TRUE(m_directory.WriteConfig(ServingSettings()));
    CServerProcess server(m_directory);
    std::string strLine;
    ASSERT_TRUE(StartServerAndReadLine(server, strLine)) << server.Stderr();
    EXPECT_EQ(strLine, "Server started successfully.");

    // Each port accepts, and the connection is handed on and closed.
    EXPECT_TRUE(ConnectAndSeeClosed(m_vecPorts[0]));
    EXPECT_TRUE(ConnectAndSeeClosed(m_vecPorts[1]));
    EXPECT_FALSE(ConnectAndSeeClosed(m_vecPorts[2])) << "no SSL listener without a root CA";

    StopCleanly(server);
    const std::string strLog = m_directory.ReadLog();
    EXPECT_NE(strLog.find(std::string("\t") + kServiceTitle + "\r\n\r\n"), std::string::npos) << strLog;
    EXPECT_NE(strLog.find("\tServer Information:\r\n"), std::string::npos) << strLog;
    // A success line carries no description.
    EXPECT_EQ(CountOccurrences(strLog, ServiceLine("Start Server", "Successful") + "\r\n"), 1) << strLog;
    EXPECT_EQ(CountOccurrences(strLog, ServiceLine("Stop Server", "Successful") + "\r\n\r\n\r\n\r\n"), 1)
        << strLog;
    // The header comes first, then start, then stop.
    EXPECT_LT(strLog.find(kServiceTitle), strLog.find("Start Server"));
    EXPECT_LT(strLog.find("Start Server"), strLog.find("Stop Server"));
}

// A failing start-up check ends the program with its message on standard
// error and a non-zero exit code, after writing the log header and the line
// of the failing check.
TEST_F(ServerLifecycleTest, FailedCheckEndsStartUpWithItsMessage) {
    const struct {
        const char* pName;
        std::function<void(const CProgramDirectory&)> fnPrepare;
        const char* pAction;
        const char* pMessageStart;  // of the message, which may go on with a path
    } cases[] = {
        {"all ports 0", [](const CProgramDirectory& dir) { dir.WriteConfig(SServerSettings{}); },
         "Check Port", "Neither Secure Port nor Unsecure Port is set for listening."},
        {"leftover probe directory",
         [this](const CProgramDirectory& dir) {
             const std::string strTemp = dir.FilePath("work-temp");
             fs::create_directories(strTemp + "/test20070816fordirectoryright@_@TLVV52");
             SServerSettings settings = ServingSettings();
             settings.strTempPath = strTemp + "/";
             dir.WriteConfig(settings);
         },
         "System Checking", "The user has no permission of the temp path"},
        // Written whatever the log switch would have said: it could not be read.
        {"unreadable configuration",
         [](const CProgramDirectory& dir) { fs::create_directory(dir.FilePath("tlvvconfigure.ini")); },
         "Read server setttings info", "Unable to read the configuration file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pName);
        CProgramDirectory directory;
        ASSERT_TRUE(directory.Ok());
        c.fnPrepare(directory);

        CServerProcess server(directory);
        ASSERT_TRUE(server.Start());
        int nExitCode = 0;
        ASSERT_TRUE(server.WaitForExit(nExitCode));
        EXPECT_NE(nExitCode, 0);
        const std::string strStderr = server.Stderr();
        EXPECT_EQ(strStderr.rfind(c.pMessageStart, 0), 0u) << strStderr;
        ASSERT_FALSE(strStderr.empty());
        EXPECT_EQ(strStderr.back(), '\n');
        const std::string strMessage = strStderr.substr(0, strStderr.size() - 1);

        const std::string strLog = directory.ReadLog();
        EXPECT_EQ(CountOccurrences(strLog, std::string("\t") + kServiceTitle + "\r\n\r\n"), 1) << strLog;
        EXPECT_EQ(CountOccurrences(strLog, FailedLine(c.pAction, strMessage)), 1) << strLog;
        EXPECT_LT(strLog.find(kServiceTitle), strLog.find(c.pAction)) << strLog;
    }
}

// One listener cannot open its port: the others serve, the summary says so,
// and the log names the address and port that failed.
TEST_F(ServerLifecycleTest, OneUnusablePortStillStartsTheOthers) {
    const struct {
        const char* pName;
        bool bBlockPort;  // else the configured port is out of range
        int32_t nPort;
        int nError;
    } cases[] = {
        {"port in use", true, m_vecPorts[0], EADDRINUSE},
        {"port out of range", false, 70000, EINVAL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pName);
        CProgramDirectory directory;
        ASSERT_TRUE(directory.Ok());
        SServerSettings settings;
        settings.nUnSecurityPort = c.nPort;
        settings.nSecurityPort = m_vecPorts[1];
        ASSERT_TRUE(directory.WriteConfig(settings));
        std::optional<CPortBlocker> blocker;
        if (c.bBlockPort) {
            blocker.emplace(m_vecPorts[0]);
            ASSERT_TRUE(blocker->Ok());
        }

        CServerProcess server(directory);
        std::string strLine;
        ASSERT_TRUE(StartServerAndReadLine(server, strLine)) << server.Stderr();
        EXPECT_EQ(strLine,
                  "Server started, but there may be one or more TCP/IP socket ports can not be listened on.");
        EXPECT_TRUE(ConnectAndSeeClosed(m_vecPorts[1]));
        StopCleanly(server);

        const std::string strLog = directory.ReadLog();
        const std::string strBind =
            "TCP/IP socket error. Error binding to 127.0.0.1:" + std::to_string(c.nPort) +
            ". WSAGetLastError() returns " + std::to_string(c.nError) + ".";
        EXPECT_EQ(CountOccurrences(strLog, FailedLine("Socket Bind", strBind)), 1) << strLog;
        EXPECT_EQ(CountOccurrences(strLog, ServiceLine("Start Server", "Successful")), 1) << strLog;
    }
}

TEST_F(ServerLifecycleTest, TempPathNamingAFileFallsBackToProgramTemp) {
    const std::string strFile = m_directory.FilePath("not-a-directory");
    std::ofstream(strFile) << "x";
    SServerSettings settings = ServingSettings();
    settings.strTempPath = strFile;
    ASSERT_TRUE(m_directory.WriteConfig(settings));

    CServerProcess server(m_directory);
    std::string strLine;
    ASSERT_TRUE(StartServerAndReadLine(server, strLine)) << server.Stderr();
    EXPECT_EQ(strLine, "Server started successfully.");
    EXPECT_TRUE(fs::is_directory(m_directory.FilePath("temp")));
    EXPECT_TRUE(fs::is_regular_file(strFile));
    StopCleanly(server);
}

// An administrator's file may hold entries that lookups cannot tell apart; the
// server keeps them and says so at start-up, one line each, and still starts.
TEST_F(ServerLifecycleTest, AmbiguousConfigurationEntriesAreNamedAtStartup) {
    SServerSettings settings = ServingSettings();
    settings.strExtraText =
        "[Databases]\r\nDatabaseCount=3\r\n0=Main\r\n1=MAIN\r\n2=Users\r\n"
        "[Main]\r\nVSSatabaseName=/srv/main/srcsafe.ini\r\n";
    ASSERT_TRUE(m_directory.WriteConfig(settings));
    CServerProcess server(m_directory);
    std::string strLine;
    ASSERT_TRUE(StartServerAndReadLine(server, strLine)) << server.Stderr();
    EXPECT_EQ(strLine, "Server started successfully.");
    StopCleanly(server);
    const std::string strLog = m_directory.ReadLog();
    EXPECT_EQ(CountOccurrences(strLog, FailedLine("Check server settings",
                                                  "Database alias \"MAIN\" repeats an earlier alias; the "
                                                  "first one is used")),
              1)
        << strLog;
    EXPECT_EQ(CountOccurrences(strLog, FailedLine("Check server settings",
                                                  "Database alias \"Users\" is the name of a section of "
                                                  "the configuration file; it has no settings")),
              1)
        << strLog;
}

TEST_F(ServerLifecycleTest, StopSignalEndsTheServerPromptly) {
    for (const int nSignal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(nSignal);
        CProgramDirectory directory;
        ASSERT_TRUE(directory.Ok());
        ASSERT_TRUE(directory.WriteConfig(ServingSettings()));
        CServerProcess server(directory);
        std::string strLine;
        ASSERT_TRUE(StartServerAndReadLine(server, strLine)) << server.Stderr();

        // Checks on purpose that the stop is prompt: listeners notice it
        // within one 300 ms slice, so a stop takes well under a second, while
        // one that waited for a connection's or a socket's time limit would
        // take far longer. The bound leaves a wide margin for a sanitizer
        // build on a loaded machine.
        const auto start = std::chrono::steady_clock::now();
        StopCleanly(server, nSignal);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
        EXPECT_EQ(CountOccurrences(directory.ReadLog(), ServiceLine("Stop Server", "Successful") + "\r\n"),
                  1);
    }
}

// The root CA is checked at every start, whatever the log switch and the
// SSL port say, and a missing one is always written down.
TEST_F(ServerLifecycleTest, MissingRootCaIsLoggedAtEveryStart) {
    SServerSettings settings;
    settings.nUnSecurityPort = m_vecPorts[0];
    settings.nWriteLog = 0;
    ASSERT_TRUE(m_directory.WriteConfig(settings));
    for (int nStart = 0; nStart < 2; ++nStart) {
        CServerProcess server(m_directory);
        std::string strLine;
        ASSERT_TRUE(StartServerAndReadLine(server, strLine)) << server.Stderr();
        EXPECT_EQ(strLine, "Server started successfully.");
        StopCleanly(server);
    }
    const std::string strLog = m_directory.ReadLog();
    EXPECT_EQ(
        CountOccurrences(strLog, FailedLine("Get SSL Root CA Info", "Can't get correct SSL Root CA info")), 2)
        << strLog;
    // With the log switched off nothing else is written.
    EXPECT_EQ(CountOccurrences(strLog, "\r\n"), 2) << strLog;
}

}  // namespace
}  // namespace tlvv::e2e
