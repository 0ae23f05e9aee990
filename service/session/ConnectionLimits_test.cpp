// What one connection may cost the server before and after login: the size
// of a frame, the storage a served request leaves behind, and the time a
// greeting, a handshake or a frame may take (the limits shortened here).
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "client/ClientConnection.h"
#include "outside/ca/RootCa.h"
#include "service/context/CommandTable.h"
#include "service/session/ClientSession.h"
#include "service/session/ProcessingThread.h"
#include "service/session/SessionTestSupport.h"
#include "testsupport/Spawn.h"
#include "wire/GreetingProtocol.h"
#include "wire/NetTestSupport.h"

namespace tlvv {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr uint8_t kQuery = 0x02;  // one string field
// The limits as the tests shorten them.
constexpr milliseconds kLimit{300};
// Only a connection that ignores its limits lasts this long; the test then
// stops it. Far above the limits, far below the 30 s the server's own
// defaults (and its TLS library) would take.
constexpr milliseconds kHangBound{15000};

CWireRequest Query(const std::string& strText) {
    CWireRequest request;
    request.nCode = kQuery;
    request.vecFields = {WireString(strText)};
    return request;
}

class ConnectionLimitsTest : public sessiontest::CSessionFixture {
protected:
    // Serves one connection on its own thread; the client end is left
    // ungreeted in m_hClient.
    void ServeRaw(PortKind nKind = PortKind::Unsecure) {
        int arrFds[2] = {-1, -1};
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, arrFds), 0);
        m_pParams = Params(arrFds[0], nKind);
        m_hClient = arrFds[1];
        m_bEnded = false;
        m_server = std::thread([this] {
            try {
                ProcessConnection(*m_pParams);
            } catch (...) {
                m_pEscaped = std::current_exception();
            }
            m_bEnded = true;
        });
    }

    // How long after `since` the processing returned; a processing still
    // running after kHangBound is stopped (and the test fails).
    milliseconds EndedAfter(Clock::time_point since) {
        while (!m_bEnded && Clock::now() - since < kHangBound) {
            std::this_thread::sleep_for(milliseconds(5));
        }
        const auto elapsed = std::chrono::duration_cast<milliseconds>(Clock::now() - since);
        EXPECT_TRUE(m_bEnded) << "the connection outlived its limits";
        m_stopFlag.nStop = 1;
        Finish();
        m_stopFlag.nStop = 0;
        return elapsed;
    }

    // Shortens the connection limits of the context.
    void ShortenLimits() {
        m_context.MutableLimits().greeting = kLimit;
        m_context.MutableLimits().preLoginFrame = kLimit;
        m_context.MutableLimits().loggedInStall = kLimit;
    }

    // A root CA for the SSL port, as start-up would give it.
    void UseRootCa() {
        SSubjectRecord subject;
        subject.Set(ESubjectField::kName, "Limits Test Root");
        ASSERT_EQ(MakeRoot(subject, kMinRootKeyBits, 1, 30, kRootCertificateVersion, PathOf("root.crt"),
                           PathOf("root.key")),
                  kRootOk);
        m_context.MutableSsl().strCertPath = PathOf("root.crt");
        m_context.MutableSsl().strKeyPath = PathOf("root.key");
        m_context.Log().SetLogDirectory(Directory());
    }

    std::string Log() const {
        std::ifstream file(PathOf("Log.txt"), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }

    // Serves one connection and greets it as a client made with options.
    void Serve(PortKind nKind, client::SClientOptions options = {}) {
        ServeRaw(nKind);
        options.nTimeoutMs = testsupport::kHangTimeoutMs;
        m_pClient = std::make_unique<client::CClientConnection>(options);
        // The client owns the descriptor from here on.
        const int hClient = std::exchange(m_hClient, kInvalidSocket);
        ASSERT_EQ(m_pClient->Open(hClient), SB_OK) << m_pClient->LastError();
    }

    // Waits for the processing to return.
    void Finish() {
        if (m_server.joinable()) {
            m_server.join();
        }
    }

    void TearDown() override {
        m_stopFlag.nStop = 1;
        Finish();
        if (m_hClient != kInvalidSocket) {
            ::close(m_hClient);
        }
        m_context.Commands().Register(kQuery, nullptr);
        CSessionFixture::TearDown();
    }

    ::testing::AssertionResult ClosedWithoutReply() {
        const int32_t nResult = m_pClient->RecvBuffer().ReceiveMessage(m_pClient->Socket());
        // A close with unread request bytes arrives as a reset.
        if (nResult == SB_CLOSED || (nResult == SB_SOCKET_ERROR && m_pClient->Socket().LastErrorText().find(
                                                                       "reset") != std::string::npos)) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure()
               << "receive gave " << nResult << ": " << m_pClient->Socket().LastErrorText();
    }

    std::unique_ptr<ConnectionParams> m_pParams;
    std::thread m_server;
    std::exception_ptr m_pEscaped;
    std::atomic<bool> m_bEnded{false};
    int m_hClient = kInvalidSocket;
    std::unique_ptr<client::CClientConnection> m_pClient;
};

