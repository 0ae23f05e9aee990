// The disk backend of the file layer: files of the operating system, with
// Windows-like share modes enforced between all opens of the machine.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "common/FileBackend.h"
#include "common/TLVException.h"
#include "platform/UniqueFd.h"

namespace tlvv {
namespace {

using platform::CUniqueFd;

static_assert(sizeof(off_t) == 8, "the file layer needs 64-bit file offsets");

// Share modes live as shared open-file-description locks on single bytes far
// beyond any real data. Each open holds the bytes that describe it; a new
// open conflicts when another description holds a byte that opposes it.
// Locks of one description never conflict with each other, and the kernel
// drops them all when the description's last descriptor closes, so a crashed
// process leaves nothing behind. Both sides take their locks before testing,
// so of two racing opens at least one sees the other.
constexpr off_t kShareLockBase = 0x7FFFFFFF00000000;
enum EShareByte : off_t { kHasRead = 0, kHasWrite = 1, kDeniesRead = 2, kDeniesWrite = 3 };

struct flock ShareByte(short nType, EShareByte byte) {
    struct flock lock {};
    lock.l_type = nType;
    lock.l_whence = SEEK_SET;
    lock.l_start = kShareLockBase + byte;
    lock.l_len = 1;
    return lock;
}

bool HoldShareByte(int nFd, EShareByte byte) {
    struct flock lock = ShareByte(F_RDLCK, byte);
    return ::fcntl(nFd, F_OFD_SETLK, &lock) == 0;
}

// True when another description holds the byte; errno set when the test failed.
bool ShareByteHeldElsewhere(int nFd, EShareByte byte, bool& bHeld) {
    struct flock lock = ShareByte(F_WRLCK, byte);
    if (::fcntl(nFd, F_OFD_GETLK, &lock) != 0) {
        return false;
    }
    bHeld = lock.l_type != F_UNLCK;
    return true;
}

// Takes this open's share bytes on the lock descriptor and checks the
// opposing ones; throws 110 on a conflict.
void ClaimShareMode(int nLockFd, const SFileOpenRequest& request, const std::string& strPath) {
    const std::pair<bool, EShareByte> held[] = {{request.bRead, kHasRead},
                                                {request.bWrite, kHasWrite},
                                                {request.bDenyRead, kDeniesRead},
                                                {request.bDenyWrite, kDeniesWrite}};
    for (const auto& [bWanted, byte] : held) {
        if (bWanted && !HoldShareByte(nLockFd, byte)) {
            ThrowFileLayerSystemError(errno, strPath);
        }
    }
    const std::pair<bool, EShareByte> opposed[] = {{request.bRead, kDeniesRead},
                                                   {request.bWrite, kDeniesWrite},
                                                   {request.bDenyRead, kHasRead},
                                                   {request.bDenyWrite, kHasWrite}};
    for (const auto& [bWanted, byte] : opposed) {
        bool bHeld = false;
        if (bWanted && !ShareByteHeldElsewhere(nLockFd, byte, bHeld)) {
            ThrowFileLayerSystemError(errno, strPath);
        }
        if (bHeld) {
            ThrowFileLayerError(kFileErrorSharingViolation, strPath);
        }
    }
}

// A second, read-only description of the file behind nFd to carry the share
// locks (a write-only descriptor cannot hold shared locks). It is reached
// through the open descriptor, so a rename of the path in between cannot
// make it describe a different file. An invalid result means the caller may
// not read the file at all; such an open takes part in no share checks.
CUniqueFd OpenLockDescription(int nFd, const std::string& strPath) {
    const std::string strSelf = "/proc/self/fd/" + std::to_string(nFd);
    const int nFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    CUniqueFd lockFd(::open(strSelf.c_str(), nFlags));
    if (lockFd.IsValid()) {
        return lockFd;
    }
    if (errno == EACCES) {
        return CUniqueFd();
    }
    if (errno != ENOENT) {
        ThrowFileLayerSystemError(errno, strPath);
    }
    // Without /proc, open the path and make sure it is still the same file.
    lockFd = CUniqueFd(::open(strPath.c_str(), nFlags));
    if (!lockFd.IsValid()) {
        if (errno == EACCES) {
            return CUniqueFd();
        }
        ThrowFileLayerSystemError(errno, strPath);
    }
    struct stat stOpen {};
    struct stat stLock {};
    if (::fstat(nFd, &stOpen) != 0 || ::fstat(lockFd.Get(), &stLock) != 0) {
        ThrowFileLayerSystemError(errno, strPath);
    }
    if (stOpen.st_dev != stLock.st_dev || stOpen.st_ino != stLock.st_ino) {
        ThrowFileLayerError(kFileErrorSharingViolation, strPath);
    }
    return lockFd;
}

class CDiskFile final : public COpenFile {
public:
    CDiskFile(const std::string& strPath, const SFileOpenRequest& request) : m_strPath(strPath) {
        int nFlags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;  // a FIFO must not block the open
        nFlags |= request.bRead && request.bWrite ? O_RDWR : (request.bWrite ? O_WRONLY : O_RDONLY);
        // Truncation waits until the share check has passed, so a refused
        // open never damages a file that someone else protects.
        mode_t nMode = 0666;
        if (request.bCreate) {
            nFlags |= O_CREAT;
        }
        if (request.bCreateNew) {
            // A guessable name: whatever sits there already, a planted link
            // above all, is neither followed nor reused.
            nFlags |= O_EXCL | O_NOFOLLOW;
            nMode = 0600;
        }
        m_fd = CUniqueFd(::open(strPath.c_str(), nFlags, nMode));
        if (!m_fd.IsValid()) {
            ThrowFileLayerSystemError(errno == EISDIR ? EACCES : errno, strPath);
        }
        struct stat st {};
        if (::fstat(m_fd.Get(), &st) != 0) {
            ThrowFileLayerSystemError(errno, strPath);
        }
        // A directory is not a file, and a read-only file stays read-only for
        // writers (and truncating creators) even when the process could
        // override the permission bits.
        const bool bChanges = request.bWrite || request.bTruncate;
        if (S_ISDIR(st.st_mode) || (bChanges && (st.st_mode & 0222) == 0)) {
            ThrowFileLayerError(kFileErrorAccessDenied, strPath);
        }
        m_lockFd = OpenLockDescription(m_fd.Get(), strPath);
        if (m_lockFd.IsValid()) {
            ClaimShareMode(m_lockFd.Get(), request, strPath);
        }
        if (request.bTruncate) {
            TruncateAfterOpen(request);
        }
        const int nStatus = ::fcntl(m_fd.Get(), F_GETFL);
        if (nStatus < 0 || ::fcntl(m_fd.Get(), F_SETFL, nStatus & ~O_NONBLOCK) != 0) {
            ThrowFileLayerSystemError(errno, strPath);
        }
    }

