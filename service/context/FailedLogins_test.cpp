// The failed-login list on its own: the countdown, the lock at the limit,
// the restart after ten quiet minutes, matching without regard to case, and
// many sessions failing at once.
#include "service/context/FailedLogins.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <thread>
#include <vector>

namespace tlvv {
namespace {

// Moves the program's clock for one test and puts it back afterwards.
class CClockShift {
public:
    CClockShift() = default;
    ~CClockShift() { platform::SetClockOffsetSecondsForTests(-m_nTotal); }
    CClockShift(const CClockShift&) = delete;
    CClockShift& operator=(const CClockShift&) = delete;

    void Advance(int64_t nSeconds) {
        m_nTotal += nSeconds;
        platform::SetClockOffsetSecondsForTests(nSeconds);
    }

private:
    int64_t m_nTotal = 0;
};

class FailedLoginsTest : public ::testing::Test {
protected:
    // One failure of alice on "Main" with the given limit; the account is
    // never locked beforehand, and locking is counted.
    SFailedLoginResult Fail(int32_t nTryNumber, const std::string& strAlias = "Main",
                            const std::string& strUser = "alice") {
        return m_list.RecordFailure(
            strAlias, strUser, nTryNumber, [] { return false; }, [this] { ++m_nLocks; });
    }

    CFailedLoginList m_list;
    int m_nLocks = 0;
};

TEST_F(FailedLoginsTest, CountsDownThenLocksAndForgets) {
    EXPECT_EQ(Fail(3).nRemaining, 2);
    EXPECT_EQ(Fail(3).nRemaining, 1);
    EXPECT_EQ(m_nLocks, 0);
    EXPECT_EQ(Fail(3).eOutcome, EFailedLoginOutcome::kLockedNow);
    EXPECT_EQ(m_nLocks, 1);
    EXPECT_FALSE(m_list.CountOf("Main", "alice")) << "a lock ends the entry";
    // Counting starts afresh after the lock.
    const SFailedLoginResult next = Fail(3);
    EXPECT_EQ(next.eOutcome, EFailedLoginOutcome::kCounted);
    EXPECT_EQ(next.nRemaining, 2);
}

TEST_F(FailedLoginsTest, LimitsBelowTwoLockAtTheFirstFailure) {
    for (const int32_t nTryNumber : {-1, 0, 1}) {
        SCOPED_TRACE(nTryNumber);
        m_nLocks = 0;
        EXPECT_EQ(Fail(nTryNumber).eOutcome, EFailedLoginOutcome::kLockedNow);
        EXPECT_EQ(m_nLocks, 1);
        EXPECT_FALSE(m_list.CountOf("Main", "alice"));
    }
    const SFailedLoginResult two = Fail(2);
    EXPECT_EQ(two.eOutcome, EFailedLoginOutcome::kCounted);
    EXPECT_EQ(two.nRemaining, 1);
}

// The pair matches in any letter case; other aliases and users keep their
// own counts, and a successful login forgets only its own pair.
TEST_F(FailedLoginsTest, PairsMatchWithoutRegardToCase) {
    Fail(5, "Main", "alice");
    Fail(5, "MAIN", "Alice");
    Fail(5, "Other", "alice");
    Fail(5, "Main", "bob");
    EXPECT_EQ(m_list.CountOf("main", "ALICE"), 2);
    EXPECT_EQ(m_list.CountOf("Other", "alice"), 1);
    EXPECT_EQ(m_list.CountOf("Main", "bob"), 1);

    m_list.Remove("mAiN", "aLiCe");
    EXPECT_FALSE(m_list.CountOf("Main", "alice"));
    EXPECT_EQ(m_list.CountOf("Other", "alice"), 1);
    EXPECT_EQ(Fail(5, "Main", "alice").nRemaining, 4);
}

// More than 600 seconds (rounded to whole seconds) after the last failure,
// the count restarts at 1; exactly 600 still counts on.
TEST_F(FailedLoginsTest, TenQuietMinutesRestartTheCount) {
    CClockShift clock;
    EXPECT_EQ(Fail(5).nRemaining, 4);
    clock.Advance(600);
    EXPECT_EQ(Fail(5).nRemaining, 3);
    clock.Advance(601);
    EXPECT_EQ(Fail(5).nRemaining, 4);
    EXPECT_EQ(m_list.CountOf("Main", "alice"), 1);
    // Each failure is measured from the one before, not from the first.
    for (int i = 0; i < 3; ++i) {
        clock.Advance(599);
        Fail(5);
    }
    EXPECT_EQ(m_list.CountOf("Main", "alice"), 4);
}

// A session that finds the account locked by another one counts nothing and
// locks nothing.
TEST_F(FailedLoginsTest, AnAccountLockedMeanwhileIsNotCounted) {
    Fail(3);
    const SFailedLoginResult result = m_list.RecordFailure(
        "Main", "alice", 3, [] { return true; }, [this] { ++m_nLocks; });
    EXPECT_EQ(result.eOutcome, EFailedLoginOutcome::kAlreadyLocked);
    EXPECT_EQ(m_nLocks, 0);
    EXPECT_EQ(m_list.CountOf("Main", "alice"), 1);
}

// Failures from many threads at once give what one thread after another
// would: every remaining count once, one lock, then only "already locked"
// (the lock callback's state is what the lock check reads).
TEST_F(FailedLoginsTest, ConcurrentFailuresMatchASerialReplay) {
    constexpr int kThreads = 16;
    constexpr int kEach = 5;
    constexpr int32_t kTryNumber = 40;
    std::atomic<bool> bLocked{false};
    std::atomic<int> nLocks{0};
    std::vector<std::atomic<int>> vecRemainingSeen(kTryNumber);
    std::atomic<int> nAlreadyLocked{0};
    std::barrier start(kThreads);
    std::vector<std::thread> vecThreads;
    for (int t = 0; t < kThreads; ++t) {
        vecThreads.emplace_back([&, t] {
            start.arrive_and_wait();
            for (int i = 0; i < kEach; ++i) {
                const SFailedLoginResult result = m_list.RecordFailure(
                    t % 2 == 0 ? "Main" : "MAIN", "alice", kTryNumber, [&] { return bLocked.load(); },
                    [&] {
                        ++nLocks;
                        bLocked = true;
                    });
                if (result.eOutcome == EFailedLoginOutcome::kCounted) {
                    ++vecRemainingSeen[result.nRemaining];
                } else if (result.eOutcome == EFailedLoginOutcome::kAlreadyLocked) {
                    ++nAlreadyLocked;
                }
            }
        });
    }
    for (std::thread& thread : vecThreads) {
        thread.join();
    }
    EXPECT_EQ(nLocks, 1);
    for (int32_t n = 1; n < kTryNumber; ++n) {
        EXPECT_EQ(vecRemainingSeen[n], 1) << n;
    }
    EXPECT_EQ(nAlreadyLocked, kThreads * kEach - kTryNumber);
    EXPECT_FALSE(m_list.CountOf("Main", "alice"));
}

}  // namespace
}  // namespace tlvv
