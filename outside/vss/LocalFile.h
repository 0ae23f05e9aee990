// Files on the caller's disk: what Add and Checkin read and what Get and
// Checkout write. Paths are the caller's own; item names never reach here
// except as single, validated path components.
//
// Reading takes regular files of at most kMaxFileSize bytes. Writing goes to
// a temporary sibling that is renamed over the target on Commit, so a reader
// never sees half a file and a failed write leaves the old file in place.
#pragma once

#include <cstdint>
#include <string>

namespace tlvv::vss {

// What one stored version may hold (the store's cell limit lies just above).
constexpr int64_t kMaxFileSize = 999'000'000;

class CLocalFileReader {
public:
    // Throws kVssErrLocalFile (missing, unreadable, not a regular file) or
    // kVssErrFileTooLarge.
    explicit CLocalFileReader(const std::string& strPath);
    CLocalFileReader(const CLocalFileReader&) = delete;
    CLocalFileReader& operator=(const CLocalFileReader&) = delete;
    ~CLocalFileReader();

    const std::string& Path() const { return m_strPath; }
    int64_t Size() const { return m_nSize; }
    int64_t ModTime() const { return m_nModTime; }  // Unix seconds
    // Reads up to nSize bytes at nOffset; the count read (0 at the end).
    size_t ReadAt(void* pBuffer, size_t nSize, int64_t nOffset);
    // The whole file; kVssErrFileTooLarge beyond nMaxSize.
    std::string ReadAll(int64_t nMaxSize);
    // A NUL byte in the first 8000 bytes marks a binary file.
    bool LooksBinary();

private:
    std::string m_strPath;
    int m_nFd = -1;
    int64_t m_nSize = 0;
    int64_t m_nModTime = 0;
};

class CLocalFileWriter {
public:
    // Creates the temporary sibling; throws kVssErrLocalFile.
    explicit CLocalFileWriter(const std::string& strPath);
    CLocalFileWriter(const CLocalFileWriter&) = delete;
    CLocalFileWriter& operator=(const CLocalFileWriter&) = delete;
    ~CLocalFileWriter();  // removes the temporary file unless committed

    void Write(const void* pData, size_t nSize);
    void Write(const std::string& str) { Write(str.data(), str.size()); }
    // Flushes, sets the modification time (nModTime Unix seconds; 0 leaves
    // it at now) and renames over the target.
    void Commit(int64_t nModTime);

private:
    std::string m_strPath;
    std::string m_strTempPath;
    int m_nFd = -1;
};

// Writes a whole file through CLocalFileWriter.
void WriteLocalFile(const std::string& strPath, const std::string& strContent, int64_t nModTime = 0);

// Removes a file if it exists; true when it is gone.
bool RemoveLocalFile(const std::string& strPath);

}  // namespace tlvv::vss