// Before login a frame may cost at most 1 MiB, packed or unpacked: a small
// packed body that unpacks beyond that ends the connection unread. After
// login the same request is served, and a large block a request needed is
// given back once it is served.
TEST_F(ConnectionLimitsTest, FramesBeforeLoginAreHeldToOneMiBAndLargeBlocksGoBack) {
    constexpr std::size_t kLargeReply = 3u << 20;
    ASSERT_TRUE(
        m_context.Commands().Register(kQuery, [](CClientSession& session, const CWireRequest& request) {
            const std::string& strText = request.Str(0);
            if (strText == "login") {
                session.Login().nLoggedIn = 1;
            } else if (strText == "large reply") {
                CSocketSendBuffer& reply = session.StartReply(0, "Completed");
                reply.WriteBytes(std::string(kLargeReply, 'r').data(), kLargeReply);
                return session.SendReply();
            } else if (strText == "held") {
                // Read before the reply empties the buffer.
                const auto nHeld = static_cast<int32_t>(session.SendBuffer().GetCapacity());
                session.StartReply(0, "Completed").WriteInt(nHeld);
                return session.SendReply();
            }
            session.StartReply(0, "Completed").WriteInt(static_cast<int32_t>(strText.size()));
            return session.SendReply();
        }));
    client::SClientOptions options;
    options.bCompress = true;
    options.strTempDirectory = Directory();
    // Zeros pack to a few KiB: the claim, not the wire, is what is refused.
    const std::string strBomb(2u << 20, '\0');

    for (const PortKind nKind : {PortKind::Unsecure, PortKind::Blowfish}) {
        SCOPED_TRACE(static_cast<int>(nKind));
        Serve(nKind, options);
        client::SReply reply;
        ASSERT_EQ(m_pClient->Call(Query(std::string(900 * 1024, 'a')), reply), SB_OK) << "within the limit";
        EXPECT_EQ(m_pClient->Values().ReadInt(), 900 * 1024);
        ASSERT_EQ(m_pClient->SendRequest(Query(strBomb)), SB_OK);
        EXPECT_LT(m_pClient->SendBuffer().GetHeader().nWireLength, 64u * 1024);
        EXPECT_TRUE(ClosedWithoutReply());
        m_pClient->Close();  // a server that wrongly went on would wait for ever
        Finish();
        EXPECT_FALSE(m_pEscaped);

        Serve(nKind, options);
        ASSERT_EQ(m_pClient->Call(Query("login"), reply), SB_OK) << m_pClient->LastError();
        ASSERT_EQ(m_pClient->Call(Query(strBomb), reply), SB_OK) << m_pClient->LastError();
        EXPECT_EQ(m_pClient->Values().ReadInt(), static_cast<int32_t>(strBomb.size()));
        ASSERT_EQ(m_pClient->Call(Query("large reply"), reply), SB_OK) << m_pClient->LastError();
        ASSERT_EQ(m_pClient->Values().GetRemaining(), kLargeReply);
        ASSERT_EQ(m_pClient->Call(Query("held"), reply), SB_OK) << m_pClient->LastError();
        EXPECT_LE(m_pClient->Values().ReadInt(), 1 << 20) << "the large reply's block is given back";
        m_pClient->Close();
        Finish();
    }
}

// What a client sends of its greeting before it stalls.
std::string GreetingBytes(bool bWithVersion, bool bWithAsk) {
    std::string strBytes = nettest::BigEndian(static_cast<uint32_t>(kGreetingMagic));
    if (bWithVersion) {
        strBytes += nettest::BigEndian(3) + "6.2";
    }
    if (bWithAsk) {
        strBytes += std::string(4, '\0');  // raw 0: no certificate text
    }
    return strBytes;
}

// A greeting that stalls anywhere, the TLS handshake of the SSL port
// included, ends at the greeting's limit; the limit counts from the start.
TEST_F(ConnectionLimitsTest, StalledGreetingEndsAtItsLimit) {
    ShortenLimits();
    m_context.MutableLimits().preLoginFrame = kHangBound;
    UseRootCa();
    const struct {
        const char* pName;
        PortKind nKind;
        std::string strSent;
    } cases[] = {
        {"silent", PortKind::Unsecure, ""},
        {"half the magic", PortKind::Unsecure, GreetingBytes(false, false).substr(0, 2)},
        {"magic, half the version", PortKind::Blowfish, GreetingBytes(true, false).substr(0, 9)},
        {"SSL port, no handshake", PortKind::Ssl, GreetingBytes(true, true)},
        {"SSL port, half a hello", PortKind::Ssl, GreetingBytes(true, true) + "\x16\x03\x01\x02\x00\x01"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pName);
        const auto start = Clock::now();
        ServeRaw(c.nKind);
        nettest::WriteRaw(m_hClient, c.strSent);
        EXPECT_GE(EndedAfter(start), kLimit);
        ::close(m_hClient);
        m_hClient = kInvalidSocket;
        EXPECT_FALSE(m_pEscaped);
    }
    // A handshake that ran out of time says so, as the library's own limit did.
    EXPECT_NE(Log().find("\tTLVV_Service\tSSL Accept\tFailed\t\"Time out.\"\t\r\n"), std::string::npos)
        << Log();
}

