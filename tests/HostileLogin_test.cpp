// Clients that attack the login, against the real server: names of
// megabytes that must not reach the log, requests repeated before a login
// that must not write a line each, and password guessing that must slow
// down its own address and no other.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "outside/vss/VssAdmin.h"
#include "testsupport/Spawn.h"
#include "tests/DispatchTestSupport.h"
#include "wire/RequestTable.h"

namespace tlvv::e2e {
namespace {

using client::CClientConnection;

constexpr int32_t kInvalidPasswordCode = 15551;  // the component's invalid password, mapped

// alice may use "Main", whose policy has no lockout (the default).
class HostileLoginTest : public CServedServerTest {
protected:
    void SetUp() override {
        CServedServerTest::SetUp();
        ::setenv("TLVV_PLATFORM_ROOT", m_directory.PlatformRoot().c_str(), 1);
        std::string strIni;
        ASSERT_EQ(vss::CreateVssDatabaseFolder(m_directory.FilePath("db"), "Adm1n!", false, &strIni),
                  vss::S_OK);
        ASSERT_EQ(vss::AdminAddUser(strIni, "alice", "alice-pw1", false), vss::S_OK);
        ASSERT_NO_FATAL_FAILURE(StartServer(std::nullopt,
                                            "[Users]\r\nUserCount=1\r\nUser0_Name=alice\r\nUser0_Active=1\r\n"
                                            "[Databases]\r\nDatabaseCount=1\r\n0=Main\r\n"
                                            "[Main]\r\nVSSatabaseName=" +
                                                strIni +
                                                "\r\nUserCount=1\r\nUser0_Name=alice\r\n"
                                                "[System Log]\r\nIsLogLogin=1\r\nIsLogChangepassword=1\r\n"));
    }

    void TearDown() override { EXPECT_TRUE(StopServer()); }

