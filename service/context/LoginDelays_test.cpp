#include "service/context/LoginDelays.h"

#include <gtest/gtest.h>

#include <string>

namespace tlvv {
namespace {

using std::chrono::milliseconds;
using std::chrono::minutes;

// A list on a clock that moves only when the test says so.
class LoginDelaysTest : public ::testing::Test {
protected:
    explicit LoginDelaysTest(SLoginDelaySchedule schedule = {})
        : m_delays(schedule, [this] { return m_now; }) {}

    void Advance(CLoginDelays::Clock::duration step) { m_now += step; }

    CLoginDelays::Clock::time_point m_now{};
    CLoginDelays m_delays;
};

// Each wrong password doubles the wait of the next attempt, from 250 ms up
// to 8 s, counted from the failure; an attempt that waited it is served.
// Other addresses go on at once throughout.
TEST_F(LoginDelaysTest, DelayDoublesPerFailureUpToTheLongest) {
    EXPECT_EQ(m_delays.TakeTurn("10.0.0.1"), milliseconds(0)) << "no failure yet";
    for (const int nExpected : {250, 500, 1000, 2000, 4000, 8000, 8000, 8000}) {
        SCOPED_TRACE(nExpected);
        m_delays.RecordFailure("10.0.0.1");
        EXPECT_EQ(m_delays.CurrentDelay("10.0.0.1"), milliseconds(nExpected));
        EXPECT_EQ(m_delays.TakeTurn("10.0.0.1"), milliseconds(nExpected));
        Advance(milliseconds(nExpected - 1));
        EXPECT_EQ(m_delays.TakeTurn("10.0.0.1"), milliseconds(1));
        EXPECT_EQ(m_delays.TakeTurn("10.0.0.2"), milliseconds(0));
        Advance(milliseconds(1));
        EXPECT_EQ(m_delays.TakeTurn("10.0.0.1"), milliseconds(0));
    }
    EXPECT_EQ(m_delays.CurrentDelay("10.0.0.2"), milliseconds(0));
}

// A good password, or ten minutes without a failure, starts the address
// afresh; a failure inside the ten minutes keeps the doubling going.
TEST_F(LoginDelaysTest, SuccessOrTenQuietMinutesForget) {
    const auto FailTwice = [&] {
        m_delays.RecordFailure("a");
        m_delays.RecordFailure("a");
        ASSERT_EQ(m_delays.CurrentDelay("a"), milliseconds(500));
    };
    FailTwice();
    m_delays.RecordSuccess("a");
    EXPECT_EQ(m_delays.TakeTurn("a"), milliseconds(0));
    EXPECT_EQ(m_delays.Size(), 0u);

    FailTwice();
    Advance(minutes(10) - milliseconds(1));
    m_delays.RecordFailure("a");
    EXPECT_EQ(m_delays.CurrentDelay("a"), milliseconds(1000)) << "not quiet long enough";
    Advance(minutes(10));
    EXPECT_EQ(m_delays.TakeTurn("a"), milliseconds(0));
    m_delays.RecordFailure("a");
    EXPECT_EQ(m_delays.CurrentDelay("a"), milliseconds(250));
}

// Attempts waiting side by side are served one delay apart, not together; an
// attempt refused for another reason than the password keeps the delay as
// it is.
TEST_F(LoginDelaysTest, ParallelAttemptsGoOneDelayApart) {
    m_delays.RecordFailure("a");
    m_delays.RecordFailure("a");  // 500 ms
    Advance(milliseconds(500));
    EXPECT_EQ(m_delays.TakeTurn("a"), milliseconds(0));
    EXPECT_EQ(m_delays.TakeTurn("a"), milliseconds(500));
    EXPECT_EQ(m_delays.TakeTurn("a"), milliseconds(500));
    Advance(milliseconds(500));
    EXPECT_EQ(m_delays.TakeTurn("a"), milliseconds(0));
    // The first of them fails: the rest wait the doubled delay from now.
    m_delays.RecordFailure("a");
    EXPECT_EQ(m_delays.TakeTurn("a"), milliseconds(1000));
    EXPECT_EQ(m_delays.CurrentDelay("a"), milliseconds(1000));
}

class SmallLoginDelaysTest : public LoginDelaysTest {
protected:
    SmallLoginDelaysTest()
        : LoginDelaysTest(SLoginDelaySchedule{milliseconds(250), milliseconds(8000), minutes(10), 3}) {}
};

// A flood of addresses keeps the list at its size: the address whose last
// failure is oldest goes, one that keeps failing stays, and quiet ones go
// first.
TEST_F(SmallLoginDelaysTest, ListStaysWithinItsSize) {
    for (const char* pAddress : {"a", "b", "c"}) {
        m_delays.RecordFailure(pAddress);
        Advance(milliseconds(1));
    }
    m_delays.RecordFailure("a");
    for (int n = 0; n < 1000; ++n) {
        m_delays.RecordFailure("flood" + std::to_string(n));
        EXPECT_LE(m_delays.Size(), 3u);
        if (n % 2 == 0) {
            m_delays.RecordFailure("a");
        }
    }
    EXPECT_EQ(m_delays.CurrentDelay("a"), milliseconds(8000)) << "the address that kept failing";
    EXPECT_EQ(m_delays.CurrentDelay("b"), milliseconds(0));
    EXPECT_EQ(m_delays.CurrentDelay("flood999"), milliseconds(250));

    Advance(minutes(10));
    m_delays.RecordFailure("late");
    EXPECT_EQ(m_delays.Size(), 1u);
}

}  // namespace
}  // namespace tlvv
