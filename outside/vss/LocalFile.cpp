/*
 * Reads and writes files on the local disk with POSIX calls, turning each failure into a CVssError
 * that carries the path and the system message. CLocalFileReader opens one regular file, records
 * its size and modification time at open, and reads by offset. CLocalFileWriter writes to a
 * uniquely named temporary file beside the target and renames it over the target in Commit. Its
 * destructor removes the temporary file unless Commit got through the rename.
 */
#include "outside/vss/LocalFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "outside/vss/VssErrors.h"
#include "platform/Process.h"
#include "platform/SystemError.h"
#include "platform/TextTrim.h"

namespace tlvv::vss {

namespace {

// The system text is trimmed of its line end and appended after ": " only when not empty.
[[noreturn]] void FailLocal(const std::string& strPath, int nError) {
    std::string strSystem = platform::SystemMessage(nError);
    platform::TrimLineEnd(strSystem);
    throw CVssError::WithText(kVssErrLocalFile, VssErrorText(kVssErrLocalFile, strPath) +
                                                    (strSystem.empty() ? "" : ": " + strSystem));
}

// Keeps temporary names distinct among writers in one process; the process id separates processes.
std::atomic<uint32_t> g_nTempCounter{0};

}  // namespace

CLocalFileReader::CLocalFileReader(const std::string& strPath) : m_strPath(strPath) {
    // O_NONBLOCK keeps open from waiting on a FIFO or device; such files are rejected below as not
    // regular.
    m_nFd = ::open(strPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (m_nFd < 0) {
        FailLocal(strPath, errno);
    }
    struct stat st {};
    // The checks use the opened descriptor, so they describe the file that will be read. errno is
    // saved because close may change it.
    if (::fstat(m_nFd, &st) != 0) {
        const int nError = errno;
        ::close(m_nFd);
        FailLocal(strPath, nError);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(m_nFd);
        FailLocal(strPath, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    }
    if (st.st_size > kMaxFileSize) {
        ::close(m_nFd);
        throw CVssError(kVssErrFileTooLarge, strPath);
    }
    m_nSize = st.st_size;
    m_nModTime = st.st_mtim.tv_sec;
}

CLocalFileReader::~CLocalFileReader() {
    ::close(m_nFd);
}

// Only a return of 0 means the end; a shorter count does not. A call interrupted by a signal is
// retried.
size_t CLocalFileReader::ReadAt(void* pBuffer, size_t nSize, int64_t nOffset) {
    for (;;) {
        const ssize_t n = ::pread(m_nFd, pBuffer, nSize, nOffset);
        if (n >= 0) {
            return static_cast<size_t>(n);
        }
        if (errno != EINTR) {
            FailLocal(m_strPath, errno);
        }
    }
}

// Uses the size seen at open. A file that grew since then yields only its first m_nSize bytes.
std::string CLocalFileReader::ReadAll(int64_t nMaxSize) {
    if (m_nSize > nMaxSize) {
        throw CVssError(kVssErrFileTooLarge, m_strPath);
    }
    std::string strData(static_cast<size_t>(m_nSize), '\0');
    size_t nDone = 0;
    while (nDone < strData.size()) {
        const size_t n = ReadAt(strData.data() + nDone, strData.size() - nDone, static_cast<int64_t>(nDone));
        if (n == 0) {
            break;  // the file shrank while we read it
        }
        nDone += n;
    }
    strData.resize(nDone);
    return strData;
}

bool CLocalFileReader::LooksBinary() {
    char buffer[8000];
    // Only the bytes this one read returned are searched, so a short file is judged on what it
    // has.
    const size_t n = ReadAt(buffer, sizeof(buffer), 0);
    return std::memchr(buffer, '\0', n) != nullptr;
}

CLocalFileWriter::CLocalFileWriter(const std::string& strPath) : m_strPath(strPath) {
    struct stat st {};
    // A missing target is accepted. An existing one must be a regular file, since Commit renames
    // over it.
    if (::stat(strPath.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        FailLocal(strPath, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    }
    m_strTempPath = strPath + ".~" + std::to_string(platform::CurrentProcessId()) + "_" +
                    std::to_string(g_nTempCounter.fetch_add(1)) + ".tmp";
    // O_EXCL makes open fail rather than reuse a file already at the temporary name.
    m_nFd = ::open(m_strTempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0644);
    if (m_nFd < 0) {
        FailLocal(strPath, errno);
    }
}

CLocalFileWriter::~CLocalFileWriter() {
    if (m_nFd >= 0) {
        ::close(m_nFd);
    }
    if (!m_strTempPath.empty()) {
        ::unlink(m_strTempPath.c_str());
    }
}

void CLocalFileWriter::Write(const void* pData, size_t nSize) {
    const char* p = static_cast<const char*>(pData);
    while (nSize > 0) {
        const ssize_t n = ::write(m_nFd, p, nSize);
        // write may take only part of the data; the loop resumes after what was written.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            FailLocal(m_strPath, errno);
        }
        p += n;
        nSize -= static_cast<size_t>(n);
    }
}

void CLocalFileWriter::Commit(int64_t nModTime) {
    if (nModTime > 0) {
        // Sets both access and modification time to nModTime.
        const struct timespec times[2] = {{nModTime, 0}, {nModTime, 0}};
        ::futimens(m_nFd, times);
    }
    const int nFd = m_nFd;
    // The descriptor is cleared before close, so the destructor never closes it again. If close or
    // rename fails, the destructor still removes the temporary file.
    m_nFd = -1;
    if (::close(nFd) != 0) {
        FailLocal(m_strPath, errno);
    }
    if (::rename(m_strTempPath.c_str(), m_strPath.c_str()) != 0) {
        FailLocal(m_strPath, errno);
    }
    // Cleared only after the rename succeeds, so the destructor leaves the new file alone.
    m_strTempPath.clear();
}

void WriteLocalFile(const std::string& strPath, const std::string& strContent, int64_t nModTime) {
    CLocalFileWriter writer(strPath);
    writer.Write(strContent);
    writer.Commit(nModTime);
}

bool RemoveLocalFile(const std::string& strPath) {
    // A file that was already missing counts as removed.
    return ::unlink(strPath.c_str()) == 0 || errno == ENOENT;
}

}  // namespace tlvv::vss
