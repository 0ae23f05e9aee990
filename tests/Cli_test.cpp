// The tlvv command-line client end to end: the real client binary against
// the real server, on a database with users, a password policy and a user
// key. What is checked is what a user of the client sees: the output, the
// messages on standard error and the exit code.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config/ConfigStore.h"
#include "config/UserKeyFile.h"
#include "tests/DispatchTestSupport.h"
#include "testsupport/Spawn.h"

namespace tlvv::e2e {
namespace {

using SRun = testsupport::SRunResult;

// Runs the client with the arguments and strStdin on its standard input, in
// a session of its own (so without a controlling terminal to prompt on).
SRun RunTlvv(const std::vector<std::string>& vecArgs, const std::string& strStdin = "") {
    // The client binary is argv[0], followed by the test's arguments. With an empty strStdin, a
    // command using --password-stdin finds no line, as the usage-error cases check.
    std::vector<std::string> vecArgv = {TLVV_CLIENT_BINARY};
    vecArgv.insert(vecArgv.end(), vecArgs.begin(), vecArgs.end());
    testsupport::SSpawnOptions options;
    options.strStdin = strStdin;
    return testsupport::RunProgram(vecArgv, options, kExitTimeoutMs);
}

// The key server is named both in the key file and in the store's key entry. A file naming another
// server is refused with 13010.
constexpr char kKeyServer[] = "cli-server";
// These sixteen bytes serve as both the stored key and the key in the exported file. Flipping the
// low bit of the last byte makes the forged key refused with 13012.
const UserKey kAliceKey = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88,
                           0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xF0, 0x01};

// A served server with the aliases "Demo" (no password rules) and "Strict"
// (passwords of at least 8 characters) on one database; alice may use both,
// bob only "Demo"; alice has a user key for "cli-server", exported as
// alice.sek.
class CliTest : public CServedServerTest {
protected:
    void SetUp() override {
        CServedServerTest::SetUp();
        // Stops when the base set-up already failed, since nothing below can work without its
        // directory and ports.
        ASSERT_FALSE(HasFatalFailure());
        // This root CA goes into the configuration and is also handed to the client through --ca
        // for every SSL run.
        m_rootCa = MakeRootCaFiles(m_directory, "Cli Root", 30);
        ASSERT_TRUE(m_rootCa);
        const std::string strDatabase = m_directory.FilePath("vss");
        std::string strOutput;
        // The database is created with an admin password. The vss admin tool's output is shown
        // only when it fails.
        ASSERT_EQ(m_directory.RunVssAdmin({"create", strDatabase, "--password", "admin"}, &strOutput), 0)
            << strOutput;
        // Database users with the passwords the tests log in with. The server's own user list is
        // written separately, in WriteConfiguration.
        for (const auto& [strUser, strPassword] :
             {std::pair{"alice", "Alice-1"}, std::pair{"bob", "Bob-1"}}) {
            ASSERT_EQ(m_directory.RunVssAdmin({"adduser", strDatabase, strUser, "--password", strPassword},
                                              &strOutput),
                      0)
                << strOutput;
        }
        // Both aliases are later pointed at this one srcsafe.ini.
        WriteConfiguration(strDatabase + "/srcsafe.ini");
        std::string strMessage;
        // The exported file carries the same user, key server and key as the store's entry, so the
        // Blowfish key-file login can succeed.
        ASSERT_TRUE(
            WriteUserKeyFile(KeyFile("alice"), false, "alice", kKeyServer, kAliceKey, true, 0, strMessage))
            << strMessage;
        // The server is started only after the database, configuration and key file are all
        // written.
        m_pServer.emplace(m_directory);
        std::string strLine;
        // On failure the server's standard error is shown.
        ASSERT_TRUE(StartServerAndReadLine(*m_pServer, strLine)) << m_pServer->Stderr();
    }

