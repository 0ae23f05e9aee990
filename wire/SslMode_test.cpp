// The socket's SSL-mode paths, driven through a channel that stands in for
// the encrypted one: it moves bytes over the descriptor unchanged, answers
// "would block" when told to, and can hold bytes of its own that the
// descriptor no longer shows (as a real channel holds a decrypted record).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "wire/NetTestSupport.h"
#include "wire/Socket.h"
#include "wire/SocketRecvBuffer.h"
#include "wire/SocketSendBuffer.h"

namespace tlvv {
namespace {

using nettest::ConnectPair;

constexpr int kSendWouldBlock = 20012;
constexpr int kRecvWouldBlock = 20013;

struct SChannelScript {
    int nSendWouldBlocks = 0;  // answers "would block" this many times first
    int nRecvWouldBlocks = 0;
    int nSendError = 0;  // fails every send with this error when non-zero
    int nRecvError = 0;
    bool bCrossed = false;  // would-block answers name the other direction
    std::string strHeld;  // bytes served before the descriptor's
    int nDisconnects = 0;
};

SChannelScript Script(int nSendWouldBlocks, int nRecvWouldBlocks, int nSendError = 0, int nRecvError = 0) {
    SChannelScript script;
    script.nSendWouldBlocks = nSendWouldBlocks;
    script.nRecvWouldBlocks = nRecvWouldBlocks;
    script.nSendError = nSendError;
    script.nRecvError = nRecvError;
    return script;
}

class CScriptedChannel : public ISslChannel {
public:
    CScriptedChannel(int hSocket, SChannelScript& script) : m_hSocket(hSocket), m_script(script) {}

    int Send(const void* pData, int nCount) override {
        if (m_script.nSendError != 0) {
            return Fail(m_script.nSendError);
        }
        if (m_script.nSendWouldBlocks > 0) {
            --m_script.nSendWouldBlocks;
            return Fail(m_script.bCrossed ? kRecvWouldBlock : kSendWouldBlock);
        }
        // Small pieces, so a message takes many calls.
        const ssize_t n = ::send(m_hSocket, pData, std::min(nCount, 1000), MSG_NOSIGNAL | MSG_DONTWAIT);
        return n < 0 ? Fail(errno == EAGAIN ? kSendWouldBlock : 20010) : static_cast<int>(n);
    }

    int Recv(void* pBuffer, int nCount) override {
        if (!m_script.strHeld.empty()) {
            const auto n = std::min<std::size_t>(static_cast<std::size_t>(nCount), m_script.strHeld.size());
            m_script.strHeld.copy(static_cast<char*>(pBuffer), n);
            m_script.strHeld.erase(0, n);
            return static_cast<int>(n);
        }
        if (m_script.nRecvError != 0) {
            return Fail(m_script.nRecvError);
        }
        if (m_script.nRecvWouldBlocks > 0) {
            --m_script.nRecvWouldBlocks;
            return Fail(m_script.bCrossed ? kSendWouldBlock : kRecvWouldBlock);
        }
        const ssize_t n = ::recv(m_hSocket, pBuffer, static_cast<std::size_t>(nCount), MSG_DONTWAIT);
        return n < 0 ? Fail(errno == EAGAIN ? kRecvWouldBlock : 20011) : static_cast<int>(n);
    }

    int LastError() const override { return m_nLastError; }
    std::string ErrorText(int nError) const override { return "channel error " + std::to_string(nError); }
    void Disconnect() override { ++m_script.nDisconnects; }

private:
    int Fail(int nError) {
        m_nLastError = nError;
        return -1;
    }

    int m_hSocket;
    SChannelScript& m_script;
    int m_nLastError = 0;
};

void EnterScripted(CBlockingSocket& socket, SChannelScript& script) {
    ASSERT_EQ(SB_OK, socket.EnterSslMode(std::make_unique<CScriptedChannel>(socket.GetHandle(), script)));
}

// Runs each test on both variants of the socket.
class SslModeTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        if (GetParam()) {
            auto pCancelable = std::make_unique<CCancelableSocket>();
            pCancelable->SetStopFlag(&m_flag);
            m_pSocket = std::move(pCancelable);
        } else {
            m_pSocket = std::make_unique<CBlockingSocket>();
        }
        ConnectPair(*m_pSocket, m_peer);
    }

    const char* RecvCallName() const { return GetParam() ? "recv" : "Recv"; }

    // Outlive the sockets, whose channels use them until closed.
    SChannelScript m_script;
    SChannelScript m_peerScript;
    SServerStopFlag m_flag;
    std::unique_ptr<CBlockingSocket> m_pSocket;
    CBlockingSocket m_peer;
};

