#include "platform/NamedMutex.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/Paths.h"
#include "testsupport/ScratchDirectory.h"

namespace tlvv::platform {
namespace {

class NamedMutexTest : public ::testing::Test {
protected:
    // Whether some holder keeps the lock file of a plain name locked: probed
    // through a descriptor of our own, which conflicts with every other one.
    bool HeldElsewhere(const std::string& strName) const {
        const std::string strPath = m_scratch.PlatformRoot() + "/locks/" + strName + ".lock";
        const int nFd = ::open(strPath.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0666);
        if (nFd < 0) {
            ADD_FAILURE() << "cannot open " << strPath;
            return false;
        }
        const bool bHeld = ::flock(nFd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        ::close(nFd);  // drops our probe lock, if we got it
        return bHeld;
    }

    testsupport::CScratchDirectory m_scratch{"mutex", true};
    const std::string m_strDir = m_scratch.Path();
};

// A pipe end pair closed on every path.
struct SPipe {
    int fds[2] = {-1, -1};
    SPipe() { EXPECT_EQ(::pipe(fds), 0); }
    ~SPipe() {
        for (int nFd : fds) {
            if (nFd >= 0) {
                ::close(nFd);
            }
        }
    }
    // Each side drops the end it does not use, so a reader sees the end of
    // the pipe (not a hang) when the other side dies without sending.
    void KeepReadEnd() { CloseEnd(1); }
    void KeepWriteEnd() { CloseEnd(0); }
    void CloseEnd(int n) {
        if (fds[n] >= 0) {
            ::close(fds[n]);
            fds[n] = -1;
        }
    }
    void Send(char c) const { EXPECT_EQ(::write(fds[1], &c, 1), 1); }
    char Receive() const {
        char c = 0;
        return ::read(fds[0], &c, 1) == 1 ? c : '\0';
    }
};

// Kills and reaps a child that a failed assertion left behind.
struct SChildGuard {
    pid_t pid;
    ~SChildGuard() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    int Reap() {
        int nStatus = -1;
        EXPECT_EQ(::waitpid(pid, &nStatus, 0), pid);
        pid = -1;
        return nStatus;
    }
};

TEST_F(NamedMutexTest, OwnerLocksRecursivelyAndReleasesAtTheLastUnlock) {
    CNamedMutex mutex("recursive");
    EXPECT_EQ(mutex.Name(), "recursive");
    ASSERT_TRUE(mutex.Lock());
    ASSERT_TRUE(mutex.Lock());
    EXPECT_TRUE(HeldElsewhere("recursive"));
    mutex.Unlock();
    EXPECT_TRUE(HeldElsewhere("recursive"));
    mutex.Unlock();
    EXPECT_FALSE(HeldElsewhere("recursive"));
    mutex.Unlock();  // one too many: ignored
    EXPECT_FALSE(HeldElsewhere("recursive"));
    {
        CNamedMutexLock lock(mutex);
        EXPECT_TRUE(lock.Held());
        EXPECT_TRUE(HeldElsewhere("recursive"));
    }
    EXPECT_FALSE(HeldElsewhere("recursive"));
}

TEST_F(NamedMutexTest, UnlockByAnotherThreadIsIgnored) {
    CNamedMutex mutex("owned");
    ASSERT_TRUE(mutex.Lock());
    std::thread([&] {
        CNamedMutex other("owned");
        other.Unlock();
        mutex.Unlock();
    }).join();
    EXPECT_TRUE(HeldElsewhere("owned"));
    mutex.Unlock();
    EXPECT_FALSE(HeldElsewhere("owned"));
}

// Objects of one name in different threads guard a read-modify-write: any
// overlap of two holders shows as a lost update or as a second occupant.
TEST_F(NamedMutexTest, SameNameObjectsInThreadsExcludeEachOther) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 1000;
    std::atomic<int> nCounter{0};
    std::atomic<int> nInside{0};
    std::atomic<int> nOverlaps{0};
    std::vector<std::thread> vecThreads;
    for (int t = 0; t < kThreads; ++t) {
        vecThreads.emplace_back([&, t] {
            CNamedMutex mutex("shared counter");
            for (int n = 0; n < kRounds; ++n) {
                CNamedMutexLock lock(mutex);
                ASSERT_TRUE(lock.Held());
                if (nInside.fetch_add(1) != 0) {
                    ++nOverlaps;
                }
                const int nValue = nCounter.load(std::memory_order_relaxed);
                std::this_thread::yield();
                if ((n + t) % 3 == 0) {
                    CNamedMutexLock again(mutex);  // recursion under contention
                    std::this_thread::yield();
                }
                nCounter.store(nValue + 1, std::memory_order_relaxed);
                nInside.fetch_sub(1);
            }
        });
    }
    for (std::thread& thread : vecThreads) {
        thread.join();
    }
    EXPECT_EQ(nOverlaps.load(), 0);
    EXPECT_EQ(nCounter.load(), kThreads * kRounds);
}

TEST_F(NamedMutexTest, ExcludesAnotherProcess) {
    const std::string strMarker = m_strDir + "/marker";
    SPipe held;
    SPipe go;
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        held.KeepWriteEnd();
        go.KeepReadEnd();
        CNamedMutex mutex("cross-process");
        if (!mutex.Lock()) {
            ::_exit(2);
        }
        held.Send('h');
        go.Receive();
        std::ofstream(strMarker) << "child done";  // the last act while holding
        mutex.Unlock();
        ::_exit(0);
    }
    SChildGuard child{pid};
    held.KeepReadEnd();
    go.KeepWriteEnd();
    ASSERT_EQ(held.Receive(), 'h');
    EXPECT_TRUE(HeldElsewhere("cross-process"));
    go.Send('g');
    CNamedMutex mutex("cross-process");
    ASSERT_TRUE(mutex.Lock());
    // Holding it now means the child's whole held stretch is over.
    std::ifstream in(strMarker);
    std::ostringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "child done");
    mutex.Unlock();
    const int nStatus = child.Reap();
    EXPECT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0);
}

