#include "platform/NamedEvent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/Process.h"

namespace tlvv::platform {
namespace {

// Long enough never to run out on a loaded machine (a sanitizer build on
// shared cores included); only reached on failure.
constexpr uint32_t kLongWait = 60000;

TEST(NamedEventTest, NameLivesAsLongAsAHandle) {
    CNamedEvent opened;
    EXPECT_FALSE(opened.Open("ev-lifetime")) << "nothing of that name exists yet";
    EXPECT_FALSE(opened.IsOpen());

    {
        CNamedEvent created;
        bool bExisted = true;
        ASSERT_TRUE(created.Create("ev-lifetime", &bExisted));
        EXPECT_FALSE(bExisted);
        ASSERT_TRUE(opened.Open("ev-lifetime"));
        ASSERT_TRUE(opened.Set());  // one event behind both handles
        EXPECT_TRUE(created.Wait(0));
    }

    // The creator is gone but a handle remains: the name still resolves, and
    // creating it again joins the same event without touching its state.
    CNamedEvent again;
    ASSERT_TRUE(opened.Set());
    bool bExisted = false;
    ASSERT_TRUE(again.Create("ev-lifetime", &bExisted));
    EXPECT_TRUE(bExisted);
    EXPECT_TRUE(again.Wait(0)) << "Create on an existing name must not reset it";

    // Last handles closed: the name is free, a new event starts non-signalled.
    ASSERT_TRUE(opened.Set());
    opened.Close();
    again.Close();
    CNamedEvent probe;
    EXPECT_FALSE(probe.Open("ev-lifetime"));
    ASSERT_TRUE(probe.Create("ev-lifetime", &bExisted));
    EXPECT_FALSE(bExisted);
    EXPECT_FALSE(probe.Wait(0));
}

TEST(NamedEventTest, AutoResetAndManualReset) {
    CNamedEvent event;
    ASSERT_TRUE(event.Create("ev-reset"));
    EXPECT_FALSE(event.Wait(0)) << "created non-signalled";
    EXPECT_FALSE(event.Wait(20)) << "times out when nobody sets it";

    ASSERT_TRUE(event.Set());
    ASSERT_TRUE(event.Set());  // setting twice is still one signal
    EXPECT_TRUE(event.Wait(0));
    EXPECT_FALSE(event.Wait(0)) << "the first wait took the signal";

    ASSERT_TRUE(event.Set());
    ASSERT_TRUE(event.Reset());
    EXPECT_FALSE(event.Wait(0));
}

TEST(NamedEventTest, ClosedAndNamelessHandles) {
    CNamedEvent closed;
    EXPECT_FALSE(closed.Set());
    EXPECT_FALSE(closed.Reset());
    EXPECT_FALSE(closed.Wait(0));
    EXPECT_FALSE(closed.Open(""));

    CNamedEvent nameless;
    ASSERT_TRUE(nameless.Create(""));
    ASSERT_TRUE(nameless.Set());
    EXPECT_TRUE(nameless.Wait(0));

    CNamedEvent moved(std::move(nameless));
    EXPECT_FALSE(nameless.IsOpen());
    EXPECT_TRUE(moved.IsOpen());
}

TEST(NamedEventTest, OneSetReleasesOneWaiter) {
    CNamedEvent event;
    ASSERT_TRUE(event.Create("ev-one-waiter"));
    std::atomic<int> nReleased{0};
    std::vector<std::thread> vecWaiters;
    for (int i = 0; i < 2; ++i) {
        vecWaiters.emplace_back([&] {
            CNamedEvent mine;
            if (mine.Open("ev-one-waiter") && mine.Wait(kLongWait)) {
                ++nReleased;
            }
        });
    }
    // Give both a moment to block; correctness does not depend on it.
    SleepMilliseconds(50);

    ASSERT_TRUE(event.Set());
    // Up to kLongWait: only an event that releases nobody gets near it.
    for (uint32_t i = 0; i < kLongWait / 10 && nReleased.load() == 0; ++i) {
        SleepMilliseconds(10);
    }
    ASSERT_EQ(nReleased.load(), 1);
    EXPECT_FALSE(event.Wait(0)) << "the released waiter took the signal";
    EXPECT_EQ(nReleased.load(), 1);

    ASSERT_TRUE(event.Set());
    for (std::thread& waiter : vecWaiters) {
        waiter.join();
    }
    EXPECT_EQ(nReleased.load(), 2);
}

TEST(NamedEventTest, WaitForAnyTakesOnlyTheSignalledOne) {
    CNamedEvent success;
    CNamedEvent failure;
    ASSERT_TRUE(success.Create("ev-any-success"));
    ASSERT_TRUE(failure.Create("ev-any-failure"));
    CNamedEvent* const apBoth[] = {&success, &failure};

    EXPECT_EQ(WaitForAnyEvent(apBoth, 2, 0), kWaitTimedOut);

    // Set from another thread through its own handle while we wait.
    std::thread setter([] {
        SleepMilliseconds(20);
        CNamedEvent theirs;
        if (theirs.Open("ev-any-failure")) {
            theirs.Set();
        }
    });
    EXPECT_EQ(WaitForAnyEvent(apBoth, 2, kLongWait), 1);
    setter.join();

    // Both signalled: the lowest index wins and the other keeps its signal.
    ASSERT_TRUE(success.Set());
    ASSERT_TRUE(failure.Set());
    EXPECT_EQ(WaitForAnyEvent(apBoth, 2, 0), 0);
    EXPECT_EQ(WaitForAnyEvent(apBoth, 2, 0), 1);
    EXPECT_EQ(WaitForAnyEvent(apBoth, 2, 0), kWaitTimedOut);

    CNamedEvent closed;
    CNamedEvent* const apWithClosed[] = {&success, &closed};
    EXPECT_EQ(WaitForAnyEvent(apWithClosed, 2, 0), kWaitFailed);
    EXPECT_EQ(WaitForAnyEvent(apBoth, 0, 0), kWaitFailed);
}

}  // namespace
}  // namespace tlvv::platform
