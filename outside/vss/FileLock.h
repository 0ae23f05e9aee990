// An exclusive advisory lock on a lock file (flock), held for the object's
// life. Serialises threads (each takes its own descriptor) and processes.
#pragma once

#include <string>

namespace tlvv::vss {

class CFileLock {
public:
    // Creates the lock file when missing and waits for the lock; throws
    // kVssErrLocalFile when the file cannot be opened.
    explicit CFileLock(const std::string& strPath);
    CFileLock(const CFileLock&) = delete;
    CFileLock& operator=(const CFileLock&) = delete;
    ~CFileLock();

private:
    int m_nFd = -1;
};

}  // namespace tlvv::vss
