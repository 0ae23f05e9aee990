/*
 * Implements Windows-style file calls on POSIX. Stat results become attribute bits, and Unix
 * timestamps become 100-ns ticks since 1601 and back. Copies and cross-device moves go through a
 * uniquely named temporary file in the destination's directory, which is renamed over the target
 * only once it has been written, stamped and closed. IsUsablePath is checked before a path reaches
 * the system, and failures leave errno set; cleanup steps save and restore it so the caller sees
 * the first cause.
 */
#include "platform/FileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <utility>

#include "platform/UniqueFd.h"

namespace tlvv::platform {

namespace {

// Seconds from 1601-01-01 to 1970-01-01.
constexpr int64_t kUnixEpochInFileTimeSeconds = 11'644'473'600;
// One second is 10,000,000 ticks of 100 ns.
constexpr uint64_t kFileTicksPerSecond = 10'000'000;
constexpr mode_t kAnyWriteBit = S_IWUSR | S_IWGRP | S_IWOTH;
// 262,144 bytes move per read/write round.
constexpr size_t kCopyChunkBytes = 256 * 1024;

// A path with an embedded NUL would silently name a shorter path.
bool IsUsablePath(const std::string& strPath) {
    if (strPath.find('\0') != std::string::npos) {
        errno = EINVAL;
        return false;
    }
    return true;
}

// Shifts the Unix second count to 1601 and scales it to ticks, dropping nanoseconds below 100:
// 1,000,000,000 s and 123,456,789 ns give (1,000,000,000 + 11,644,473,600) × 10,000,000 +
// 1,234,567, and the Unix epoch itself gives 116,444,736,000,000,000.
uint64_t FileTimeFrom(int64_t nSeconds, int64_t nNanoseconds) {
    if (nSeconds < -kUnixEpochInFileTimeSeconds) {
        return 0;  // before 1601: not representable
    }
    return static_cast<uint64_t>(nSeconds + kUnixEpochInFileTimeSeconds) * kFileTicksPerSecond +
           static_cast<uint64_t>(nNanoseconds / 100);
}

// Inverse of FileTimeFrom: whole seconds minus the 1601 offset, and leftover ticks times 100 as
// nanoseconds, so 1,234,567 leftover ticks become 123,456,700 ns; file times before 1970 give a
// negative tv_sec.
timespec TimespecFrom(uint64_t nFileTime) {
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(static_cast<int64_t>(nFileTime / kFileTicksPerSecond) -
                                    kUnixEpochInFileTimeSeconds);
    ts.tv_nsec = static_cast<long>(nFileTime % kFileTicksPerSecond * 100);
    return ts;
}


// Removes a temporary file unless told it has been put in place.
class CTempFileGuard {
public:
    explicit CTempFileGuard(std::string strPath) : m_strPath(std::move(strPath)) {}
    // errno is saved around the unlink so the caller reports the failure that aborted the copy,
    // not the cleanup's.
    ~CTempFileGuard() {
        if (!m_bKept) {
            const int nSavedErrno = errno;
            ::unlink(m_strPath.c_str());
            errno = nSavedErrno;
        }
    }
    CTempFileGuard(const CTempFileGuard&) = delete;
    CTempFileGuard& operator=(const CTempFileGuard&) = delete;

