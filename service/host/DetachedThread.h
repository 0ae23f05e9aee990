// Starting a detached thread with the system's default stack size.
#pragma once

namespace tlvv {

// Runs pEntry(pArgument) on a new detached thread; false (errno set) when
// the system cannot start one. The new thread inherits the caller's signal
// mask.
bool StartDetachedThread(void* (*pEntry)(void*), void* pArgument);

}  // namespace tlvv
