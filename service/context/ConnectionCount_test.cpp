// The count of open connections: slots up to the most and no further, given
// back however they go, and which refusals start a burst.
#include "service/context/ConnectionCount.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <utility>
#include <vector>

namespace tlvv {
namespace {

using namespace std::chrono_literals;

TEST(ConnectionCount, SlotsUpToTheMostAndBackWhenTheyGo) {
    CConnectionCount count;
    CConnectionCount::CSlot first = count.TryOpen(2);
    CConnectionCount::CSlot second = count.TryOpen(2);
    EXPECT_TRUE(first);
    EXPECT_TRUE(second);
    EXPECT_FALSE(count.TryOpen(2)) << "the third is refused";
    EXPECT_EQ(count.Open(), 2);

    // A slot moved on still counts once; the moved-from one counts nothing.
    CConnectionCount::CSlot moved = std::move(first);
    EXPECT_FALSE(first);
    EXPECT_EQ(count.Open(), 2);
    // Assigning an empty slot gives back the share the moved slot held, so the count drops from 2
    // to 1.
    moved = CConnectionCount::CSlot();
    EXPECT_EQ(count.Open(), 1);
    // This slot is a temporary destroyed at the end of the statement, so the count is back at 1
    // before second is released.
    EXPECT_TRUE(count.TryOpen(2)) << "a freed place is taken again (and given back at once)";
    second.Release();
    EXPECT_EQ(count.Open(), 0);

    // Less than 1 is the default.
    std::vector<CConnectionCount::CSlot> vecSlots;
    // Keeping every slot in the vector holds the count up until TryOpen refuses, at
    // kDefaultMaxConnections.
    while (CConnectionCount::CSlot slot = count.TryOpen(0)) {
        vecSlots.push_back(std::move(slot));
    }
    EXPECT_EQ(vecSlots.size(), static_cast<std::size_t>(kDefaultMaxConnections));
}

TEST(ConnectionCount, RacingOpenersNeverPassTheMost) {
    constexpr int kMost = 5;
    CConnectionCount count;
    std::vector<std::thread> vecThreads;
    std::atomic<int> nGranted{0};
    // Eight threads each try 2000 times. Each keeps some slots in vecHeld and lets the rest go at
    // the end of the loop body, so slots are taken and returned concurrently.
    for (int n = 0; n < 8; ++n) {
        vecThreads.emplace_back([&] {
            std::vector<CConnectionCount::CSlot> vecHeld;
            for (int i = 0; i < 2000; ++i) {
                if (CConnectionCount::CSlot slot = count.TryOpen(kMost)) {
                    // The count read while this thread holds a slot must not exceed kMost.
                    EXPECT_LE(count.Open(), kMost);
                    ++nGranted;
                    if (i % 3 == 0) {
                        vecHeld.push_back(std::move(slot));
                    }
                }
                if (vecHeld.size() > 1) {
                    vecHeld.clear();
                }
            }
        });
    }
    for (std::thread& thread : vecThreads) {
        thread.join();
    }
    EXPECT_GT(nGranted.load(), 0);
    // Once all threads end, every slot has been returned by destruction or by clear, so nothing
    // remains counted.
    EXPECT_EQ(count.Open(), 0);
}

TEST(ConnectionCount, RefusalsCloserThanTheQuietFormOneBurst) {
    const auto start = std::chrono::steady_clock::time_point() + 1h;
    const struct {
        std::chrono::steady_clock::duration at;
        bool bStartsBurst;
    } refusals[] = {
        {0s, true},  // the very first
        {1ms, false},
        {30s, false},
        {30s + CConnectionCount::kBurstQuiet - 1ms, false},  // each gap is what counts
        {30s + 2 * CConnectionCount::kBurstQuiet, true},
        {30s + 2 * CConnectionCount::kBurstQuiet + 5s, false},
    };
    CConnectionCount count;
    for (const auto& refusal : refusals) {
        // Each gap is measured from the previous refusal, not from the burst's first. 30s+60s-1ms
        // is 59.999s after the refusal at 30s, so it joins that burst. The next, at 30s+120s, is
        // 60.001s after it, so it starts a new burst.
        EXPECT_EQ(count.StartsRefusalBurst(start + refusal.at), refusal.bStartsBurst)
            << std::chrono::duration_cast<std::chrono::milliseconds>(refusal.at).count() << " ms";
    }
}

}  // namespace
}  // namespace tlvv