    // Written through the store, as the manager writes it.
    void WriteConfiguration(const std::string& strIniPath) {
        ::setenv("TLVV_PLATFORM_ROOT", m_directory.PlatformRoot().c_str(), 1);
        ConfigStore store(m_directory.FilePath("tlvvconfigure.ini"));
        std::string strError;
        ASSERT_TRUE(store.Load(&strError)) << strError;
        GeneralSettings general = store.GetGeneralSettings();
        // The server listens on loopback on three ports, one for each port kind.
        general.strServerIP = "127.0.0.1";
        general.nUnSecurityPort = Port(kPlain);
        general.nSecurityPort = Port(kBlowfish);
        general.nSSLPort = Port(kSsl);
        store.SetGeneralSettings(general);
        store.AddRootCA(RootCAEntry{m_rootCa->strCertPath, m_rootCa->strKeyPath, 1});
        // The existing Common alias is deleted so that the alias list holds only Demo and Strict,
        // in the order they are added below.
        ASSERT_TRUE(store.DeleteDatabase("Common", strError)) << strError;
        // Both users are also made active users of the server, besides being users of the
        // database.
        for (const char* pUser : {"alice", "bob"}) {
            UserEntry user;
            user.strName = pUser;
            user.nActive = 1;
            ASSERT_TRUE(store.AddUser(user, strError)) << strError;
        }
        // Demo and Strict share one database, so a password changed through one alias is the
        // password for the other too.
        ASSERT_TRUE(store.AddDatabase("Demo", strIniPath, strError)) << strError;
        ASSERT_TRUE(store.SetDatabaseUsers("Demo", {"alice", "bob"}, strError)) << strError;
        ASSERT_TRUE(store.AddDatabase("Strict", strIniPath, strError)) << strError;
        // Only one user may use Strict; the other's login there is refused with 13005.
        ASSERT_TRUE(store.SetDatabaseUsers("Strict", {"alice"}, strError)) << strError;
        // The tests rely only on the minimum length of 8. "Alice-1" has 7 characters, so a login
        // on Strict is told to change it, and "short" is refused.
        PasswordPolicy strict;
        strict.nEnableSecurity = 1;
        strict.nPasswordMinLength = 8;
        strict.nPasswordMaxDay = -1;
        strict.nTimeLockedLong = -1;
        ASSERT_TRUE(store.SetDatabasePolicy("Strict", strict, strError)) << strError;
        UserKeyEntry key;
        key.strUserName = "alice";
        key.strServerName = kKeyServer;
        key.nNeverExpires = 1;
        key.key = kAliceKey;
        ASSERT_TRUE(store.AddUserKey(key, strError)) << strError;
        // Everything is written by this single Save at the end.
        ASSERT_TRUE(store.Save(strError)) << strError;
    }

    std::string KeyFile(const std::string& strName) const { return m_directory.FilePath(strName + ".sek"); }

    // Connection options for a port kind.
    std::vector<std::string> On(EPort ePort) const {
        // The array is indexed by EPort, so its order must follow kPlain, kBlowfish and kSsl.
        static const char* const arrKinds[] = {"plain", "blowfish", "ssl"};
        std::vector<std::string> vecArgs = {"--port", std::to_string(Port(ePort)), "--port-kind",
                                            arrKinds[ePort]};
        // For SSL the test's root CA is passed, so the client can check the server's certificate.
        if (ePort == kSsl) {
            vecArgs.insert(vecArgs.end(), {"--ca", m_rootCa->strCertPath});
        }
        return vecArgs;
    }

    SRun Run(std::vector<std::string> vecArgs, EPort ePort, const std::string& strStdin = "") const {
        const std::vector<std::string> vecConnection = On(ePort);
        // The connection options go after the command's own arguments.
        vecArgs.insert(vecArgs.end(), vecConnection.begin(), vecConnection.end());
        return RunTlvv(vecArgs, strStdin);
    }

    SRun Login(const std::string& strAlias, const std::string& strUser,
               const std::string& strPassword) const {
        // Login always goes over the plain port. The password is followed by a newline because
        // --password-stdin reads a line.
        return Run({"login", "--alias", strAlias, "--user", strUser, "--password-stdin"}, kPlain,
                   strPassword + "\n");
    }