    uint32_t Read(void* pBuffer, uint32_t nCount) override {
        auto* pOut = static_cast<char*>(pBuffer);
        uint32_t nDone = 0;
        while (nDone < nCount) {
            const ssize_t nRead = ::read(m_fd.Get(), pOut + nDone, nCount - nDone);
            if (nRead < 0) {
                if (errno == EINTR) {
                    continue;
                }
                ThrowFileLayerSystemError(errno, m_strPath);
            }
            if (nRead == 0) {
                break;
            }
            nDone += static_cast<uint32_t>(nRead);
        }
        return nDone;
    }

    void Write(const void* pBuffer, uint32_t nCount) override {
        const auto* pIn = static_cast<const char*>(pBuffer);
        uint32_t nDone = 0;
        while (nDone < nCount) {
            const ssize_t nWritten = ::write(m_fd.Get(), pIn + nDone, nCount - nDone);
            if (nWritten < 0) {
                if (errno == EINTR) {
                    continue;
                }
                ThrowFileLayerSystemError(errno, m_strPath);
            }
            // A write that takes nothing will never take the rest.
            if (nWritten == 0) {
                ThrowFileLayerSystemError(ENOSPC, m_strPath);
            }
            nDone += static_cast<uint32_t>(nWritten);
        }
    }

    uint64_t Seek(int64_t nOffset, CTLVFile::ESeekOrigin origin) override {
        int nWhence = SEEK_SET;
        switch (origin) {
            case CTLVFile::begin:
                nWhence = SEEK_SET;
                break;
            case CTLVFile::current:
                nWhence = SEEK_CUR;
                break;
            case CTLVFile::end:
                nWhence = SEEK_END;
                break;
            default:
                ThrowFileLayerError(kFileErrorGeneral, m_strPath);
        }
        const off_t nPosition = ::lseek(m_fd.Get(), nOffset, nWhence);
        if (nPosition < 0) {
            ThrowFileLayerSystemError(errno, m_strPath);
        }
        return static_cast<uint64_t>(nPosition);
    }

    uint64_t GetPosition() const override {
        const off_t nPosition = ::lseek(m_fd.Get(), 0, SEEK_CUR);
        if (nPosition < 0) {
            ThrowFileLayerSystemError(errno, m_strPath);
        }
        return static_cast<uint64_t>(nPosition);
    }