TEST_P(SslModeTest, FramesTravelThroughAChannelThatAsksForRetries) {
    m_script = Script(3, 3);
    m_peerScript = Script(2, 2);
    // The peer's channel answers as TLS does around a key update: a read
    // that must write first, a write that must read first.
    m_peerScript.bCrossed = true;
    EnterScripted(*m_pSocket, m_script);
    EnterScripted(m_peer, m_peerScript);
    EXPECT_TRUE(m_pSocket->InSslMode());
    EXPECT_NE(0, fcntl(m_pSocket->GetHandle(), F_GETFL) & O_NONBLOCK);

    const std::string strBody(200000, 'q');
    std::thread peer([&] {
        CSocketRecvBuffer request;
        ASSERT_EQ(SB_OK, request.ReceiveMessage(m_peer));
        CSocketSendBuffer reply;
        ASSERT_EQ(SB_OK, reply.WriteString(request.ReadString() + "!"));
        ASSERT_EQ(SB_OK, reply.SendMessage(m_peer, true));
    });
    CSocketSendBuffer request;
    ASSERT_EQ(SB_OK, request.WriteString(strBody));
    ASSERT_EQ(SB_OK, request.SendMessage(*m_pSocket, true));
    CSocketRecvBuffer reply;
    ASSERT_EQ(SB_OK, reply.ReceiveMessage(*m_pSocket));
    peer.join();
    EXPECT_EQ(strBody + "!", reply.ReadString());
    EXPECT_EQ(0, m_script.nSendWouldBlocks);
    EXPECT_EQ(0, m_script.nRecvWouldBlocks);
}

TEST_P(SslModeTest, BytesHeldByTheChannelAreReadWithoutWaitingForTheDescriptor) {
    m_script.strHeld = nettest::FrameBytes(4, 4, 0, nettest::BigEndian(99));
    EnterScripted(*m_pSocket, m_script);
    // Should the socket wait for the silent descriptor instead, the stop
    // flag ends the wait and the test fails rather than hangs.
    std::atomic<bool> bDone{false};
    std::thread watchdog([&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!bDone && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        m_flag.nStop = 1;
    });
    CSocketRecvBuffer buffer;
    const int32_t nResult = buffer.ReceiveMessage(*m_pSocket);
    bDone = true;
    watchdog.join();
    ASSERT_EQ(SB_OK, nResult);
    EXPECT_EQ(99, buffer.ReadInt());
}

TEST_P(SslModeTest, ChannelFailuresBecomeSocketErrorsWithTheChannelsText) {
    m_script = Script(0, 0, 20010, 20011);
    EnterScripted(*m_pSocket, m_script);
    EXPECT_EQ(SB_SOCKET_ERROR, m_pSocket->SendInt(1));
    EXPECT_EQ("Error at Send(): channel error 20010", m_pSocket->LastErrorText());
    int32_t nValue = 0;
    EXPECT_EQ(SB_SOCKET_ERROR, m_pSocket->ReceiveInt(nValue));
    EXPECT_EQ(std::string("Error at ") + RecvCallName() + "(): channel error 20011",
              m_pSocket->LastErrorText());
}

TEST_P(SslModeTest, PeerCloseIsClosedAndCloseDisconnectsTheChannelOnce) {
    m_script = Script(0, 1);
    EnterScripted(*m_pSocket, m_script);
    ASSERT_EQ(SB_CLOSED, m_peer.Close());
    int32_t nValue = 0;
    EXPECT_EQ(SB_CLOSED, m_pSocket->ReceiveInt(nValue));
    EXPECT_EQ(SB_CLOSED, m_pSocket->Close());
    EXPECT_EQ(SB_CLOSED, m_pSocket->Close());
    EXPECT_FALSE(m_pSocket->InSslMode());
    EXPECT_EQ(1, m_script.nDisconnects);
}

INSTANTIATE_TEST_SUITE_P(BothVariants, SslModeTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Cancelable" : "Blocking"; });

TEST(SslModeCancel, StopDuringAChannelWaitCancelsIt) {
    SChannelScript script;
    SServerStopFlag flag;
    CCancelableSocket socket;
    CBlockingSocket peer;
    socket.SetStopFlag(&flag);
    ConnectPair(socket, peer);
    EnterScripted(socket, script);
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        flag.nStop = 1;
    });
    int32_t nValue = 0;
    EXPECT_EQ(SB_CANCELED, socket.ReceiveInt(nValue));
    stopper.join();
}

}  // namespace
}  // namespace tlvv
