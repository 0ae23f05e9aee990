/*
 * Checks the path helpers and the process facts of the running program. The JoinPath and
 * part-splitting tests each run a table of cases, and every failure message names the input that
 * caused it. ProgramDirectory is checked by looking for a directory entry that is the same file as
 * /proc/self/exe. PlatformRoot is pointed at a path under a scratch directory through the
 * environment. The thread test keeps a second thread blocked on a condition variable while it
 * counts threads.
 */
#include "platform/Paths.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

#include "platform/Process.h"
#include "testsupport/ScratchDirectory.h"

namespace tlvv::platform {
namespace {

TEST(PathsTest, JoinPathPutsExactlyOneSlash) {
    struct SCase {
        const char* pDirectory;
        const char* pName;
        const char* pExpected;
    };
    // Trailing slashes on the directory and leading slashes on the name are both stripped before
    // one '/' goes between them, so "//" counts as the root and "//" + "/x" gives "/x".
    const SCase cases[] = {
        {"/srv/tlvv", "tlvvconfigure.ini", "/srv/tlvv/tlvvconfigure.ini"},
        {"/srv/tlvv/", "CA", "/srv/tlvv/CA"},
        {"/srv/tlvv//", "/temp", "/srv/tlvv/temp"},
        {"/", "x", "/x"},
        {"//", "/x", "/x"},
        {"", "Log.txt", "Log.txt"},
        {"rel", "a/b", "rel/a/b"},
    };
    for (const SCase& c : cases) {
        EXPECT_EQ(JoinPath(c.pDirectory, c.pName), c.pExpected) << c.pDirectory << " + " << c.pName;
    }
}

TEST(PathsTest, FileAndDirectoryParts) {
    struct SCase {
        const char* pPath;
        const char* pDirectory;
        const char* pFile;
    };
    // "a/b/" ends in a slash, so its file part is empty and its directory part loses only that
    // last slash.
    const SCase cases[] = {
        {"/srv/tlvv/Log.txt", "/srv/tlvv", "Log.txt"},
        {"/x", "/", "x"},
        {"Log.txt", "", "Log.txt"},
        {"a/b/", "a/b", ""},
        {"", "", ""},
    };
    for (const SCase& c : cases) {
        EXPECT_EQ(DirectoryPart(c.pPath), c.pDirectory) << c.pPath;
        EXPECT_EQ(FileNamePart(c.pPath), c.pFile) << c.pPath;
    }
}

TEST(PathsTest, ProgramDirectoryHoldsTheRunningExecutable) {
    const std::string strDirectory = ProgramDirectory();
    ASSERT_FALSE(strDirectory.empty());
    EXPECT_EQ(strDirectory.front(), '/');
    EXPECT_TRUE(strDirectory == "/" || strDirectory.back() != '/');
    bool bFound = false;
    // The error_code overload keeps equivalent from throwing on an entry it cannot compare; such
    // an entry just counts as no match.
    for (const auto& entry : std::filesystem::directory_iterator(strDirectory)) {
        std::error_code error;
        bFound = bFound || std::filesystem::equivalent(entry.path(), "/proc/self/exe", error);
    }
    EXPECT_TRUE(bFound);
}

TEST(PathsTest, PlatformRootComesFromTheEnvironmentAndIsCreated) {
    // The scratch directory's own root only serves to put the variable back.
    const testsupport::CScratchDirectory scratch("paths", true);
    const std::string strRoot = scratch.PathOf("nested/root");
    // PlatformRoot reads the variable on every call, so the new value applies at once; the
    // directory check afterwards shows the call also created it.
    ASSERT_EQ(::setenv("TLVV_PLATFORM_ROOT", strRoot.c_str(), 1), 0);
    EXPECT_EQ(PlatformRoot(), strRoot);
    EXPECT_TRUE(std::filesystem::is_directory(strRoot));
}

// Process facts live beside the paths: both describe the running program.
TEST(ProcessTest, ThreadCountSeesAnotherThread) {
    const int nBefore = ThreadCount();
    ASSERT_GT(nBefore, 0);
    std::mutex mtx;
    std::condition_variable cv;
    bool bStarted = false;
    bool bRelease = false;
    std::atomic<uint32_t> nOtherTid{0};
    std::thread other([&] {
        nOtherTid = CurrentThreadId();
        std::unique_lock<std::mutex> lock(mtx);
        bStarted = true;
        cv.notify_all();
        cv.wait(lock, [&] { return bRelease; });
    });
    {
        std::unique_lock<std::mutex> lock(mtx);
        // Waiting for bStarted makes sure the other thread exists, and is still parked in its own
        // wait, when ThreadCount is read.
        cv.wait(lock, [&] { return bStarted; });
    }
    // At least the one thread more: a runtime (ThreadSanitizer's, say) may
    // start a thread of its own when the process makes its first one.
    EXPECT_GE(ThreadCount(), nBefore + 1);
    EXPECT_NE(nOtherTid.load(), CurrentThreadId());
    {
        std::lock_guard<std::mutex> lock(mtx);
        // bRelease is set under the mutex, so the waiter cannot miss it between checking its
        // predicate and going to sleep.
        bRelease = true;
    }
    cv.notify_all();
    other.join();
    EXPECT_EQ(CurrentThreadId(), CurrentProcessId());  // gtest runs cases on the main thread
}

TEST(ProcessTest, TickCountAdvancesAtLeastBySleep) {
    const uint32_t nBefore = TickCount();
    SleepMilliseconds(20);
    // The subtraction is done in uint32_t, so a wrap of the tick count between the two reads still
    // gives the elapsed milliseconds.
    EXPECT_GE(static_cast<uint32_t>(TickCount() - nBefore), 20u);
}

}  // namespace
}  // namespace tlvv::platform
