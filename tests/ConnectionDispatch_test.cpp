// The connection as a client meets it: the greeting on each port kind, the
// requests the request loop answers itself, codes it does not serve,
// malformed and hostile frames, and stopping with clients connected.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "wire/NetTestSupport.h"
#include "wire/WireFormat.h"
#include "tests/DispatchTestSupport.h"

namespace tlvv::e2e {
namespace {

using client::CClientConnection;
using nettest::BigEndian;
using nettest::FrameBytes;

constexpr char kIdentifier[] = "0C1D2E3F-4A5B-4C6D-8E9F-A0B1C2D3E4F5";
constexpr char kOutOfStep[] = "Socket data out of synchronization.";

class ConnectionDispatchTest : public CServedServerTest {
protected:
    // A greeted client on the port; fails the test when it cannot be had.
    std::unique_ptr<CClientConnection> Connected(EPort ePort, const std::string& strVersion = "6.2") {
        auto pConnection = std::make_unique<CClientConnection>(ClientOptions(strVersion));
        const int32_t nResult = pConnection->Connect("127.0.0.1", Port(ePort));
        EXPECT_EQ(nResult, SB_OK) << pConnection->LastError();
        return nResult == SB_OK ? std::move(pConnection) : nullptr;
    }

    // Sends bytes as they are, outside the message buffers.
    static void SendRaw(CClientConnection& connection, const std::string& strBytes) {
        nettest::WriteRaw(connection.Socket().GetHandle(), strBytes);
    }
};

// Every port kind greets in the same order; the VSS-6 integer comes only to
// clients of "6.2" and later, and the stream stays in step either way (the
// ping after the greeting is answered).
TEST_F(ConnectionDispatchTest, GreetingValuesInOrderOnEveryPort) {
    const std::optional<SRootCaFiles> rootCa = MakeRootCaFiles(m_directory, "Greeting Root", 30, kIdentifier);
    ASSERT_TRUE(rootCa);
    StartServer(rootCa);
    const std::string strCertificate = ReadWholeFile(rootCa->strCertPath);

    const struct {
        EPort ePort;
        const char* pVersion;
        bool bVss6Expected;
    } cases[] = {
        {kPlain, "6.1", false},   {kPlain, "6.2", true}, {kPlain, "7.0", true}, {kBlowfish, "6.1", false},
        {kBlowfish, "6.2", true}, {kSsl, "6.1", false},  {kSsl, "6.2", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.ePort) + " " + c.pVersion);
        std::unique_ptr<CClientConnection> pConnection = Connected(c.ePort, c.pVersion);
        ASSERT_TRUE(pConnection);
        const client::SGreetingInfo& greeting = pConnection->Greeting();
        EXPECT_EQ(greeting.strVersionList, "6.1,6.2");
        EXPECT_EQ(greeting.nDeltaTransfer, 1);
        EXPECT_EQ(greeting.nPortKind, static_cast<int32_t>(c.ePort));
        EXPECT_EQ(greeting.strCaIdentifier, kIdentifier);
        EXPECT_EQ(greeting.nReservedRaw, 0);
        EXPECT_EQ(greeting.nReserved, 0);
        EXPECT_EQ(greeting.nOption1, 1);
        EXPECT_EQ(greeting.nOption2, 1);
        EXPECT_EQ(greeting.nOptionsEnd, 1);
        EXPECT_EQ(greeting.bHasVss6Flag, c.bVss6Expected);
        EXPECT_TRUE(greeting.nVss6Flag == 0 || greeting.nVss6Flag == 1) << greeting.nVss6Flag;
        EXPECT_EQ(pConnection->Ping(), SB_OK) << pConnection->LastError();
    }