    std::optional<SRootCaFiles> m_rootCa;
};

TEST_F(CliTest, PingAnswersOnEveryPortKind) {
    for (const EPort ePort : {kPlain, kBlowfish, kSsl}) {
        const SRun run = Run({"ping"}, ePort);
        EXPECT_EQ(run.nExitCode, 0) << run;
        // This array is indexed by EPort in the same order as arrKinds.
        static const char* const arrNames[] = {"plain port", "Blowfish port", "SSL port"};
        EXPECT_NE(run.strOut.find(arrNames[ePort]), std::string::npos) << run;
    }
}

TEST_F(CliTest, AliasesComeInConfigurationOrderWithoutLogin) {
    // The alias list is read without logging in, on both the plain and the SSL port.
    for (const EPort ePort : {kPlain, kSsl}) {
        const SRun run = Run({"aliases"}, ePort);
        EXPECT_EQ(run.nExitCode, 0) << run;
        EXPECT_EQ(run.strOut, "Demo\nStrict\n") << run;
    }
}

// Nothing that would go over the wire is sent unless the server is the one
// asked for: a client told to use the SSL port never logs in over a plain one.
TEST_F(CliTest, ConnectionFailuresExitThree) {
    // The cases are: a login that asks for SSL against the plain port, a ping to the Blowfish port
    // without --port-kind, a ping to a port nothing listens on, and an SSL ping that trusts a CA
    // which did not sign the server.
    const auto otherCa = MakeRootCaFiles(m_directory, "Other Root", 30);
    ASSERT_TRUE(otherCa);
    const std::vector<uint16_t> vecDead = FreeLoopbackPorts(1);
    ASSERT_EQ(vecDead.size(), 1u);
    const std::string strPlain = std::to_string(Port(kPlain));
    const std::vector<std::vector<std::string>> vecCases = {
        {"login", "--alias", "Demo", "--user", "alice", "--password-stdin", "--port", strPlain, "--port-kind",
         "ssl"},
        {"ping", "--port", std::to_string(Port(kBlowfish))},
        {"ping", "--port", std::to_string(vecDead[0])},
        {"ping", "--port", std::to_string(Port(kSsl)), "--port-kind", "ssl", "--ca", otherCa->strCertPath},
    };
    for (const auto& vecArgs : vecCases) {
        // Every case gets a password line, though only the login reads it.
        const SRun run = RunTlvv(vecArgs, "Alice-1\n");
        // The second argument is printed to tell the cases apart. Each case must exit 3, print
        // nothing on standard output and start its message with "tlvv: ".
        EXPECT_EQ(run.nExitCode, 3) << vecArgs[1] << " " << run;
        EXPECT_TRUE(run.strOut.empty()) << run;
        EXPECT_EQ(run.strErr.rfind("tlvv: ", 0), 0u) << run;
    }
}

TEST_F(CliTest, UsageErrorsExitTwoBeforeConnecting) {
    // The file holds only a user-name header and its value, so it is read as a wrongly formatted
    // key file.
    std::ofstream(KeyFile("broken")) << "***UserName\r\nalice\r\n";
    // Nothing listens there: a command that got as far as connecting would exit 3.
    const std::string strDead = std::to_string(FreeLoopbackPorts(1).at(0));
    struct SCase {
        std::vector<std::string> vecArgs;
        std::string strStdin;
        std::string strMessage;
    };
    const std::vector<SCase> vecCases = {
        {{"--host", "127.0.0.1"}, "", "no command given"},
        {{"fetch"}, "", "unknown command 'fetch'"},
        {{"ping", "--verbose"}, "", "unknown option --verbose"},
        {{"ping", "--port", "70000"}, "", "--port needs a number"},
        {{"ping", "--port-kind", "tls"}, "", "--port-kind is plain, blowfish or ssl"},
        {{"ping", "--ca", "ca.crt"}, "", "--ca names a CA file for --port-kind ssl"},
        {{"aliases", "--user", "alice"}, "", "aliases does not take --user"},
        {{"login", "--user", "alice", "--password-stdin"}, "alice\n", "login needs --alias"},
        {{"login", "--alias", "Demo", "--password-stdin"}, "alice\n", "login needs --user"},
        {{"login", "--alias", "Demo", "--key-file", KeyFile("alice"), "--port-kind", "ssl"},
         "",
         "--key-file"},
        {{"login", "--alias", "Demo", "--user", "alice"}, "", "no terminal"},
        {{"login", "--alias", "Demo", "--user", "alice", "--password-stdin"},
         "",
         "standard input holds no line"},
        {{"passwd", "--alias", "Demo", "--user", "alice", "--password-stdin"},
         "Alice-1\n",
         "standard input holds no line"},
        {{"login", "--alias", "Demo", "--key-file", KeyFile("broken"), "--password-stdin"},
         "Alice-1\n",
         "Wrong Blowfish user key file format"},
        {{"login", "--alias", "Demo", "--key-file", KeyFile("missing"), "--password-stdin"},
         "Alice-1\n",
         "Error opening Blowfish user key file"},
    };
    for (const SCase& testCase : vecCases) {
        std::vector<std::string> vecArgs = testCase.vecArgs;
        // A dead port is added unless the case names its own. A command that wrongly connected
        // would then exit 3 instead of 2. The "70000" case keeps its own value, which lies outside
        // the 16-bit port range.
        if (std::count(vecArgs.begin(), vecArgs.end(), "--port") == 0) {
            vecArgs.insert(vecArgs.end(), {"--port", strDead});
        }
        const SRun run = RunTlvv(vecArgs, testCase.strStdin);
        EXPECT_EQ(run.nExitCode, 2) << testCase.strMessage << "\n" << run;
        // Only a part of the message is required, so a case such as "--key-file" with SSL passes
        // on any message naming the option.
        EXPECT_NE(run.strErr.find(testCase.strMessage), std::string::npos) << run;
        EXPECT_TRUE(run.strOut.empty()) << run;
    }
}

TEST_F(CliTest, HelpGoesToStandardOutput) {
    // Each form of help exits 0 and prints its usage on standard output.
    for (const std::vector<std::string>& vecArgs :
         {std::vector<std::string>{"--help"}, {"help", "login"}, {"passwd", "--help"}, {"ping", "-h"}}) {
        const SRun run = RunTlvv(vecArgs);
        EXPECT_EQ(run.nExitCode, 0) << run;
        EXPECT_EQ(run.strOut.rfind("usage: tlvv", 0), 0u) << run;
    }
    // The help for passwd must name --password-stdin.
    EXPECT_NE(RunTlvv({"help", "passwd"}).strOut.find("--password-stdin"), std::string::npos);
}

TEST_F(CliTest, RefusedLoginExitsOneWithTheServersCodeAndText) {
    struct SCase {
        std::string strAlias, strUser, strPassword, strError;
    };
    const std::vector<SCase> vecCases = {
        {"Demo", "ghost", "x", "tlvv: server error 13005: The user ghost doesn't exist!\n"},
        {"Strict", "bob", "Bob-1",
         "tlvv: server error 13005: User bob can't access the Database alias Strict\n"},
        {"Demo", "alice", "wrong", "tlvv: server error 15"},
    };
    // Each refusal exits 1 with nothing on standard output. For the wrong password only the start
    // of the code, "15", is checked.
    for (const SCase& testCase : vecCases) {
        const SRun run = Login(testCase.strAlias, testCase.strUser, testCase.strPassword);
        EXPECT_EQ(run.nExitCode, 1) << run;
        EXPECT_EQ(run.strErr.rfind(testCase.strError, 0), 0u) << run;
        EXPECT_TRUE(run.strOut.empty()) << run;
    }
}

TEST_F(CliTest, LoginPrintsThePolicyReply) {
    // Demo has no rules, so no change is required and there is no limit on days.
    const SRun plain = Login("Demo", "alice", "Alice-1");
    EXPECT_EQ(plain.nExitCode, 0) << plain;
    EXPECT_EQ(plain.strOut, "Completed\nmust change password: no\ndays left: no limit\n");

    // The login on Strict still succeeds with exit 0. The policy text is printed first, since 7
    // characters fall short of 8.
    const SRun strict = Login("Strict", "alice", "Alice-1");
    EXPECT_EQ(strict.nExitCode, 0) << strict;
    EXPECT_EQ(strict.strOut,
              "Your password must be at least 8 characters! You must change it now!\n"
              "must change password: yes\ndays left: 0\n");
}

TEST_F(CliTest, KeyFileLoginOnTheBlowfishPort) {
    // The file names the user and the key server; the port kind follows from it.
    const SRun run = RunTlvv({"login", "--alias", "Demo", "--key-file", KeyFile("alice"), "--password-stdin",
                              "--port", std::to_string(Port(kBlowfish))},
                             "Alice-1\n");
    EXPECT_EQ(run.nExitCode, 0) << run;
    EXPECT_EQ(run.strOut.rfind("Completed\n", 0), 0u) << run;

    // The last byte 0x01 becomes 0x00, so the server's key and this file's key differ.
    UserKey otherKey = kAliceKey;
    otherKey[15] ^= 1;
    std::string strMessage;
    ASSERT_TRUE(
        WriteUserKeyFile(KeyFile("forged"), false, "alice", kKeyServer, otherKey, true, 0, strMessage));
    // The key is right but the file names another key server.
    ASSERT_TRUE(WriteUserKeyFile(KeyFile("elsewhere"), false, "alice", "other-server", kAliceKey, true, 0,
                                 strMessage));
    const std::vector<std::pair<std::string, std::string>> vecRefused = {
        {"forged", "13012: The key for encryption is different from the one on server side."},
        {"elsewhere", "13010: The user does not have a key in server side."},
    };
    for (const auto& [strFile, strError] : vecRefused) {
        const SRun refused =
            Run({"login", "--alias", "Demo", "--key-file", KeyFile(strFile), "--password-stdin"}, kBlowfish,
                "Alice-1\n");
        EXPECT_EQ(refused.nExitCode, 1) << refused;
        EXPECT_NE(refused.strErr.find(strError), std::string::npos) << refused;
    }
}

TEST_F(CliTest, PasswdChangesThePasswordAfterLoggingIn) {
    // passwd reads two lines, the old password and then the new one. After the change the old
    // password is refused and the new one accepted.
    const SRun plain =
        Run({"passwd", "--alias", "Demo", "--user", "bob", "--password-stdin"}, kPlain, "Bob-1\nBob-2-new\n");
    EXPECT_EQ(plain.nExitCode, 0) << plain;
    EXPECT_EQ(plain.strOut, "Completed\n");
    EXPECT_EQ(Login("Demo", "bob", "Bob-1").nExitCode, 1);
    EXPECT_EQ(Login("Demo", "bob", "Bob-2-new").nExitCode, 0);

    // After a key-file login the change travels under the user's key.
    const SRun keyed = Run({"passwd", "--alias", "Demo", "--key-file", KeyFile("alice"), "--password-stdin"},
                           kBlowfish, "Alice-1\nAlice-2-new\n");
    EXPECT_EQ(keyed.nExitCode, 0) << keyed;
    EXPECT_EQ(Login("Demo", "alice", "Alice-2-new").nExitCode, 0);

    // The policy's refusal comes with its own failure code.
    const SRun refused = Run({"passwd", "--alias", "Strict", "--user", "alice", "--password-stdin"}, kSsl,
                             "Alice-2-new\nshort\n");
    EXPECT_EQ(refused.nExitCode, 1) << refused;
    EXPECT_EQ(refused.strErr,
              "tlvv: server error 0x8004D6C9: Your password must be at least 8 characters!\n");
    EXPECT_EQ(Login("Demo", "alice", "Alice-2-new").nExitCode, 0);
}

}  // namespace
}  // namespace tlvv::e2e
