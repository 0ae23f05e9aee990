// Starting a detached thread with the system's default stack size.
#pragma once

namespace tlvv {

class CServerThreads;

// Runs pEntry(pArgument) on a new detached thread; false (errno set) when
// the system cannot start one. The new thread inherits the caller's signal
// mask.
bool StartDetachedThread(void* (*pEntry)(void*), void* pArgument);

// The same for one of the server's own threads: counted in threads before
// it exists (so a stop cannot miss it), counted out again when it cannot be
// started. The thread leaves the count itself (CServerThreads::CMember).
bool StartCountedThread(CServerThreads& threads, void* (*pEntry)(void*), void* pArgument);

}  // namespace tlvv