// A stop reaches a connection half-way through the TLS handshake within a
// slice, however long the handshake would still be allowed to take, and
// is no failure worth a line.
TEST_F(ConnectionLimitsTest, StopDuringTheHandshakeEndsItPromptly) {
    UseRootCa();
    ServeRaw(PortKind::Ssl);
    nettest::WriteRaw(m_hClient, GreetingBytes(true, true) + "\x16\x03\x01\x02\x00\x01");
    // The greeting's values are out before the server waits for the hello.
    const std::string strGreeting = nettest::ReadRaw(
        m_hClient, 4 + 4 + std::string(kServerVersionList).size() + 4 + 4 + 4 + 4 + 4 + 4 + 4 + 4 + 4);
    ASSERT_EQ(strGreeting.substr(0, 4), nettest::BigEndian(static_cast<uint32_t>(kGreetingMagic)));
    std::this_thread::sleep_for(milliseconds(100));
    const auto start = Clock::now();
    m_stopFlag.nStop = 1;
    // Before, only the library's 30 s limit ended it.
    EXPECT_LT(EndedAfter(start), milliseconds(5000));
    EXPECT_EQ(Log().find("SSL Accept"), std::string::npos) << Log();
}

// Before login a frame, once begun, must be whole within its limit, however
// its bytes trickle in; waiting for a frame is not limited.
TEST_F(ConnectionLimitsTest, PreLoginFrameMustBeWholeWithinItsLimit) {
    ShortenLimits();
    const struct {
        const char* pName;
        std::string strBytes;
        milliseconds pause;  // before each byte
    } cases[] = {
        {"header cut short", nettest::FrameBytes(1, 1, 0, "").substr(0, 5), milliseconds(0)},
        {"a byte every 50 ms", nettest::FrameBytes(20, 20, 0, std::string(20, '\x27')), milliseconds(50)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pName);
        Serve(PortKind::Unsecure);
        std::this_thread::sleep_for(3 * kLimit);
        ASSERT_EQ(m_pClient->Ping(), SB_OK) << "an idle stranger is left alone";
        const auto start = Clock::now();
        for (const char cByte : c.strBytes) {
            std::this_thread::sleep_for(c.pause);
            if (m_bEnded) {
                break;
            }
            ::send(m_pClient->Socket().GetHandle(), &cByte, 1, MSG_NOSIGNAL);
        }
        EXPECT_GE(EndedAfter(start), kLimit);
        m_pClient.reset();
    }
}

// After login a frame may take as long as its bytes keep coming; one that
// stalls ends at the stall limit, and an idle session stays.
TEST_F(ConnectionLimitsTest, LoggedInFrameEndsOnlyWhenItStalls) {
    ShortenLimits();
    ASSERT_TRUE(
        m_context.Commands().Register(kQuery, [](CClientSession& session, const CWireRequest& request) {
            session.Login().nLoggedIn = 1;
            session.StartReply(0, "Completed").WriteInt(static_cast<int32_t>(request.Str(0).size()));
            return session.SendReply();
        }));
    Serve(PortKind::Unsecure);
    client::SReply reply;
    ASSERT_EQ(m_pClient->Call(Query("login"), reply), SB_OK) << m_pClient->LastError();
    std::this_thread::sleep_for(3 * kLimit);
    ASSERT_EQ(m_pClient->Ping(), SB_OK) << "an idle session is left alone";

    // 40 bytes at one every 50 ms: twice the stall limit in all, never a stall.
    CSocketSendBuffer& buffer = m_pClient->SendBuffer();
    buffer.Reset();
    buffer.WriteByte(kQuery);
    buffer.WriteString(std::string(23, 's'));
    std::string strFrame(kFrameHeaderSize, '\0');
    EncodeFrameHeader(
        SFrameHeader{static_cast<uint32_t>(buffer.GetLength()), static_cast<uint32_t>(buffer.GetLength()), 0},
        reinterpret_cast<uint8_t*>(strFrame.data()));
    strFrame.append(reinterpret_cast<const char*>(buffer.GetData()), buffer.GetLength());
    for (const char cByte : strFrame) {
        std::this_thread::sleep_for(milliseconds(50));
        ASSERT_EQ(::send(m_pClient->Socket().GetHandle(), &cByte, 1, MSG_NOSIGNAL), 1);
    }
    ASSERT_EQ(m_pClient->ReceiveReply(reply), SB_OK) << m_pClient->LastError();
    EXPECT_EQ(m_pClient->Values().ReadInt(), 23);

    const auto start = Clock::now();
    nettest::WriteRaw(m_pClient->Socket().GetHandle(), strFrame.substr(0, 20));
    EXPECT_GE(EndedAfter(start), kLimit);
}

}  // namespace
}  // namespace tlvv
