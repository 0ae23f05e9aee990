// The request loop in this process: dispatch through the command table,
// codes without a handler, handlers that report the connection unusable,
// and the release of the session when the loop ends by stop or exception.
#include "service/session/ProcessingThread.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <cctype>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <utility>

#include "client/ClientConnection.h"
#include "platform/Process.h"
#include "wire/SocketBufferException.h"
#include "service/session/ClientSession.h"
#include "service/context/CommandTable.h"
#include "service/session/SessionTestSupport.h"
#include "testsupport/Spawn.h"

namespace tlvv {
namespace {

namespace fs = std::filesystem;

// The tests register their handlers on this code; each handler reads the text with Str(0).
constexpr uint8_t kQuery = 0x02;  // one string field
// No test registers a handler for this code, so sending it must end the connection without a
// reply.
constexpr uint8_t kUnservedCode = 0x06;

// Builds a kQuery request whose only field is the text, e.g. Query("abc") carries one field "abc".
CWireRequest Query(const std::string& strText) {
    CWireRequest request;
    request.nCode = kQuery;
    request.vecFields = {WireString(strText)};
    return request;
}

class ProcessingThreadTest : public sessiontest::CSessionFixture {
protected:
    // Serves one connection on its own thread and greets it as a client.
    void Serve(PortKind nKind = PortKind::Unsecure) {
        // The server end arrFds[0] goes into the record, and the client opens arrFds[1]. The
        // thread has to be running before Open, because Open waits for the greeting the server
        // sends.
        int arrFds[2] = {-1, -1};
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, arrFds), 0);
        m_pParams = Params(arrFds[0], nKind);
        // An exception leaving a std::thread function would terminate the process, so it is kept
        // in m_pEscaped for the test to inspect after the join.
        m_server = std::thread([this] {
            try {
                ProcessConnection(*m_pParams);
            } catch (...) {
                m_pEscaped = std::current_exception();
            }
        });
        client::SClientOptions options;
        // A server that never answers then fails the call after the hang timeout instead of
        // blocking the test.
        options.nTimeoutMs = testsupport::kHangTimeoutMs;
        m_pClient = std::make_unique<client::CClientConnection>(options);
        ASSERT_EQ(m_pClient->Open(arrFds[1]), SB_OK) << m_pClient->LastError();
    }

    // Waits for the processing to return.
    void Finish() {
        // Finish runs both in the test body and in TearDown, and Serve may never have run. Joining
        // a thread that is not joinable throws, so the check is needed.
        if (m_server.joinable()) {
            m_server.join();
        }
    }

    void TearDown() override {
        // The stop flag is set before the join so that a loop still serving (for example after a
        // failed assertion) ends and the join returns.
        m_stopFlag.nStop = 1;
        Finish();
        // Clears the kQuery handler so the table no longer holds lambdas that refer to a finished
        // test's locals.
        m_context.Commands().Register(kQuery, nullptr);
        CSessionFixture::TearDown();
    }

    ::testing::AssertionResult ClosedWithoutReply() {
        // SB_CLOSED means the server closed without sending a frame. Any other result, including a
        // received reply, fails and reports the code.
        const int32_t nResult = m_pClient->RecvBuffer().ReceiveMessage(m_pClient->Socket());
        if (nResult == SB_CLOSED) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << "receive gave " << nResult;
    }

    std::unique_ptr<ConnectionParams> m_pParams;
    std::thread m_server;
    std::exception_ptr m_pEscaped;
    std::unique_ptr<client::CClientConnection> m_pClient;
};

