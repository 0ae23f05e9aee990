// Small pieces the test helpers' bounded waits share: the milliseconds left
// until a deadline (for poll) and closing a descriptor once.
#pragma once

#include <unistd.h>

#include <chrono>

namespace tlvv::testsupport {

using Clock = std::chrono::steady_clock;

// What is left of the wait, never negative, for poll's timeout.
inline int MillisecondsLeft(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Closes fd unless it is closed already, and marks it so.
inline void CloseFd(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

}  // namespace tlvv::testsupport
