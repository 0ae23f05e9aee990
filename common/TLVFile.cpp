#include "common/TLVFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "common/ErrorText.h"
#include "platform/UniqueFd.h"

namespace tlvv {
namespace {

using platform::CUniqueFd;

static_assert(sizeof(off_t) == 8, "the file layer needs 64-bit file offsets");

// Every failure of the file layer reads as the own code of the system error,
// in the text variant without final full stops.
[[noreturn]] void ThrowForErrno(int nError, const std::string& strPath) {
    ThrowFileError(OwnCodeForSystemError(nError), strPath, ETextVariant::B);
    // ThrowFileError returns only for code 0, which no system error maps to.
    throw CTLVException(FileErrorText(kFileErrorGeneral, ETextVariant::B), kFileErrorGeneral);
}

[[noreturn]] void ThrowOwn(int32_t nOwnCode, const std::string& strPath) {
    ThrowFileError(nOwnCode, strPath, ETextVariant::B);
    throw CTLVException(FileErrorText(kFileErrorGeneral, ETextVariant::B), kFileErrorGeneral);
}


// What the caller asked Open for, decoded from the flags.
struct SOpenRequest {
    bool bRead = false;
    bool bWrite = false;
    bool bDenyRead = false;
    bool bDenyWrite = false;
    bool bCreate = false;
    bool bTruncate = false;
};

bool DecodeFlags(uint32_t nFlags, SOpenRequest& request) {
    switch (nFlags & 0x3) {
        case CTLVFile::modeRead:
            request.bRead = true;
            break;
        case CTLVFile::modeWrite:
            request.bWrite = true;
            break;
        case CTLVFile::modeReadWrite:
            request.bRead = request.bWrite = true;
            break;
        default:
            return false;
    }
    switch (nFlags & 0x70) {
        case 0:  // no share mode given: the safe reading is exclusive
        case CTLVFile::shareExclusive:
            request.bDenyRead = request.bDenyWrite = true;
            break;
        case CTLVFile::shareDenyWrite:
            request.bDenyWrite = true;
            break;
        case CTLVFile::shareDenyRead:
            request.bDenyRead = true;
            break;
        case CTLVFile::shareDenyNone:
            break;
        default:
            return false;
    }
    request.bCreate = (nFlags & CTLVFile::modeCreate) != 0;
    request.bTruncate = request.bCreate && (nFlags & CTLVFile::modeNoTruncate) == 0;
    return true;
}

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
void ClaimShareMode(int nLockFd, const SOpenRequest& request, const std::string& strPath) {
    const std::pair<bool, EShareByte> held[] = {{request.bRead, kHasRead},
                                                {request.bWrite, kHasWrite},
                                                {request.bDenyRead, kDeniesRead},
                                                {request.bDenyWrite, kDeniesWrite}};
    for (const auto& [bWanted, byte] : held) {
        if (bWanted && !HoldShareByte(nLockFd, byte)) {
            ThrowForErrno(errno, strPath);
        }
    }
    const std::pair<bool, EShareByte> opposed[] = {{request.bRead, kDeniesRead},
                                                   {request.bWrite, kDeniesWrite},
                                                   {request.bDenyRead, kHasRead},
                                                   {request.bDenyWrite, kHasWrite}};
    for (const auto& [bWanted, byte] : opposed) {
        bool bHeld = false;
        if (bWanted && !ShareByteHeldElsewhere(nLockFd, byte, bHeld)) {
            ThrowForErrno(errno, strPath);
        }
        if (bHeld) {
            ThrowOwn(kFileErrorSharingViolation, strPath);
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
        ThrowForErrno(errno, strPath);
    }
    // Without /proc, open the path and make sure it is still the same file.
    lockFd = CUniqueFd(::open(strPath.c_str(), nFlags));
    if (!lockFd.IsValid()) {
        if (errno == EACCES) {
            return CUniqueFd();
        }
        ThrowForErrno(errno, strPath);
    }
    struct stat stOpen {};
    struct stat stLock {};
    if (::fstat(nFd, &stOpen) != 0 || ::fstat(lockFd.Get(), &stLock) != 0) {
        ThrowForErrno(errno, strPath);
    }
    if (stOpen.st_dev != stLock.st_dev || stOpen.st_ino != stLock.st_ino) {
        ThrowOwn(kFileErrorSharingViolation, strPath);
    }
    return lockFd;
}

// What an open file does, whatever holds its bytes. Files on disk are the
// only kind so far; a file kept in memory becomes a second implementation
// chosen by OpenBackend, and the path operations below gain the same choice.
// Every operation throws CTLVException naming the file.
class CFileBackend {
public:
    virtual ~CFileBackend() = default;
    virtual uint32_t Read(void* pBuffer, uint32_t nCount) = 0;
    virtual void Write(const void* pBuffer, uint32_t nCount) = 0;
    virtual uint64_t Seek(int64_t nOffset, CTLVFile::ESeekOrigin origin) = 0;
    virtual uint64_t GetPosition() const = 0;
    virtual uint64_t GetLength() const = 0;
    virtual void SetLength(uint64_t nLength) = 0;
    virtual void Flush() = 0;
    // Releases the file whatever happens, then throws when closing failed.
    virtual void Close() = 0;
};

class CDiskFile final : public CFileBackend {
public:
    CDiskFile(const std::string& strPath, const SOpenRequest& request) : m_strPath(strPath) {
        int nFlags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;  // a FIFO must not block the open
        nFlags |= request.bRead && request.bWrite ? O_RDWR : (request.bWrite ? O_WRONLY : O_RDONLY);
        // Truncation waits until the share check has passed, so a refused
        // open never damages a file that someone else protects.
        if (request.bCreate) {
            nFlags |= O_CREAT;
        }
        m_fd = CUniqueFd(::open(strPath.c_str(), nFlags, 0666));
        if (!m_fd.IsValid()) {
            ThrowForErrno(errno == EISDIR ? EACCES : errno, strPath);
        }
        struct stat st {};
        if (::fstat(m_fd.Get(), &st) != 0) {
            ThrowForErrno(errno, strPath);
        }
        // A directory is not a file, and a read-only file stays read-only for
        // writers (and truncating creators) even when the process could
        // override the permission bits.
        const bool bChanges = request.bWrite || request.bTruncate;
        if (S_ISDIR(st.st_mode) || (bChanges && (st.st_mode & 0222) == 0)) {
            ThrowOwn(kFileErrorAccessDenied, strPath);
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
            ThrowForErrno(errno, strPath);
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
                ThrowForErrno(errno, m_strPath);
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
                ThrowForErrno(errno, m_strPath);
            }
            // A write that takes nothing will never take the rest.
            if (nWritten == 0) {
                ThrowForErrno(ENOSPC, m_strPath);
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
                ThrowOwn(kFileErrorGeneral, m_strPath);
        }
        const off_t nPosition = ::lseek(m_fd.Get(), nOffset, nWhence);
        if (nPosition < 0) {
            ThrowForErrno(errno, m_strPath);
        }
        return static_cast<uint64_t>(nPosition);
    }

    uint64_t GetPosition() const override {
        const off_t nPosition = ::lseek(m_fd.Get(), 0, SEEK_CUR);
        if (nPosition < 0) {
            ThrowForErrno(errno, m_strPath);
        }
        return static_cast<uint64_t>(nPosition);
    }

    uint64_t GetLength() const override {
        struct stat st {};
        if (::fstat(m_fd.Get(), &st) != 0) {
            ThrowForErrno(errno, m_strPath);
        }
        return static_cast<uint64_t>(st.st_size);
    }

    void SetLength(uint64_t nLength) override {
        if (nLength > static_cast<uint64_t>(INT64_MAX)) {
            ThrowForErrno(EINVAL, m_strPath);
        }
        Seek(static_cast<int64_t>(nLength), CTLVFile::begin);
        while (::ftruncate(m_fd.Get(), static_cast<off_t>(nLength)) != 0) {
            if (errno != EINTR) {
                ThrowForErrno(errno, m_strPath);
            }
        }
    }

    void Flush() override {
        // Descriptors that cannot be synchronised (pipes, some devices) have
        // nothing buffered to write out.
        if (::fsync(m_fd.Get()) != 0 && errno != EINVAL) {
            ThrowForErrno(errno, m_strPath);
        }
    }

    void Close() override {
        // The data descriptor goes first, so nobody sees the file free while
        // it can still be written through this open.
        const int nError = m_fd.Close();
        m_lockFd.Reset();
        if (nError != 0) {
            ThrowForErrno(nError, m_strPath);
        }
    }

private:
    void TruncateAfterOpen(const SOpenRequest& request) {
        // A file that is already empty (the usual case: it was just created)
        // is left alone: truncating it anyway makes some file systems flush
        // it at close and wait for a discard when it is deleted, which costs
        // milliseconds per temporary file.
        struct stat st {};
        if (::fstat(m_fd.Get(), &st) != 0) {
            ThrowForErrno(errno, m_strPath);
        }
        if (st.st_size == 0) {
            return;
        }
        if (request.bWrite) {
            while (::ftruncate(m_fd.Get(), 0) != 0) {
                if (errno != EINTR) {
                    ThrowForErrno(errno, m_strPath);
                }
            }
            return;
        }
        // A read-only open that creates still starts from an empty file.
        const std::string strSelf = "/proc/self/fd/" + std::to_string(m_fd.Get());
        CUniqueFd writer(::open(strSelf.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY));
        if (!writer.IsValid()) {
            ThrowForErrno(errno, m_strPath);
        }
    }

    std::string m_strPath;
    CUniqueFd m_fd;
    CUniqueFd m_lockFd;  // carries the share-mode locks; may be invalid
};

std::unique_ptr<CFileBackend> OpenBackend(const std::string& strPath, const SOpenRequest& request) {
    return std::make_unique<CDiskFile>(strPath, request);
}

}  // namespace

class CTLVFile::CImpl {
public:
    explicit CImpl(std::unique_ptr<CFileBackend> pBackend) : m_pBackend(std::move(pBackend)) {}
    CFileBackend& Backend() { return *m_pBackend; }

private:
    std::unique_ptr<CFileBackend> m_pBackend;
};

CTLVFile::CTLVFile() = default;

CTLVFile::~CTLVFile() {
    Abort();
}

CTLVFile::CTLVFile(CTLVFile&&) noexcept = default;

CTLVFile& CTLVFile::operator=(CTLVFile&& other) noexcept {
    if (this != &other) {
        Abort();
        m_pImpl = std::move(other.m_pImpl);
        m_strPath = std::move(other.m_strPath);
    }
    return *this;
}

void CTLVFile::Open(const std::string& strPath, uint32_t nFlags) {
    Close();
    SOpenRequest request;
    if (!DecodeFlags(nFlags, request)) {
        ThrowOwn(kFileErrorGeneral, strPath);
    }
    m_pImpl = std::make_unique<CImpl>(OpenBackend(strPath, request));
    m_strPath = strPath;
}

uint32_t CTLVFile::Read(void* pBuffer, uint32_t nCount) {
    if (!IsOpen()) {
        ThrowOwn(kFileErrorInvalidHandle, m_strPath);
    }
    return nCount == 0 ? 0 : m_pImpl->Backend().Read(pBuffer, nCount);
}

void CTLVFile::Write(const void* pBuffer, uint32_t nCount) {
    if (!IsOpen()) {
        ThrowOwn(kFileErrorInvalidHandle, m_strPath);
    }
    if (nCount != 0) {
        m_pImpl->Backend().Write(pBuffer, nCount);
    }
}

uint64_t CTLVFile::Seek(int64_t nOffset, ESeekOrigin origin) {
    if (!IsOpen()) {
        ThrowOwn(kFileErrorInvalidHandle, m_strPath);
    }
    return m_pImpl->Backend().Seek(nOffset, origin);
}

uint64_t CTLVFile::GetPosition() const {
    if (!IsOpen()) {
        ThrowOwn(kFileErrorInvalidHandle, m_strPath);
    }
    return m_pImpl->Backend().GetPosition();
}

uint64_t CTLVFile::GetLength() const {
    if (!IsOpen()) {
        ThrowOwn(kFileErrorInvalidHandle, m_strPath);
    }
    return m_pImpl->Backend().GetLength();
}

void CTLVFile::SetLength(uint64_t nLength) {
    if (!IsOpen()) {
        ThrowOwn(kFileErrorInvalidHandle, m_strPath);
    }
    m_pImpl->Backend().SetLength(nLength);
}

void CTLVFile::Flush() {
    if (!IsOpen()) {
        ThrowOwn(kFileErrorInvalidHandle, m_strPath);
    }
    m_pImpl->Backend().Flush();
}

void CTLVFile::Close() {
    if (!IsOpen()) {
        return;
    }
    // The object is closed even when the backend reports a failure.
    std::unique_ptr<CImpl> pImpl = std::move(m_pImpl);
    pImpl->Backend().Close();
}

void CTLVFile::Abort() noexcept {
    try {
        Close();
    } catch (...) {
        // Abort is for paths that already handle a failure of their own.
    }
}

bool CTLVFile::IsOpen() const {
    return m_pImpl != nullptr;
}

void CTLVFile::Remove(const std::string& strPath) {
    if (!platform::DeleteFile(strPath)) {
        ThrowForErrno(errno, strPath);
    }
}

void CTLVFile::Move(const std::string& strFrom, const std::string& strTo) {
    if (!platform::MoveFileReplace(strFrom, strTo)) {
        const int nError = errno;
        // Name the file that is missing: the source, or else the destination's folder.
        const bool bSourceThere = platform::PathExists(strFrom);
        ThrowForErrno(nError, bSourceThere ? strTo : strFrom);
    }
}

void CTLVFile::Release(const std::string& /*strPath*/) {}

void CTLVFile::FlushPath(const std::string& /*strPath*/) {}

uint32_t CTLVFile::GetAttributes(const std::string& strPath) {
    const uint32_t nAttributes = platform::GetFileAttributes(strPath);
    if (nAttributes == platform::kInvalidAttributes) {
        ThrowForErrno(errno, strPath);
    }
    return nAttributes;
}

void CTLVFile::SetAttributes(const std::string& strPath, uint32_t nAttributes) {
    if (!platform::SetFileAttributes(strPath, nAttributes)) {
        ThrowForErrno(errno, strPath);
    }
}

platform::SFileTimes CTLVFile::GetTimes(const std::string& strPath) {
    platform::SFileTimes times;
    if (!platform::GetFileTimes(strPath, times)) {
        ThrowForErrno(errno, strPath);
    }
    return times;
}

void CTLVFile::SetTimes(const std::string& strPath, const platform::SFileTimes& times) {
    if (!platform::SetFileTimes(strPath, times)) {
        ThrowForErrno(errno, strPath);
    }
}

}  // namespace tlvv
