/*
 * Starts detached POSIX threads, optionally counted; pthread calls return their error instead of
 * setting errno, so the code is copied into errno for callers.
 */
#include "service/host/DetachedThread.h"

#include <pthread.h>

#include <cerrno>

#include "service/context/ServerThreads.h"

namespace tlvv {

bool StartDetachedThread(void* (*pEntry)(void*), void* pArgument) {
    pthread_attr_t attributes;
    int nError = ::pthread_attr_init(&attributes);
    if (nError == 0) {
        nError = ::pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
        if (nError == 0) {
            pthread_t thread;
            nError = ::pthread_create(&thread, &attributes, pEntry, pArgument);
        }
        ::pthread_attr_destroy(&attributes);
    }
    // Each step runs only after the previous returned 0, so nError holds the first failure.
    errno = nError;
    return nError == 0;
}

bool StartCountedThread(CServerThreads& threads, void* (*pEntry)(void*), void* pArgument) {
    // Entering before creation keeps a thread that ends at once from taking the count below zero.
    threads.Enter();
    if (StartDetachedThread(pEntry, pArgument)) {
        return true;
    }
    const int nError = errno;
    threads.Leave();
    errno = nError;
    return false;
}

}  // namespace tlvv