    // The certificate text comes only after the client asked for it.
    for (const bool bAsk : {false, true}) {
        SCOPED_TRACE(bAsk);
        client::SClientOptions options = ClientOptions();
        options.bAskCertificateText = bAsk;
        CClientConnection connection(options);
        ASSERT_EQ(connection.Connect("127.0.0.1", Port(kSsl)), SB_OK) << connection.LastError();
        EXPECT_EQ(connection.Greeting().strCertificateText, bAsk ? strCertificate : "");
        EXPECT_EQ(connection.Ping(), SB_OK) << connection.LastError();
    }
    EXPECT_TRUE(StopServer());
}

TEST_F(ConnectionDispatchTest, GreetingWithoutRootCaHasEmptyIdentifier) {
    StartServer(std::nullopt);
    std::unique_ptr<CClientConnection> pConnection = Connected(kPlain);
    ASSERT_TRUE(pConnection);
    EXPECT_EQ(pConnection->Greeting().strCaIdentifier, "");
    EXPECT_EQ(pConnection->Ping(), SB_OK) << pConnection->LastError();
    EXPECT_TRUE(StopServer());
}

// 0x27 produces nothing, 0x52 exactly one byte 1, and requests sent back to
// back are answered in order; on the Blowfish port 0x60 moves both
// directions to the new key (a ping under the new key is understood and
// answered under it), elsewhere it is ignored.
TEST_F(ConnectionDispatchTest, LoopServesNoOperationPingAndChannelKey) {
    StartServer(std::nullopt);
    const ChannelKey newKey = {'n', 'e', 'w', ' ', 'c', 'h', 'a', 'n',
                               'n', 'e', 'l', ' ', 'k', 'e', 'y', '!'};
    for (const EPort ePort : {kPlain, kBlowfish}) {
        SCOPED_TRACE(ePort);
        std::unique_ptr<CClientConnection> pConnection = Connected(ePort);
        ASSERT_TRUE(pConnection);
        ASSERT_EQ(pConnection->NoOperation(), SB_OK);
        ASSERT_EQ(pConnection->NoOperation(), SB_OK);
        ASSERT_EQ(pConnection->Ping(), SB_OK) << pConnection->LastError();
        EXPECT_EQ(pConnection->RecvBuffer().GetHeader().nWireLength, ePort == kBlowfish ? 8u : 1u);

        ASSERT_EQ(pConnection->SetChannelKey(newKey), SB_OK);
        EXPECT_EQ(pConnection->Ping(), SB_OK) << pConnection->LastError();

        // Three requests in one go: two answers, in order, nothing between.
        CWireRequest noOperation;
        noOperation.nCode = 0x27;
        CWireRequest ping;
        ping.nCode = 0x52;
        ASSERT_EQ(pConnection->SendRequest(ping), SB_OK);
        ASSERT_EQ(pConnection->SendRequest(noOperation), SB_OK);
        ASSERT_EQ(pConnection->SendRequest(ping), SB_OK);
        for (int nAnswer = 0; nAnswer < 2; ++nAnswer) {
            ASSERT_EQ(pConnection->RecvBuffer().ReceiveMessage(pConnection->Socket()), SB_OK);
            EXPECT_EQ(pConnection->RecvBuffer().GetHeader().nOriginalLength, 1u);
            EXPECT_EQ(pConnection->RecvBuffer().ReadByte(), 1);
        }
    }
    EXPECT_TRUE(StopServer());
}

// Codes outside the protocol end the connection without a reply or a log
// line; a wrong greeting magic the same.
TEST_F(ConnectionDispatchTest, UnknownCodesAndWrongMagicCloseSilently) {
    StartServer(std::nullopt);
    std::unique_ptr<CClientConnection> pWatcher = Connected(kPlain);
    ASSERT_TRUE(pWatcher);
    ASSERT_EQ(pWatcher->Ping(), SB_OK);
    const std::string strLogBefore = m_directory.ReadLog();

    for (const uint8_t nCode : {0x00, 0x0a, 0xff}) {
        for (const EPort ePort : {kPlain, kBlowfish}) {
            SCOPED_TRACE(std::to_string(nCode) + " on " + std::to_string(ePort));
            std::unique_ptr<CClientConnection> pConnection = Connected(ePort);
            ASSERT_TRUE(pConnection);
            pConnection->SendBuffer().Reset();
            pConnection->SendBuffer().WriteByte(nCode);
            ASSERT_EQ(pConnection->SendBuffer().SendMessage(pConnection->Socket()), SB_OK);
            EXPECT_TRUE(ClosedWithoutReply(*pConnection));
        }
    }

    CClientConnection wrongMagic(ClientOptions());
    ASSERT_EQ(wrongMagic.Socket().Open("127.0.0.1", Port(kPlain)), SB_OK);
    SendRaw(wrongMagic, BigEndian(0x3CE5F5A3));
    char byte = 0;
    EXPECT_EQ(wrongMagic.Socket().Receive(&byte, 1), SB_CLOSED);

    // The other client is still served, and nothing was written about any
    // of them.
    EXPECT_EQ(pWatcher->Ping(), SB_OK);
    EXPECT_EQ(m_directory.ReadLog(), strLogBefore);
    EXPECT_TRUE(StopServer());
}

// Frames that are malformed or claim too much end their own connection
// only; the session is released at once (the client sees the close), and
// an unreadable request is written to the log.
TEST_F(ConnectionDispatchTest, MalformedAndHostileFramesEndOnlyTheirConnection) {
    StartServer(std::nullopt);
    std::unique_ptr<CClientConnection> pWatcher = Connected(kPlain);
    ASSERT_TRUE(pWatcher);

    const struct {
        const char* pName;
        std::string strBytes;
        bool bHalfClose;  // the client stops sending after the bytes
        bool bLogsOutOfStep;
    } cases[] = {
        // Set-channel-key needs 28 bytes of fields; it carries 5.
        {"request shorter than its fields", FrameBytes(6, 6, 0, std::string("\x60\0\0\0\0\0", 6)), false,
         true},
        {"empty body", FrameBytes(0, 0, 0, ""), false, true},
        {"packed body that is no archive", FrameBytes(16, 16, 1, std::string(16, 'z')), false, true},
        {"header claiming 0x7fffffff bytes", FrameBytes(0x7fffffff, 0x7fffffff, 0, "\x52"), false, false},
        {"packed body claiming 1 GiB unpacked", FrameBytes(16, 1u << 30, 1, std::string(16, 'z')), false,
         false},
        {"truncated frame", FrameBytes(100, 100, 0, "\x52\x27"), true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pName);
        const int nOutOfStepBefore = CountOccurrences(m_directory.ReadLog(), kOutOfStep);
        std::unique_ptr<CClientConnection> pConnection = Connected(kPlain);
        ASSERT_TRUE(pConnection);
        SendRaw(*pConnection, c.strBytes);
        if (c.bHalfClose) {
            ::shutdown(pConnection->Socket().GetHandle(), SHUT_WR);
        }
        EXPECT_TRUE(ClosedWithoutReply(*pConnection));
        EXPECT_EQ(pWatcher->Ping(), SB_OK) << pWatcher->LastError();
        // The line follows the close: the session is released first.
        EXPECT_TRUE(WaitForLogCount(m_directory, kOutOfStep, nOutOfStepBefore + (c.bLogsOutOfStep ? 1 : 0)));
    }
    EXPECT_EQ(CountOccurrences(m_directory.ReadLog(),
                               FailedLogLine("TLVV Service", "Receive or Send Content", kOutOfStep)),
              3);
    EXPECT_TRUE(StopServer());
}

// Stopping the server ends every connection, greeted or still in the
// greeting, and the stop finds all their threads gone.
TEST_F(ConnectionDispatchTest, StopEndsFiftyIdleConnections) {
    StartServer(std::nullopt);
    std::vector<std::unique_ptr<CClientConnection>> vecGreeted;
    for (int i = 0; i < 45; ++i) {
        vecGreeted.push_back(Connected(i % 2 == 0 ? kPlain : kBlowfish));
        ASSERT_TRUE(vecGreeted.back());
    }
    std::vector<std::unique_ptr<CClientConnection>> vecSilent;
    for (int i = 0; i < 5; ++i) {
        vecSilent.push_back(std::make_unique<CClientConnection>(ClientOptions()));
        ASSERT_EQ(vecSilent.back()->Socket().Open("127.0.0.1", Port(kPlain)), SB_OK);
    }
    ASSERT_EQ(vecGreeted.front()->Ping(), SB_OK);

    EXPECT_TRUE(StopServer()) << m_pServer->Stderr();
    for (auto& pConnection : vecGreeted) {
        EXPECT_TRUE(ClosedWithoutReply(*pConnection));
    }
    for (auto& pConnection : vecSilent) {
        // A connection the server had not accepted yet is reset when the
        // listening socket closes; an accepted one is closed. Either way it ends.
        char byte = 0;
        const int32_t nResult = pConnection->Socket().Receive(&byte, 1);
        EXPECT_TRUE(nResult == SB_CLOSED || nResult == SB_SOCKET_ERROR)
            << nResult << " " << pConnection->Socket().LastErrorText();
    }
    // Successful only when no connection thread outlived the stop.
    EXPECT_EQ(CountOccurrences(m_directory.ReadLog(), "\tStop Server\tSuccessful\t"), 1)
        << m_directory.ReadLog();
}

}  // namespace
}  // namespace tlvv::e2e

