// The time limits of the waiting socket: a total limit that a trickling peer
// cannot stretch, a stall limit that a steady one never meets, limits that
// start with the next byte, and limits taken away again.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "wire/NetTestSupport.h"
#include "wire/Socket.h"

namespace tlvv {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds kLimit{300};
// Only a wait that ignores its limits gets here; the watchdog then stops it.
constexpr milliseconds kHangBound{20000};

// What the peer sends: after each pause, that many bytes.
using Schedule = std::vector<std::pair<milliseconds, std::size_t>>;

Schedule Trickle(int nBytes, milliseconds pause) {
    return Schedule(static_cast<std::size_t>(nBytes), {pause, 1});
}

struct SLimitCase {
    const char* pName;
    std::function<void(CCancelableSocket&)> fnSetLimits;
    Schedule peer;
    bool bTimesOut;
    milliseconds atLeast;  // the wait lasted this long at least
};

TEST(WaitLimits, LimitsEndTheWaitsTheyCover) {
    const auto Total = [](CCancelableSocket& socket) { socket.SetWaitLimits({kLimit, {}}); };
    const auto Stall = [](CCancelableSocket& socket) { socket.SetWaitLimits({{}, kLimit}); };
    const auto TotalFromNextByte = [](CCancelableSocket& socket) {
        socket.SetWaitLimitsFromNextByte({kLimit, {}});
    };
    const SLimitCase cases[] = {
        {"total, silent peer", Total, {}, true, kLimit},
        {"total, peer trickling a byte every 100 ms", Total, Trickle(8, milliseconds(100)), true, kLimit},
        {"stall, peer trickling a byte every 100 ms", Stall, Trickle(8, milliseconds(100)), false, {}},
        {"stall, peer stopping half-way", Stall, {{milliseconds(0), 4}}, true, kLimit},
        // The wait for the first byte is free; the limit runs from it.
        {"total from the next byte, late start then a stop",
         TotalFromNextByte,
         {{2 * kLimit, 2}},
         true,
         3 * kLimit},
        {"total from the next byte, late but whole", TotalFromNextByte, {{2 * kLimit, 8}}, false, {}},
        {"limits cleared",
         [&](CCancelableSocket& socket) {
             Total(socket);
             socket.ClearWaitLimits();
         },
         {{2 * kLimit, 8}},
         false,
         {}},
    };
    for (const SLimitCase& c : cases) {
        SCOPED_TRACE(c.pName);
        SServerStopFlag flag;
        CCancelableSocket socket;
        socket.SetStopFlag(&flag);
        CBlockingSocket peer;
        nettest::ConnectPair(socket, peer);
        std::atomic<bool> bDone{false};
        std::thread writer([&] {
            for (const auto& [pause, nCount] : c.peer) {
                std::this_thread::sleep_for(pause);
                if (bDone) {
                    return;
                }
                nettest::WriteRaw(peer.GetHandle(), std::string(nCount, 'b'));
            }
        });
        std::thread watchdog([&] {
            for (const auto start = Clock::now(); !bDone && Clock::now() - start < kHangBound;) {
                std::this_thread::sleep_for(milliseconds(10));
            }
            flag.nStop = 1;
        });

        c.fnSetLimits(socket);
        const auto start = Clock::now();
        char arrBytes[8];
        const int32_t nResult = socket.Receive(arrBytes, sizeof(arrBytes));
        const auto elapsed = Clock::now() - start;
        bDone = true;
        writer.join();
        watchdog.join();

        if (c.bTimesOut) {
            EXPECT_EQ(nResult, SB_SOCKET_ERROR);
            EXPECT_EQ(socket.LastErrorText(), "Error at recv(): Connection timed out\r\n");
        } else {
            EXPECT_EQ(nResult, SB_OK) << socket.LastErrorText();
        }
        EXPECT_GE(elapsed, c.atLeast);
    }
}

// A send to a peer that reads nothing ends at the total limit too, and the
// deadline is known only once the limits are in effect.
TEST(WaitLimits, SendsEndAtTheTotalLimitAndTheDeadlineFollowsTheLimits) {
    CCancelableSocket socket;
    CBlockingSocket peer;
    nettest::ConnectPair(socket, peer);
    EXPECT_FALSE(socket.Deadline());
    socket.SetWaitLimitsFromNextByte({kLimit, {}});
    EXPECT_FALSE(socket.Deadline()) << "not before the next byte";

    const auto start = Clock::now();
    socket.SetWaitLimits({kLimit, {}});
    ASSERT_TRUE(socket.Deadline());
    EXPECT_GE(*socket.Deadline(), start + kLimit);
    EXPECT_LE(*socket.Deadline(), Clock::now() + kLimit);
    // Far more than the socket pair holds.
    const std::string strData(16 * 1024 * 1024, 'x');
    EXPECT_EQ(socket.Send(strData.data(), strData.size()), SB_SOCKET_ERROR);
    EXPECT_EQ(socket.LastErrorText(), "Error at send(): Connection timed out\r\n");
    EXPECT_GE(Clock::now() - start, kLimit);

    socket.SetWaitLimits({{}, kLimit});
    EXPECT_FALSE(socket.Deadline()) << "a stall limit has no fixed end";
}

}  // namespace
}  // namespace tlvv
