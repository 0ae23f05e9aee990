/*
 * Holds an exclusive flock on a lock file from construction to destruction, creating the file when
 * needed. Waiting retries on EINTR, and closing the descriptor releases the lock.
 */
#include "outside/vss/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "outside/vss/VssErrors.h"

namespace tlvv::vss {

CFileLock::CFileLock(const std::string& strPath) {
    m_nFd = ::open(strPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
    if (m_nFd < 0) {
        throw CVssError(kVssErrLocalFile, strPath);
    }
    while (::flock(m_nFd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            ::close(m_nFd);
            throw CVssError(kVssErrLocalFile, strPath);
        }
    }
}

CFileLock::~CFileLock() {
    ::close(m_nFd);
}  // closing drops the lock

}  // namespace tlvv::vss
