#include "platform/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/Paths.h"
#include "platform/Process.h"
#include "platform/UniqueFd.h"

namespace tlvv::platform {
namespace {

bool WriteAll(int nFd, const std::string& strContent) {
    size_t nDone = 0;
    while (nDone < strContent.size()) {
        const ssize_t nWritten = ::write(nFd, strContent.data() + nDone, strContent.size() - nDone);
        if (nWritten < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        nDone += static_cast<size_t>(nWritten);
    }
    return true;
}

bool SyncDirectory(const std::string& strDirectory) {
    CUniqueFd fd(::open(strDirectory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.IsValid()) {
        return false;
    }
    // Some file systems cannot sync a directory; the rename is as durable
    // there as it can be made.
    return ::fsync(fd.Get()) == 0 || errno == EINVAL;
}

}  // namespace

bool WriteFileAtomically(const std::string& strPath, const std::string& strContent) {
    std::string strTarget = strPath;
    struct stat stTarget {};
    bool bExists = false;
    if (::lstat(strTarget.c_str(), &stTarget) == 0) {
        if (S_ISLNK(stTarget.st_mode)) {
            // Replace the file the link names, not the link itself.
            char* pResolved = ::realpath(strPath.c_str(), nullptr);
            if (pResolved == nullptr) {
                return false;
            }
            strTarget = pResolved;
            std::free(pResolved);
            if (::stat(strTarget.c_str(), &stTarget) != 0) {
                return false;
            }
        }
        if (!S_ISREG(stTarget.st_mode)) {
            errno = S_ISDIR(stTarget.st_mode) ? EISDIR : EINVAL;
            return false;
        }
        if ((stTarget.st_mode & 0222) == 0) {
            errno = EACCES;
            return false;
        }
        bExists = true;
    } else if (errno != ENOENT) {
        return false;
    }

    std::string strDirectory = DirectoryPart(strTarget);
    if (strDirectory.empty()) {
        strDirectory = ".";
    }
    // Process and thread id make the name unique among live writers; the
    // leading dot keeps it out of ordinary listings. The name part is cut so
    // that the temporary name stays within NAME_MAX.
    const std::string strTemp = JoinPath(strDirectory, "." + FileNamePart(strTarget).substr(0, 200) + "." +
                                                           std::to_string(CurrentProcessId()) + "." +
                                                           std::to_string(CurrentThreadId()) + ".tmp");

    // A leftover of a writer that died with our ids goes first; O_EXCL then
    // makes sure we write into a file of our own, never through a planted link.
    ::unlink(strTemp.c_str());
    const mode_t nMode = bExists ? (stTarget.st_mode & 0777) : 0666;
    CUniqueFd fd(::open(strTemp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, nMode));
    if (!fd.IsValid()) {
        return false;
    }
    bool bOk = true;
    if (bExists) {
        // open() applied the umask; the replacement keeps the old file's bits.
        bOk = ::fchmod(fd.Get(), nMode) == 0;
        if (bOk && (stTarget.st_uid != ::geteuid() || stTarget.st_gid != ::getegid())) {
            // Only a privileged writer can keep a foreign owner; others may not.
            (void)!::fchown(fd.Get(), stTarget.st_uid, stTarget.st_gid);
        }
    }
    bOk = bOk && WriteAll(fd.Get(), strContent) && ::fsync(fd.Get()) == 0;
    if (const int nCloseError = fd.Close(); nCloseError != 0 && bOk) {
        errno = nCloseError;
        bOk = false;
    }
    if (bOk) {
        bOk = ::rename(strTemp.c_str(), strTarget.c_str()) == 0;
    }
    if (!bOk) {
        const int nError = errno;
        ::unlink(strTemp.c_str());
        errno = nError;
        return false;
    }
    return SyncDirectory(strDirectory);
}

}  // namespace tlvv::platform