    void Keep() { m_bKept = true; }

private:
    std::string m_strPath;
    bool m_bKept = false;
};

// Text up to the last slash: "/a/b" gives "/a", "/x" gives "/", and a bare name gives ".".
std::string DirectoryOf(const std::string& strPath) {
    const size_t nSlash = strPath.rfind('/');
    if (nSlash == std::string::npos) {
        return ".";
    }
    return nSlash == 0 ? "/" : strPath.substr(0, nSlash);
}

// Creates a new, uniquely named file in the destination's directory, so the
// finished copy can be renamed over the destination in one step.
CUniqueFd CreateSiblingTemp(const std::string& strDestination, std::string& strTempOut) {
    // The process id separates processes and the atomic counter separates threads and calls.
    // O_EXCL makes open fail rather than reuse an existing name. Only EEXIST leads to another of
    // the 100 attempts; any other error returns an invalid descriptor with errno from open.
    static std::atomic<unsigned> s_nCounter{0};
    const std::string strDirectory = DirectoryOf(strDestination);
    for (int nAttempt = 0; nAttempt < 100; ++nAttempt) {
        char szName[64];
        std::snprintf(szName, sizeof(szName), "/.~copy%ld_%u.tmp", static_cast<long>(::getpid()),
                      s_nCounter.fetch_add(1));
        // Avoids a doubled slash when the directory is the root.
        std::string strTemp = (strDirectory == "/" ? std::string() : strDirectory) + szName;
        CUniqueFd fd(::open(strTemp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (fd.IsValid()) {
            strTempOut = std::move(strTemp);
            return fd;
        }
        if (errno != EEXIST) {
            return CUniqueFd();
        }
    }
    return CUniqueFd();
}

// Loops because write may accept fewer bytes than asked, advancing past what was written; EINTR
// retries the same remainder.
bool WriteAll(int nFd, const char* pData, size_t nCount) {
    while (nCount > 0) {
        const ssize_t nWritten = ::write(nFd, pData, nCount);
        if (nWritten < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        pData += nWritten;
        nCount -= static_cast<size_t>(nWritten);
    }
    return true;
}

// Returns true at the zero-byte read that marks end of file; a read error other than EINTR, or any
// write failure, returns false with errno from that call.
bool CopyContents(int nFrom, int nTo) {
    std::vector<char> vecBuffer(kCopyChunkBytes);
    for (;;) {
        const ssize_t nRead = ::read(nFrom, vecBuffer.data(), vecBuffer.size());
        if (nRead < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (nRead == 0) {
            return true;
        }
        if (!WriteAll(nTo, vecBuffer.data(), static_cast<size_t>(nRead))) {
            return false;
        }
    }
}

// Copies a regular file over the destination through a temporary sibling:
// a failure at any point leaves the destination as it was. With
// bKeepMetadata the copy takes the source's permissions and times, as a
// moved file keeps them.
bool CopyReplacing(const std::string& strFrom, const std::string& strTo, bool bKeepMetadata) {
    if (!IsUsablePath(strFrom) || !IsUsablePath(strTo)) {
        return false;
    }
    // The type check and the copy both use this descriptor, so they apply to the same file.
    CUniqueFd fdFrom(::open(strFrom.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fdFrom.IsValid()) {
        return false;
    }
    struct stat stFrom {};
    if (::fstat(fdFrom.Get(), &stFrom) != 0) {
        return false;
    }
    // Only regular files are copied; a directory reports EISDIR, anything else EINVAL.
    if (!S_ISREG(stFrom.st_mode)) {
        errno = S_ISDIR(stFrom.st_mode) ? EISDIR : EINVAL;
        return false;
    }
    std::string strTemp;
    // A temporary beside the destination keeps the final rename on one file system; a missing
    // destination directory fails here with open's errno.
    CUniqueFd fdTemp = CreateSiblingTemp(strTo, strTemp);
    if (!fdTemp.IsValid()) {
        return false;
    }
    // From here every early return deletes the temporary, so the destination stays untouched.
    CTempFileGuard guard(strTemp);
    if (!CopyContents(fdFrom.Get(), fdTemp.Get())) {
        return false;
    }
    if (bKeepMetadata) {
        // Metadata goes on through the descriptor before close; 07777 keeps permission, set-id and
        // sticky bits and drops the file-type bits.
        const timespec times[2] = {stFrom.st_atim, stFrom.st_mtim};
        if (::fchmod(fdTemp.Get(), stFrom.st_mode & 07777) != 0 || ::futimens(fdTemp.Get(), times) != 0) {
            return false;
        }
    }
    // Delayed write errors surface at close.
    if (const int nCloseError = fdTemp.Close(); nCloseError != 0) {
        // A write error reported only at close still fails the copy before anything is renamed.
        errno = nCloseError;
        return false;
    }
    // rename replaces an existing destination in one step; onto a directory it fails, and the
    // guard then removes the temporary.
    if (::rename(strTemp.c_str(), strTo.c_str()) != 0) {
        return false;
    }
    // After the rename the temporary is the destination, so the guard must not delete it.
    guard.Keep();
    return true;
}

// stat follows symbolic links, so the callers below report on a link's target.
bool StatPath(const std::string& strPath, struct stat& stOut) {
    return IsUsablePath(strPath) && ::stat(strPath.c_str(), &stOut) == 0;
}

}  // namespace

uint32_t GetFileAttributes(const std::string& strPath) {
    struct stat st {};
    if (!StatPath(strPath, st)) {
        return kInvalidAttributes;
    }
    uint32_t nAttributes = 0;
    if (S_ISDIR(st.st_mode)) {
        nAttributes |= kAttrDirectory;
    }
    // A file counts as read-only only when no write bit at all is set, so mode 0424 reads as
    // kAttrNormal.
    if ((st.st_mode & kAnyWriteBit) == 0) {
        nAttributes |= kAttrReadOnly;
    }
    // kAttrNormal appears only alone; a read-only directory gives kAttrDirectory | kAttrReadOnly.
    return nAttributes == 0 ? kAttrNormal : nAttributes;
}

bool SetFileAttributes(const std::string& strPath, uint32_t nAttributes) {
    struct stat st {};
    if (!StatPath(strPath, st)) {
        return false;
    }
    // Starts from the current permission bits so that only write bits change. Made read-only, 0664
    // becomes 0444; cleared again, it becomes 0644, because only the owner's write bit returns.
    // Other attribute bits are ignored.
    mode_t nMode = st.st_mode & 07777;
    if ((nAttributes & kAttrReadOnly) != 0) {
        nMode &= ~kAnyWriteBit;
    } else {
        nMode |= S_IWUSR;
    }
    return ::chmod(strPath.c_str(), nMode) == 0;
}

bool PathExists(const std::string& strPath) {
    struct stat st {};
    return StatPath(strPath, st);
}

bool IsDirectory(const std::string& strPath) {
    struct stat st {};
    return StatPath(strPath, st) && S_ISDIR(st.st_mode);
}

bool IsRegularFile(const std::string& strPath) {
    struct stat st {};
    return StatPath(strPath, st) && S_ISREG(st.st_mode);
}

bool GetFileTimes(const std::string& strPath, SFileTimes& timesOut) {
    if (!IsUsablePath(strPath)) {
        return false;
    }
    struct statx stx {};
    // Asks for the birth time too; when the file system does not supply it, the mask lacks
    // STATX_BTIME and the change time stands in.
    if (::statx(AT_FDCWD, strPath.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &stx) == 0) {
        const statx_timestamp& created = (stx.stx_mask & STATX_BTIME) != 0 ? stx.stx_btime : stx.stx_ctime;
        timesOut.nCreation = FileTimeFrom(created.tv_sec, created.tv_nsec);
        timesOut.nLastAccess = FileTimeFrom(stx.stx_atime.tv_sec, stx.stx_atime.tv_nsec);
        timesOut.nLastWrite = FileTimeFrom(stx.stx_mtime.tv_sec, stx.stx_mtime.tv_nsec);
        return true;
    }
    // Only a missing statx (ENOSYS) falls back to stat, where the creation time is the change
    // time; any other failure keeps statx's errno.
    if (errno != ENOSYS) {
        return false;
    }
    struct stat st {};
    if (::stat(strPath.c_str(), &st) != 0) {
        return false;
    }
    timesOut.nCreation = FileTimeFrom(st.st_ctim.tv_sec, st.st_ctim.tv_nsec);
    timesOut.nLastAccess = FileTimeFrom(st.st_atim.tv_sec, st.st_atim.tv_nsec);
    timesOut.nLastWrite = FileTimeFrom(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    return true;
}

bool SetFileTimes(const std::string& strPath, const SFileTimes& times) {
    // With both times zero there is nothing to set, but a missing path still fails with errno from
    // stat.
    if (times.nLastAccess == 0 && times.nLastWrite == 0) {
        return PathExists(strPath);  // nothing to change, but the path must be there
    }
    if (!IsUsablePath(strPath)) {
        return false;
    }
    timespec newTimes[2];
    // UTIME_OMIT tells utimensat to leave that time alone, which is how a zero member means no
    // change.
    newTimes[0] = times.nLastAccess != 0 ? TimespecFrom(times.nLastAccess) : timespec{0, UTIME_OMIT};
    newTimes[1] = times.nLastWrite != 0 ? TimespecFrom(times.nLastWrite) : timespec{0, UTIME_OMIT};
    return ::utimensat(AT_FDCWD, strPath.c_str(), newTimes, 0) == 0;
}

uint64_t GetLastWriteFileTime(const std::string& strPath) {
    struct stat st {};
    if (!StatPath(strPath, st)) {
        // 0 doubles as the failure value.
        return 0;
    }
    return FileTimeFrom(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
}

bool GetFileSize(const std::string& strPath, uint64_t& nSizeOut) {
    struct stat st {};
    if (!StatPath(strPath, st)) {
        return false;
    }
    // Sizes are reported only for regular files: a directory sets EISDIR, other types EINVAL.
    if (!S_ISREG(st.st_mode)) {
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return false;
    }
    nSizeOut = static_cast<uint64_t>(st.st_size);
    return true;
}

bool CreateDirectory(const std::string& strPath) {
    return IsUsablePath(strPath) && ::mkdir(strPath.c_str(), 0777) == 0;
}

bool RemoveDirectory(const std::string& strPath) {
    return IsUsablePath(strPath) && ::rmdir(strPath.c_str()) == 0;
}

bool DeleteFile(const std::string& strPath) {
    return IsUsablePath(strPath) && ::unlink(strPath.c_str()) == 0;
}

bool MoveFileReplace(const std::string& strFrom, const std::string& strTo) {
    if (!IsUsablePath(strFrom) || !IsUsablePath(strTo)) {
        return false;
    }
    // On one file system, rename alone moves and replaces; only EXDEV continues to the copy.
    if (::rename(strFrom.c_str(), strTo.c_str()) == 0) {
        return true;
    }
    if (errno != EXDEV) {
        return false;
    }
    // Only a regular file can be carried to another file system (a directory
    // reports EISDIR from the copy).
    if (!CopyReplacing(strFrom, strTo, true)) {
        return false;
    }
    // The destination is complete at this point. As with the system call this
    // stands in for, a source that cannot be removed afterwards does not undo
    // the move.
    const int nSavedErrno = errno;
    ::unlink(strFrom.c_str());
    // Restoring errno keeps the unlink's outcome out of what the caller sees after a successful
    // move.
    errno = nSavedErrno;
    return true;
}

bool CopyFile(const std::string& strFrom, const std::string& strTo) {
    return CopyReplacing(strFrom, strTo, false);
}

bool ListDirectory(const std::string& strPath, std::vector<SDirectoryEntry>& entriesOut) {
    if (!IsUsablePath(strPath)) {
        return false;
    }
    // The deleter runs closedir on every return path.
    std::unique_ptr<DIR, int (*)(DIR*)> pDir(::opendir(strPath.c_str()), &::closedir);
    if (!pDir) {
        return false;
    }
    // Entries are collected locally, so entriesOut keeps its old contents on failure and is wholly
    // replaced on success.
    std::vector<SDirectoryEntry> entries;
    for (;;) {
        // readdir returns null both at the end and on error, so errno is cleared first to tell
        // them apart.
        errno = 0;
        const dirent* pEntry = ::readdir(pDir.get());
        if (pEntry == nullptr) {
            if (errno != 0) {
                return false;
            }
            break;
        }
        const std::string_view name(pEntry->d_name);
        if (name == "." || name == "..") {
            continue;
        }
        SDirectoryEntry entry;
        entry.strName = std::string(name);
        // A symbolic link is never reported as a directory, so that a walk
        // that deletes what it finds removes the link, not what it points to.
        if (pEntry->d_type == DT_DIR) {
            entry.bIsDirectory = true;
        } else if (pEntry->d_type == DT_UNKNOWN) {
            struct stat st {};
            entry.bIsDirectory =
                ::fstatat(::dirfd(pDir.get()), pEntry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISDIR(st.st_mode);
        }
        entries.push_back(std::move(entry));
    }
    // Byte-wise order, so ".hidden" sorts before "a_dir".
    std::sort(entries.begin(), entries.end(),
              [](const SDirectoryEntry& a, const SDirectoryEntry& b) { return a.strName < b.strName; });
    entriesOut = std::move(entries);
    return true;
}

bool FullPathName(const std::string& strPath, std::string& strFullOut) {
    if (strPath.empty()) {
        errno = ENOENT;
        return false;
    }
    if (!IsUsablePath(strPath)) {
        return false;
    }
    std::string strCombined;
    if (strPath.front() != '/') {
        // getcwd with a null buffer and size 0 allocates the buffer itself, which free releases.
        std::unique_ptr<char, void (*)(void*)> pCwd(::getcwd(nullptr, 0), &std::free);
        // A working directory that does not start with '/' cannot anchor an absolute path, so it
        // is treated as failure.
        if (!pCwd || pCwd.get()[0] != '/') {
            return false;
        }
        strCombined = pCwd.get();
        strCombined += '/';
    }
    strCombined += strPath;

    // Purely textual: "." and empty parts vanish, ".." takes one part back
    // and stops at the root.
    std::vector<std::string_view> parts;
    const std::string_view combined(strCombined);
    size_t nStart = 0;
    // The <= bound runs one more pass after the last slash so a final part without a trailing
    // slash is kept: for "/a/b/../c" the parts become a, then a b, then a again, then a c, giving
    // "/a/c".
    while (nStart <= combined.size()) {
        size_t nEnd = combined.find('/', nStart);
        if (nEnd == std::string_view::npos) {
            nEnd = combined.size();
        }
        const std::string_view part = combined.substr(nStart, nEnd - nStart);
        // ".." at the root is dropped: "/../../x" gives "/x".
        if (part == "..") {
            if (!parts.empty()) {
                parts.pop_back();
            }
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        nStart = nEnd + 1;
    }
    std::string strFull;
    for (const std::string_view part : parts) {
        strFull += '/';
        strFull += part;
    }
    // When every part has cancelled out, the result is the root.
    strFullOut = strFull.empty() ? "/" : strFull;
    return true;
}

}  // namespace tlvv::platform
