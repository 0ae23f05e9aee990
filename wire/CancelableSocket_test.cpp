#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "wire/NetTestSupport.h"
#include "wire/Socket.h"

namespace tlvv {
namespace {

using nettest::BigEndian;
using nettest::ConnectPair;
using nettest::WriteRaw;
using Clock = std::chrono::steady_clock;

// The stop must be noticed within a slice or two of 300 ms. The bound checks
// exactly that, but with room for a sanitizer build on two busy cores: far
// above a few slices, far below the "never" it guards against.
constexpr auto kGenerousLimit = std::chrono::seconds(20);

// Runs the blocked call, sets the flag from another thread while it waits,
// and returns its result.
int32_t RunAndStop(SServerStopFlag& flag, const std::function<int32_t()>& fnBlocked) {
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        flag.nStop = 1;
    });
    const int32_t nResult = fnBlocked();
    stopper.join();
    return nResult;
}

class CancelableSocketTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_socket.SetStopFlag(&m_flag);
        ConnectPair(m_socket, m_peer);
    }

    SServerStopFlag m_flag;
    CCancelableSocket m_socket;
    CBlockingSocket m_peer;
};

TEST_F(CancelableSocketTest, StopDuringAReceiveWaitCancelsIt) {
    const auto start = Clock::now();
    int32_t nValue = 0;
    EXPECT_EQ(SB_CANCELED, RunAndStop(m_flag, [&] { return m_socket.ReceiveInt(nValue); }));
    EXPECT_LT(Clock::now() - start, kGenerousLimit);
}

TEST_F(CancelableSocketTest, StopDuringASendToAPeerThatDoesNotReadCancelsIt) {
    // Far more than the kernel buffers hold: the send must wait, and that
    // wait must not be a blocking system call.
    const std::string strData(16 * 1024 * 1024, 'x');
    const auto start = Clock::now();
    EXPECT_EQ(SB_CANCELED, RunAndStop(m_flag, [&] { return m_socket.Send(strData.data(), strData.size()); }));
    EXPECT_LT(Clock::now() - start, kGenerousLimit);
}

TEST_F(CancelableSocketTest, StopDuringAnAcceptWaitCancelsIt) {
    CCancelableSocket listener;
    listener.SetStopFlag(&m_flag);
    ASSERT_EQ(SB_OK, listener.Create(false, true, true));
    ASSERT_EQ(SB_OK, listener.Bind("127.0.0.1", 0));
    ASSERT_EQ(SB_OK, listener.Listen());
    int hAccepted = kInvalidSocket;
    const auto start = Clock::now();
    EXPECT_EQ(SB_CANCELED, RunAndStop(m_flag, [&] { return listener.Accept(hAccepted); }));
    EXPECT_LT(Clock::now() - start, kGenerousLimit);
    EXPECT_EQ(kInvalidSocket, hAccepted);
}

TEST_F(CancelableSocketTest, AFlagSetBeforehandCancelsAtOnceAndTouchesNothing) {
    WriteRaw(m_peer.GetHandle(), BigEndian(77));
    m_flag.nStop = 1;
    int32_t nValue = 0;
    EXPECT_EQ(SB_CANCELED, m_socket.ReceiveInt(nValue));
    EXPECT_EQ(SB_CANCELED, m_socket.SendInt(5));
    int hAccepted = kInvalidSocket;
    EXPECT_EQ(SB_CANCELED, m_socket.Accept(hAccepted));

    // Nothing was read or sent while stopped.
    m_flag.nStop = 0;
    ASSERT_EQ(SB_OK, m_socket.ReceiveInt(nValue));
    EXPECT_EQ(77, nValue);
    ASSERT_EQ(SB_OK, m_socket.SendInt(6));
    ASSERT_EQ(SB_OK, m_peer.ReceiveInt(nValue));
    EXPECT_EQ(6, nValue);
}

TEST_F(CancelableSocketTest, AcceptsAndMovesDataWithoutAStop) {
    CCancelableSocket listener;
    listener.SetStopFlag(&m_flag);
    ASSERT_EQ(SB_OK, listener.Create(false, true, true));
    ASSERT_EQ(SB_OK, listener.Bind("127.0.0.1", 0));
    ASSERT_EQ(SB_OK, listener.Listen());
    CBlockingSocket client;
    ASSERT_EQ(SB_OK, client.Create(false, false, false));
    ASSERT_EQ(SB_OK, client.Connect("127.0.0.1", listener.GetLocalPort()));
    int hAccepted = kInvalidSocket;
    ASSERT_EQ(SB_OK, listener.Accept(hAccepted));
    CCancelableSocket accepted;
    accepted.SetStopFlag(&m_flag);
    accepted.Attach(hAccepted);

    // Larger than both kernel buffers and the 64 KiB send slice together.
    std::string strData(3 * 1024 * 1024 + 17, '\0');
    for (std::size_t i = 0; i < strData.size(); ++i) {
        strData[i] = static_cast<char>(i * 31 + i / 4096);
    }
    std::thread sender([&] { EXPECT_EQ(SB_OK, accepted.Send(strData.data(), strData.size())); });
    std::string strGot(strData.size(), '\0');
    EXPECT_EQ(SB_OK, client.Receive(strGot.data(), strGot.size()));
    sender.join();
    EXPECT_TRUE(strGot == strData);
}

}  // namespace
}  // namespace tlvv
