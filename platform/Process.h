// Identifiers and clocks of the running process.
#pragma once

#include <cstdint>

namespace tlvv::platform {

uint32_t CurrentProcessId();
uint32_t CurrentThreadId();  // kernel thread id (gettid)

// Milliseconds since an arbitrary fixed point (monotonic), wrapping at 2^32
// like the Windows tick count.
uint32_t TickCount();

// Number of threads of this process (entries of /proc/self/task); 0 when it
// cannot be read.
int ThreadCount();

void SleepMilliseconds(uint32_t nMilliseconds);

}  // namespace tlvv::platform