    // A connection to the plain port from the source address (another
    // loopback address stands for another client); packed requests, as an
    // attacker would send megabytes of name.
    std::unique_ptr<CClientConnection> Connected(const char* pszSource = "127.0.0.1") {
        client::SClientOptions options = ClientOptions();
        options.bCompress = true;
        auto pConnection = std::make_unique<CClientConnection>(options);
        const int hSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        ::inet_pton(AF_INET, pszSource, &address.sin_addr);
        if (hSocket < 0 || ::bind(hSocket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
            ADD_FAILURE() << "cannot bind to " << pszSource;
            return nullptr;
        }
        address.sin_port = htons(Port(kPlain));
        ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
        if (::connect(hSocket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
            ::close(hSocket);
            ADD_FAILURE() << "cannot connect from " << pszSource;
            return nullptr;
        }
        const int32_t nResult = pConnection->Open(hSocket);
        EXPECT_EQ(nResult, SB_OK) << pConnection->LastError();
        return nResult == SB_OK ? std::move(pConnection) : nullptr;
    }

    static client::SReply Call(CClientConnection& connection, const CWireRequest& request) {
        client::SReply reply;
        reply.nCode = -1;
        EXPECT_EQ(connection.Call(request, reply), SB_OK) << connection.LastError();
        return reply;
    }

    static client::SReply Login(CClientConnection& connection, const std::string& strAlias,
                                const std::string& strUser, const std::string& strPassword) {
        using Row = SRequestRow<ECommand::Login>;
        return Call(connection, MakeRequest<ECommand::Login>({{Row::Alias, WireString(strAlias)},
                                                              {Row::User, WireString(strUser)},
                                                              {Row::Password, WireString(strPassword)}}));
    }

    static client::SReply ChangePassword(CClientConnection& connection) {
        using Row = SRequestRow<ECommand::ChangePassword>;
        return Call(connection,
                    MakeRequest<ECommand::ChangePassword>({{Row::NewPassword, WireString("whatever1")}}));
    }

    long long LogSize() const {
        struct stat st {};
        return ::stat(m_directory.FilePath("Log.txt").c_str(), &st) == 0 ? st.st_size : 0;
    }
};

std::string Cut(char cFill, std::size_t nLength) {
    return std::string(256, cFill) + "...[cut, " + std::to_string(nLength) + " bytes]";
}

// Names and passwords far beyond any real one are refused as unknown or
// wrong, each costing the log one short line with the names cut; 4 KiB is
// still an ordinary name. The connection stays usable throughout.
TEST_F(HostileLoginTest, OversizedLoginFieldsCostTheLogAFewHundredBytes) {
    // Two of them still fit the 1 MiB a frame may claim before login.
    constexpr std::size_t kHuge = 384 * 1024;
    const std::string strUser(kHuge, 'u');
    const std::string strAlias(kHuge, 'a');
    const struct {
        const char* pszName;
        std::string strAlias;
        std::string strUser;
        std::string strPassword;
        int32_t nCode;
        std::string strText;
    } cases[] = {
        {"user", "Main", strUser, "x", 13005, "The user " + Cut('u', kHuge) + " doesn't exist!"},
        {"alias", strAlias, "alice", "x", 13005, "The database " + Cut('a', kHuge) + " doesn't exist!"},
        {"both", strAlias, strUser, "x", 13005, "The user " + Cut('u', kHuge) + " doesn't exist!"},
        {"password", "Main", "alice", std::string(kHuge, 'p'), kInvalidPasswordCode, "Invalid password"},
        {"user of 4 KiB + 1", "Main", std::string(4097, 'v'), "x", 13005,
         "The user " + Cut('v', 4097) + " doesn't exist!"},
        {"user of 4 KiB", "Main", std::string(4096, 'w'), "x", 13005,
         "The user " + std::string(4096, 'w') + " doesn't exist!"},
    };
    std::unique_ptr<CClientConnection> pConnection = Connected();
    ASSERT_TRUE(pConnection);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        const long long nBefore = LogSize();
        const client::SReply reply = Login(*pConnection, c.strAlias, c.strUser, c.strPassword);
        EXPECT_EQ(reply.nCode, c.nCode);
        EXPECT_EQ(reply.strText, c.strText);
        EXPECT_GT(LogSize(), nBefore);
        EXPECT_LT(LogSize() - nBefore, 1500);
    }
    EXPECT_EQ(CountOccurrences(m_directory.ReadLog(), "\tDatabase: 'Main'\t" + Cut('u', kHuge) +
                                                          "\tLogin\tFailed\t\"The user " + Cut('u', kHuge) +
                                                          " doesn't exist!\"\t\r\n"),
              1);
    EXPECT_EQ(Login(*pConnection, "Main", "alice", "alice-pw1").nCode, 0);
}

// One connection repeating a refused request before its login: one line,
// then a count when something else happens or the connection ends. Another
// connection writes its own first line.
TEST_F(HostileLoginTest, RepeatsBeforeLoginCollapseIntoACount) {
    const std::string strCheckDb = FailedLogLine("TLVV Service", "Check DB", "The user has not signed in");
    const std::string strCheckDbBody = strCheckDb.substr(0, strCheckDb.size() - 2);
    const std::string strRefused =
        "\tDatabase: 'Main'\tzed\tLogin\tFailed\t\"The user zed doesn't exist!\"\t";
    {
        std::unique_ptr<CClientConnection> pConnection = Connected();
        ASSERT_TRUE(pConnection);
        for (int i = 0; i < 300; ++i) {
            ASSERT_EQ(ChangePassword(*pConnection).nCode, 13008);
        }
        EXPECT_EQ(CountOccurrences(m_directory.ReadLog(), strCheckDbBody), 1);
        for (int i = 0; i < 50; ++i) {
            ASSERT_EQ(Login(*pConnection, "Main", "zed", "x").nCode, 13005);
        }
        const std::string strLog = m_directory.ReadLog();
        EXPECT_EQ(CountOccurrences(strLog, strCheckDb), 1);
        EXPECT_EQ(CountOccurrences(strLog, strCheckDbBody + "repeated 299 times\t\r\n"), 1);
        EXPECT_EQ(CountOccurrences(strLog, strRefused), 1);
    }
    EXPECT_TRUE(m_directory.WaitForLogText(strRefused + "repeated 49 times\t\r\n")) << m_directory.ReadLog();

    std::unique_ptr<CClientConnection> pOther = Connected();
    ASSERT_TRUE(pOther);
    ASSERT_EQ(ChangePassword(*pOther).nCode, 13008);
    EXPECT_EQ(CountOccurrences(m_directory.ReadLog(), strCheckDb), 2);
}

// Wrong passwords from one address: each next attempt from it is answered
// a doubling delay after the failure (250 ms, 500 ms, 1 s, 2 s), with the
// usual replies, whichever connection of the address makes it; meanwhile
// another address logs in at full speed. A good password ends the delays.
//
// Only lower bounds are timed: a loaded machine (a sanitizer build on two
// shared cores) makes every login slower, never faster. That another address
// is not held up is shown by order, not by a latency: its login is answered
// while the guesser's attempt is still being held back.
TEST_F(HostileLoginTest, WrongPasswordsSlowTheirAddressOnly) {
    using Clock = std::chrono::steady_clock;
    const auto MillisecondsSince = [](Clock::time_point start) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    };
    std::unique_ptr<CClientConnection> pGuesser = Connected("127.0.0.1");
    std::unique_ptr<CClientConnection> pOther = Connected("127.0.0.2");
    ASSERT_TRUE(pGuesser && pOther);