    uint64_t GetLength() const override {
        struct stat st {};
        if (::fstat(m_fd.Get(), &st) != 0) {
            ThrowFileLayerSystemError(errno, m_strPath);
        }
        return static_cast<uint64_t>(st.st_size);
    }

    void SetLength(uint64_t nLength) override {
        if (nLength > static_cast<uint64_t>(INT64_MAX)) {
            ThrowFileLayerSystemError(EINVAL, m_strPath);
        }
        Seek(static_cast<int64_t>(nLength), CTLVFile::begin);
        while (::ftruncate(m_fd.Get(), static_cast<off_t>(nLength)) != 0) {
            if (errno != EINTR) {
                ThrowFileLayerSystemError(errno, m_strPath);
            }
        }
    }

    void Flush() override {
        // Descriptors that cannot be synchronised (pipes, some devices) have
        // nothing buffered to write out.
        if (::fsync(m_fd.Get()) != 0 && errno != EINVAL) {
            ThrowFileLayerSystemError(errno, m_strPath);
        }
    }

    void Close() override {
        // The data descriptor goes first, so nobody sees the file free while
        // it can still be written through this open.
        const int nError = m_fd.Close();
        m_lockFd.Reset();
        if (nError != 0) {
            ThrowFileLayerSystemError(nError, m_strPath);
        }
    }

private:
    void TruncateAfterOpen(const SFileOpenRequest& request) {
        // A file that is already empty (the usual case: it was just created)
        // is left alone: truncating it anyway makes some file systems flush
        // it at close and wait for a discard when it is deleted, which costs
        // milliseconds per temporary file.
        struct stat st {};
        if (::fstat(m_fd.Get(), &st) != 0) {
            ThrowFileLayerSystemError(errno, m_strPath);
        }
        if (st.st_size == 0) {
            return;
        }
        if (request.bWrite) {
            while (::ftruncate(m_fd.Get(), 0) != 0) {
                if (errno != EINTR) {
                    ThrowFileLayerSystemError(errno, m_strPath);
                }
            }
            return;
        }
        // A read-only open that creates still starts from an empty file.
        const std::string strSelf = "/proc/self/fd/" + std::to_string(m_fd.Get());
        CUniqueFd writer(::open(strSelf.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY));
        if (!writer.IsValid()) {
            ThrowFileLayerSystemError(errno, m_strPath);
        }
    }

    std::string m_strPath;
    CUniqueFd m_fd;
    CUniqueFd m_lockFd;  // carries the share-mode locks; may be invalid
};

// Stateless, so one object serves every thread.
class CDiskBackend final : public CFileBackend {
public:
    std::unique_ptr<COpenFile> Open(const std::string& strPath, const SFileOpenRequest& request) override {
        return std::make_unique<CDiskFile>(strPath, request);
    }

    void Remove(const std::string& strPath) override {
        if (!platform::DeleteFile(strPath)) {
            ThrowFileLayerSystemError(errno, strPath);
        }
    }

    void Move(const std::string& strFrom, const std::string& strTo) override {
        if (!platform::MoveFileReplace(strFrom, strTo)) {
            const int nError = errno;
            // Name the file that is missing: the source, or else the destination's folder.
            const bool bSourceThere = platform::PathExists(strFrom);
            ThrowFileLayerSystemError(nError, bSourceThere ? strTo : strFrom);
        }
    }

    // Nothing of a disk file is held apart from the disk.
    void Release(const std::string& /*strPath*/) override {}
    void FlushPath(const std::string& /*strPath*/) override {}

    uint32_t GetAttributes(const std::string& strPath) override {
        const uint32_t nAttributes = platform::GetFileAttributes(strPath);
        if (nAttributes == platform::kInvalidAttributes) {
            ThrowFileLayerSystemError(errno, strPath);
        }
        return nAttributes;
    }

    void SetAttributes(const std::string& strPath, uint32_t nAttributes) override {
        if (!platform::SetFileAttributes(strPath, nAttributes)) {
            ThrowFileLayerSystemError(errno, strPath);
        }
    }

    platform::SFileTimes GetTimes(const std::string& strPath) override {
        platform::SFileTimes times;
        if (!platform::GetFileTimes(strPath, times)) {
            ThrowFileLayerSystemError(errno, strPath);
        }
        return times;
    }

    void SetTimes(const std::string& strPath, const platform::SFileTimes& times) override {
        if (!platform::SetFileTimes(strPath, times)) {
            ThrowFileLayerSystemError(errno, strPath);
        }
    }
};

}  // namespace

CFileBackend& DiskFileBackend() {
    // Never destroyed: a thread still closing files at exit must find it.
    static CDiskBackend& s_backend = *new CDiskBackend();
    return s_backend;
}

}  // namespace tlvv