// Each port kind gets its own connection. Finish has joined the previous thread before Serve
// replaces m_server and m_pParams.
TEST_F(ProcessingThreadTest, RegisteredHandlerServesAndUnservedCodeEndsTheConnection) {
    ASSERT_TRUE(m_context.Commands().Register(kQuery, [](CClientSession& session, const CWireRequest& request) {
        std::string strUpper = request.Str(0);
        for (char& c : strUpper) {
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        // SendReply's result becomes the handler's result, which tells the loop whether the
        // connection is still usable.
        session.StartReply(0, "Completed").WriteString(strUpper);
        return session.SendReply();
    }));
    for (const PortKind nKind : {PortKind::Unsecure, PortKind::Blowfish}) {
        SCOPED_TRACE(static_cast<int>(nKind));
        Serve(nKind);
        // Two requests in a row on one connection check that the loop keeps serving: "abc" gives
        // "ABC", then "second" gives "SECOND".
        for (const auto& [pText, pAnswer] : {std::pair{"abc", "ABC"}, std::pair{"second", "SECOND"}}) {
            client::SReply reply;
            ASSERT_EQ(m_pClient->Call(Query(pText), reply), SB_OK) << m_pClient->LastError();
            EXPECT_EQ(reply.nCode, 0);
            EXPECT_EQ(reply.strText, "Completed");
            EXPECT_EQ(m_pClient->Values().ReadString(), pAnswer);
        }
        // A code the protocol knows but nobody serves.
        CWireRequest unserved;
        unserved.nCode = kUnservedCode;
        unserved.vecFields = {WireString("a"), WireString("b")};
        ASSERT_EQ(m_pClient->SendRequest(unserved), SB_OK);
        EXPECT_TRUE(ClosedWithoutReply());
        Finish();
        // An unserved code ends the loop normally, so nothing escapes.
        EXPECT_FALSE(m_pEscaped);
    }
}

TEST_F(ProcessingThreadTest, HandlerReportingUnusableConnectionEndsIt) {
    // The handler sends nothing and returns false, so the loop treats the connection as unusable
    // and closes it.
    ASSERT_TRUE(m_context.Commands().Register(kQuery, [](CClientSession&, const CWireRequest&) { return false; }));
    Serve();
    ASSERT_EQ(m_pClient->SendRequest(Query("x")), SB_OK);
    EXPECT_TRUE(ClosedWithoutReply());
    Finish();
    EXPECT_FALSE(m_pEscaped);
}

// However the loop ends, the session goes with it: the socket is closed
// before anything else happens, files in use are deleted and, once logged
// in, the session's temporary files too.
TEST_F(ProcessingThreadTest, SessionIsReleasedWhenTheLoopEnds) {
    // Forms the temporary file name with the same prefix that the end clean-up of a logged-in
    // session matches.
    constexpr uint32_t kSessionNumber = 4242;
    const std::string strInUse = PathOf("in-use.bin");
    const std::string strTemp =
        PathOf(SessionTempFilePrefix(platform::CurrentProcessId(), kSessionNumber) + "7T2L3V~_.tmp");
    // Gives the session both a file in use and a logged-in state with kSessionNumber, so the end
    // clean-up has both kinds of file to remove.
    ASSERT_TRUE(m_context.Commands().Register(kQuery, [&](CClientSession& session, const CWireRequest&) {
        session.AddFileInUse(strInUse, false);
        session.Login().nLoggedIn = 1;
        session.Login().nSessionNumber = kSessionNumber;
        return session.SendErrorReply(0, "Completed");
    }));

    const struct {
        const char* pName;
        bool bByException;  // else the server stops
    } cases[] = {{"request shorter than its fields", true}, {"server stops", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pName);
        // The previous case may have set the stop flag or stored an exception, so both are reset
        // here.
        m_stopFlag.nStop = 0;
        m_pEscaped = nullptr;
        // The files are made again for each case because the previous case's clean-up deleted
        // them.
        std::ofstream(strInUse) << "x";
        std::ofstream(strTemp) << "x";
        Serve();
        client::SReply reply;
        ASSERT_EQ(m_pClient->Call(Query("open"), reply), SB_OK) << m_pClient->LastError();

        if (c.bByException) {
            // The code and no string: reading its field runs off the end.
            m_pClient->SendBuffer().Reset();
            m_pClient->SendBuffer().WriteByte(kQuery);
            ASSERT_EQ(m_pClient->SendBuffer().SendMessage(m_pClient->Socket()), SB_OK);
        } else {
            // Set only after the first reply arrived, so the loop notices the stop between
            // requests.
            m_stopFlag.nStop = 1;
        }
        EXPECT_TRUE(ClosedWithoutReply());
        Finish();
        EXPECT_FALSE(fs::exists(strInUse));
        EXPECT_FALSE(fs::exists(strTemp));
        if (c.bByException) {
            ASSERT_TRUE(m_pEscaped) << "the connection thread logs it";
            EXPECT_THROW(std::rethrow_exception(m_pEscaped), CCancelableSocketBufferException);
        } else {
            EXPECT_FALSE(m_pEscaped);
        }
    }
}

}  // namespace
}  // namespace tlvv