    ASSERT_EQ(Login(*pGuesser, "Main", "alice", "guess0").nCode, kInvalidPasswordCode);
    Clock::time_point lastAnswer = Clock::now();
    for (const int nDelayMs : {250, 500, 1000}) {
        SCOPED_TRACE(nDelayMs);
        std::unique_ptr<CClientConnection> pAttempt = Connected("127.0.0.1");
        ASSERT_TRUE(pAttempt);
        const client::SReply reply = Login(*pAttempt, "Main", "alice", "guess" + std::to_string(nDelayMs));
        const long long nWaited = MillisecondsSince(lastAnswer);
        lastAnswer = Clock::now();
        EXPECT_EQ(reply.nCode, kInvalidPasswordCode) << reply.strText;
        EXPECT_GE(nWaited, nDelayMs);
        EXPECT_LT(nWaited, nDelayMs + testsupport::kHangTimeoutMs);
    }

    // The guesser's next attempt is held for 2 s; the other address logs in
    // meanwhile and is answered first.
    std::unique_ptr<CClientConnection> pAttempt = Connected("127.0.0.1");
    ASSERT_TRUE(pAttempt);
    std::atomic<bool> bGuesserAnswered{false};
    client::SReply guesserReply;
    long long nGuesserWaited = 0;
    std::thread guesser([&] {
        guesserReply = Login(*pAttempt, "Main", "alice", "alice-pw1");
        nGuesserWaited = MillisecondsSince(lastAnswer);
        bGuesserAnswered = true;
    });
    EXPECT_EQ(Login(*pOther, "Main", "alice", "alice-pw1").nCode, 0);
    const bool bOtherFirst = !bGuesserAnswered;
    guesser.join();
    EXPECT_TRUE(bOtherFirst) << "the other address waited for the guesser's delay";
    EXPECT_EQ(guesserReply.nCode, 0) << guesserReply.strText;
    EXPECT_GE(nGuesserWaited, 2000);
    lastAnswer = Clock::now();

    // The good password started the guesser's address afresh: no 4 s wait.
    ASSERT_EQ(Login(*pGuesser, "Main", "alice", "guess-again").nCode, kInvalidPasswordCode);
    EXPECT_LT(MillisecondsSince(lastAnswer), 2000);
}

}  // namespace
}  // namespace tlvv::e2e