TEST_F(NamedMutexTest, ProcessKilledWhileHoldingReleasesIt) {
    // Held by this process before the fork too: the child must not take our
    // hold for its own, and must wait for it like any other process.
    CNamedMutex mutex("killed-holder");
    ASSERT_TRUE(mutex.Lock());
    SPipe held;
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        held.KeepWriteEnd();
        CNamedMutex inherited("killed-holder");
        if (!inherited.Lock()) {
            ::_exit(2);
        }
        held.Send('h');
        ::pause();
        ::_exit(0);
    }
    SChildGuard child{pid};
    held.KeepReadEnd();
    mutex.Unlock();
    ASSERT_EQ(held.Receive(), 'h');
    EXPECT_TRUE(HeldElsewhere("killed-holder"));
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    child.Reap();
    EXPECT_FALSE(HeldElsewhere("killed-holder"));
    ASSERT_TRUE(mutex.Lock());
    mutex.Unlock();
}

TEST_F(NamedMutexTest, EveryNameGetsALockFileOfItsOwn) {
    const std::vector<std::string> vecNames = {
        "Global\\Corvalent_TLVV5.1_ServerManager_Settings_Mutex",
        "a/b",
        "a_b",
        "a%2Fb",
        "A_B",
        "..",
        "",
        std::string(300, 'n') + "1",
        std::string(300, 'n') + "2",
    };
    std::vector<std::unique_ptr<CNamedMutex>> vecMutexes;
    for (const std::string& strName : vecNames) {
        vecMutexes.push_back(std::make_unique<CNamedMutex>(strName));
        ASSERT_TRUE(vecMutexes.back()->Lock()) << strName;
    }
    size_t nFiles = 0;
    for (const auto& entry : std::filesystem::directory_iterator(m_scratch.PlatformRoot() + "/locks")) {
        EXPECT_TRUE(entry.is_regular_file());
        EXPECT_LE(entry.path().filename().string().size(), 255u);
        ++nFiles;
    }
    EXPECT_EQ(nFiles, vecNames.size());
    for (const auto& pMutex : vecMutexes) {
        pMutex->Unlock();
    }
}

TEST_F(NamedMutexTest, LockFailsCleanlyWhenTheLockFileCannotBeMade) {
    // The platform root is a file, so no lock folder can be made below it.
    const std::string strFileRoot = m_strDir + "/plain-file";
    std::ofstream(strFileRoot) << "x";
    ASSERT_EQ(::setenv("TLVV_PLATFORM_ROOT", strFileRoot.c_str(), 1), 0);
    CNamedMutex mutex("unreachable");
    errno = 0;
    EXPECT_FALSE(mutex.Lock());
    EXPECT_NE(errno, 0);
    mutex.Unlock();  // not held: ignored
    CNamedMutexLock lock(mutex);
    EXPECT_FALSE(lock.Held());
}

}  // namespace
}  // namespace tlvv::platform