namespace tlvv::e2e {
namespace {

class AliasListTest : public CServedServerTest {
protected:
    // The aliases a new connection on the port is told, or the reply's error.
    std::vector<std::string> Aliases(EPort ePort, client::SReply& reply) {
        CClientConnection connection(ClientOptions("6.2"));
        EXPECT_EQ(connection.Connect("127.0.0.1", Port(ePort)), SB_OK) << connection.LastError();
        EXPECT_EQ(connection.Call(CWireRequest{0x2c, {}}, reply), SB_OK) << connection.LastError();
        std::vector<std::string> vecAliases;
        if (reply.nCode == 0) {
            const int32_t nCount = connection.Values().ReadInt();
            for (int32_t n = 0; n < nCount; ++n) {
                vecAliases.push_back(connection.Values().ReadString());
            }
        }
        return vecAliases;
    }
};

std::string DatabasesSection(const std::vector<std::string>& vecAliases) {
    std::string strText = "[Databases]\r\nDatabaseCount=" + std::to_string(vecAliases.size()) + "\r\n";
    for (size_t n = 0; n < vecAliases.size(); ++n) {
        strText += std::to_string(n) + "=" + vecAliases[n] + "\r\n";
    }
    for (const std::string& strAlias : vecAliases) {
        strText += "[" + strAlias + "]\r\nVSSatabaseName=/srv/" + strAlias + "/srcsafe.ini\r\n";
    }
    return strText;
}

// The alias list needs no login, comes in configuration order on every port,
// and a session started after the file changed sees the new list.
TEST_F(AliasListTest, AliasesInConfigurationOrderWithoutLogin) {
    StartServer(std::nullopt, DatabasesSection({"Zeta", "Alpha Two"}));
    for (const EPort ePort : {kPlain, kBlowfish}) {
        client::SReply reply;
        EXPECT_EQ(Aliases(ePort, reply), (std::vector<std::string>{"Zeta", "Alpha Two"}));
        EXPECT_EQ(reply.nCode, 0);
        EXPECT_EQ(reply.strText, "Completed");
    }

    // The manager rewrites the file while the server runs.
    SServerSettings settings;
    settings.nUnSecurityPort = Port(kPlain);
    settings.nSecurityPort = Port(kBlowfish);
    settings.nSSLPort = Port(kSsl);
    settings.strExtraText = DatabasesSection({"Gamma"});
    // The rewrite may land in the same clock tick as the first write; a
    // last-write time set past the recorded one cannot equal it.
    const std::string strConfig = m_directory.FilePath("tlvvconfigure.ini");
    std::error_code error;
    const auto recorded = std::filesystem::last_write_time(strConfig, error);
    ASSERT_FALSE(error) << error.message();
    ASSERT_TRUE(m_directory.WriteConfig(settings));
    std::filesystem::last_write_time(strConfig, recorded + std::chrono::seconds(10), error);
    ASSERT_FALSE(error) << error.message();
    client::SReply reply;
    EXPECT_EQ(Aliases(kPlain, reply), (std::vector<std::string>{"Gamma"}));
}

}  // namespace
}  // namespace tlvv::e2e
