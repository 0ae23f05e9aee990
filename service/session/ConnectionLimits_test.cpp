// What one connection may cost the server before and after login: the size
// of a frame and the storage a served request leaves behind.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <exception>
#include <memory>
#include <string>
#include <thread>

#include "client/ClientConnection.h"
#include "service/context/CommandTable.h"
#include "service/session/ClientSession.h"
#include "service/session/ProcessingThread.h"
#include "service/session/SessionTestSupport.h"
#include "testsupport/Spawn.h"

namespace tlvv {
namespace {

constexpr uint8_t kQuery = 0x02;  // one string field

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
        m_server = std::thread([this] {
            try {
                ProcessConnection(*m_pParams);
            } catch (...) {
                m_pEscaped = std::current_exception();
            }
        });
    }

    // Serves one connection and greets it as a client made with options.
    void Serve(PortKind nKind, client::SClientOptions options = {}) {
        ServeRaw(nKind);
        options.nTimeoutMs = testsupport::kHangTimeoutMs;
        m_pClient = std::make_unique<client::CClientConnection>(options);
        ASSERT_EQ(m_pClient->Open(m_hClient), SB_OK) << m_pClient->LastError();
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

}  // namespace
}  // namespace tlvv
