/*
 * Answers process facts on Linux: ids from getpid and gettid, a millisecond tick from the
 * monotonic clock, the thread count from the entries of /proc/self/task, and a sleep that resumes
 * after signals.
 */
#include "platform/Process.h"

#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <memory>

namespace tlvv::platform {

uint32_t CurrentProcessId() {
    return static_cast<uint32_t>(::getpid());
}

uint32_t CurrentThreadId() {
    return static_cast<uint32_t>(::gettid());
}

uint32_t TickCount() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    // For example, 5 s and 250000000 ns give 5250 ms.
    const uint64_t nMilliseconds =
        static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
    return static_cast<uint32_t>(nMilliseconds);  // wraps like the system tick count
}

int ThreadCount() {
    struct SDirCloser {
        void operator()(DIR* pDir) const { ::closedir(pDir); }
    };
    std::unique_ptr<DIR, SDirCloser> pDir(::opendir("/proc/self/task"));
    if (!pDir) {
        // Zero means /proc could not be read, since a running process always has at least one
        // thread.
        return 0;
    }
    int nCount = 0;
    while (const dirent* pEntry = ::readdir(pDir.get())) {
        // Leaves out "." and ".."; each other entry is one thread's id.
        if (pEntry->d_name[0] != '.') {
            ++nCount;
        }
    }
    return nCount;
}

void SleepMilliseconds(uint32_t nMilliseconds) {
    // For example, 1500 ms becomes 1 s plus 500000000 ns.
    timespec tsLeft{static_cast<time_t>(nMilliseconds / 1000u),
                    static_cast<long>(nMilliseconds % 1000u) * 1000000L};
    // A signal cuts the sleep short; sleep on for what is left.
    while (::nanosleep(&tsLeft, &tsLeft) != 0 && errno == EINTR) {
    }
}

}  // namespace tlvv::platform
