// A named mutex shared by every thread of every process on the machine.
//
// Like a Windows mutex it is recursive for the owning thread: the owner may
// lock again and must unlock as often. Across processes it is an flock() on
// a lock file named after the mutex under PlatformRoot()/locks; within the
// process one shared record per name orders the threads, so two objects of
// the same name in one process exclude each other too. A process that dies
// releases its hold (the kernel drops the flock).
#pragma once

#include <memory>
#include <string>

namespace tlvv::platform {

class CNamedMutex {
public:
    // Any text is a valid name; characters a file name cannot hold are
    // replaced when the lock file's name is derived.
    explicit CNamedMutex(const std::string& strName);
    ~CNamedMutex();
    CNamedMutex(const CNamedMutex&) = delete;
    CNamedMutex& operator=(const CNamedMutex&) = delete;

    // Waits without limit. False only when the lock file cannot be opened or
    // locked (errno set); the mutex is then not held.
    bool Lock();
    void Unlock();

    const std::string& Name() const { return m_strName; }

private:
    struct SShared;
    std::string m_strName;
    std::shared_ptr<SShared> m_pShared;
};

// Holds a CNamedMutex for a scope.
class CNamedMutexLock {
public:
    explicit CNamedMutexLock(CNamedMutex& mutex) : m_mutex(mutex), m_bHeld(mutex.Lock()) {}
    ~CNamedMutexLock() {
        if (m_bHeld) m_mutex.Unlock();
    }
    CNamedMutexLock(const CNamedMutexLock&) = delete;
    CNamedMutexLock& operator=(const CNamedMutexLock&) = delete;
    bool Held() const { return m_bHeld; }

private:
    CNamedMutex& m_mutex;
    bool m_bHeld;
};

}  // namespace tlvv::platform
