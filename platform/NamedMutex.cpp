#include "platform/NamedMutex.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>

#include "platform/Paths.h"
#include "platform/Process.h"

namespace tlvv::platform {

// The state every object of one name in this process shares. The lock file
// is open only while a thread of this process holds the mutex, so a forked
// child never inherits a descriptor that carries our flock.
struct CNamedMutex::SShared {
    std::string strLockPath;
    std::mutex mtx;
    std::condition_variable cvReleased;
    uint32_t nOwnerPid = 0;  // 0: no thread of this process holds it
    uint32_t nOwnerTid = 0;
    uint32_t nRecursion = 0;
    int nFd = -1;

    ~SShared() {
        if (nFd >= 0) {
            ::close(nFd);  // the kernel drops the flock with the last descriptor
        }
    }
};

namespace {

constexpr size_t kMaxPlainNameLength = 180;

// Lock-file name of a mutex name: letters, digits, '.', '_' and '-' stand as
// they are, every other byte (and '%') becomes %XX, so two different names
// never share a file. Very long names keep a prefix and a hash of the whole.
std::string LockFileName(const std::string& strName) {
    static const char* const kHex = "0123456789ABCDEF";
    std::string strFile;
    for (const char c : strName) {
        const auto b = static_cast<unsigned char>(c);
        if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '.' ||
            b == '_' || b == '-') {
            strFile += c;
        } else {
            strFile += '%';
            strFile += kHex[b >> 4];
            strFile += kHex[b & 0x0F];
        }
    }
    if (strFile.size() > kMaxPlainNameLength) {
        uint64_t nHash = 14695981039346656037ull;  // FNV-1a, 64 bits
        for (const char c : strName) {
            nHash = (nHash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
        }
        std::string strHash;
        for (int nShift = 60; nShift >= 0; nShift -= 4) {
            strHash += kHex[(nHash >> nShift) & 0x0F];
        }
        strFile = strFile.substr(0, kMaxPlainNameLength - 17) + "~" + strHash;
    }
    return strFile + ".lock";
}

// Records by lock-file path. Weak references: a record lives as long as an
// object of its name does. (The record type is private to the class, hence
// the untyped pointers here.)
struct SRegistry {
    std::mutex mtx;
    std::map<std::string, std::weak_ptr<void>> mapRecords;
};

SRegistry& Registry() {
    static SRegistry* s_pRegistry = [] {
        // A fork while another thread holds the registry lock would leave the
        // child's copy locked for ever; hold it across fork instead.
        ::pthread_atfork([] { Registry().mtx.lock(); }, [] { Registry().mtx.unlock(); },
                         [] { Registry().mtx.unlock(); });
        return new SRegistry;  // never destroyed: objects may outlive static destruction order
    }();
    return *s_pRegistry;
}

// Opens (creating as needed) the lock file. The folder is shared by every
// user of the machine, so it is world-writable and sticky like /tmp, and no
// link planted in it is followed.
int OpenLockFile(const std::string& strPath) {
    const int nFlags = O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW;
    int nFd = ::open(strPath.c_str(), nFlags, 0666);
    if (nFd < 0 && errno == ENOENT) {
        const std::string strDirectory = DirectoryPart(strPath);
        if (::mkdir(strDirectory.c_str(), 0777) == 0) {
            ::chmod(strDirectory.c_str(), 01777);
        }
        nFd = ::open(strPath.c_str(), nFlags, 0666);
    }
    // Every user must be able to open it later, whatever our umask was.
    struct stat st {};
    if (nFd >= 0 && ::fstat(nFd, &st) == 0 && (st.st_mode & 0666) != 0666 && st.st_uid == ::geteuid()) {
        ::fchmod(nFd, 0666);
    }
    return nFd;
}

}  // namespace

CNamedMutex::CNamedMutex(const std::string& strName) : m_strName(strName) {
    const std::string strLockPath = JoinPath(JoinPath(PlatformRoot(), "locks"), LockFileName(strName));
    SRegistry& registry = Registry();
    std::lock_guard<std::mutex> guard(registry.mtx);
    std::weak_ptr<void>& weak = registry.mapRecords[strLockPath];
    m_pShared = std::static_pointer_cast<SShared>(weak.lock());
    if (!m_pShared) {
        m_pShared = std::make_shared<SShared>();
        m_pShared->strLockPath = strLockPath;
        weak = m_pShared;
        std::erase_if(registry.mapRecords, [](const auto& entry) { return entry.second.expired(); });
    }
}

CNamedMutex::~CNamedMutex() = default;

bool CNamedMutex::Lock() {
    SShared& shared = *m_pShared;
    const uint32_t nPid = CurrentProcessId();
    const uint32_t nTid = CurrentThreadId();
    std::unique_lock<std::mutex> lock(shared.mtx);
    if (shared.nOwnerPid != 0 && shared.nOwnerPid != nPid) {
        // Copied into a forked child from a parent that held the mutex: that
        // hold is the parent's. Drop our copy of its descriptor without
        // unlocking, which would release the parent's flock.
        if (shared.nFd >= 0) {
            ::close(shared.nFd);
        }
        shared.nFd = -1;
        shared.nOwnerPid = 0;
        shared.nOwnerTid = 0;
        shared.nRecursion = 0;
    }
    if (shared.nOwnerPid == nPid && shared.nOwnerTid == nTid) {
        ++shared.nRecursion;
        return true;
    }
    shared.cvReleased.wait(lock, [&] { return shared.nOwnerPid == 0; });

    // Ours within the process from here on; the wait for other processes
    // happens without the record lock, so other threads can still come and
    // queue (or call Unlock, which does nothing for them).
    shared.nOwnerPid = nPid;
    shared.nOwnerTid = nTid;
    shared.nRecursion = 1;
    lock.unlock();

    const int nFd = OpenLockFile(shared.strLockPath);
    int nError = nFd < 0 ? errno : 0;
    if (nFd >= 0) {
        while (::flock(nFd, LOCK_EX) != 0) {
            if (errno != EINTR) {
                nError = errno;
                ::close(nFd);
                break;
            }
        }
    }

    lock.lock();
    if (nError != 0) {
        shared.nOwnerPid = 0;
        shared.nOwnerTid = 0;
        shared.nRecursion = 0;
        lock.unlock();
        shared.cvReleased.notify_one();
        errno = nError;
        return false;
    }
    shared.nFd = nFd;
    return true;
}

void CNamedMutex::Unlock() {
    SShared& shared = *m_pShared;
    std::unique_lock<std::mutex> lock(shared.mtx);
    // Only the owning thread can release; anyone else's call is ignored.
    if (shared.nOwnerPid != CurrentProcessId() || shared.nOwnerTid != CurrentThreadId() ||
        shared.nRecursion == 0) {
        return;
    }
    if (--shared.nRecursion > 0) {
        return;
    }
    if (shared.nFd >= 0) {
        ::flock(shared.nFd, LOCK_UN);
        ::close(shared.nFd);
        shared.nFd = -1;
    }
    shared.nOwnerPid = 0;
    shared.nOwnerTid = 0;
    lock.unlock();
    shared.cvReleased.notify_one();
}

}  // namespace tlvv::platform
