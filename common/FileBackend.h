// The seam under CTLVFile: what holds a file's bytes. CTLVFile checks its
// arguments and hands every open and every path operation to the current
// backend. The disk backend (the operating system's files) is the default; a
// layer that keeps working files in memory implements CFileBackend in its own
// folder and installs itself at start-up, so this folder never depends on it.
// Such a layer hands whatever it does not hold to DiskFileBackend().
//
// Failures: every operation throws CTLVException in the file layer's form,
// built by ThrowFileLayerError / ThrowFileLayerSystemError below, so callers
// see the same codes and texts whichever backend served them.
//
// Threads: a backend's operations are called from every thread that uses
// files at once and must be safe to run concurrently (the disk backend keeps
// no state). A COpenFile is used by one thread at a time, like the CTLVFile
// that owns it.
//
// Installing: InstallFileBackend is for start-up, before any other thread
// uses files, and for tests while no other thread does. The switch itself is
// atomic, but it is not a hand-over: a CTLVFile opened before it keeps the
// COpenFile it got and closes it there, so a backend must outlive every file
// it opened and every call that may still be running on it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/TLVFile.h"
#include "platform/FileSystem.h"

namespace tlvv {

// What an open asks for, decoded from CTLVFile's flags (always a valid
// combination: at least one of bRead and bWrite; bTruncate only with bCreate;
// bCreateNew only with bCreate and never with bTruncate). A share mode was
// given or defaulted to exclusive.
struct SFileOpenRequest {
    bool bRead = false;
    bool bWrite = false;
    bool bDenyRead = false;
    bool bDenyWrite = false;
    bool bCreate = false;
    bool bTruncate = false;
    // The name must not exist yet (a symbolic link counts, and is never
    // followed): 115 otherwise, leaving it alone. The file is the owner's
    // alone, as far as the backend can tell owners apart.
    bool bCreateNew = false;
};

// One open file. CTLVFile has already refused calls on a closed file and
// skips reads and writes of zero bytes. The destructor releases the file
// without reporting anything.
class COpenFile {
public:
    virtual ~COpenFile() = default;
    // Up to nCount bytes; fewer only at the end of the file.
    virtual uint32_t Read(void* pBuffer, uint32_t nCount) = 0;
    // All nCount bytes, or throws (a full store is code 112).
    virtual void Write(const void* pBuffer, uint32_t nCount) = 0;
    // Returns the new position; a position before the start throws.
    virtual uint64_t Seek(int64_t nOffset, CTLVFile::ESeekOrigin origin) = 0;
    virtual uint64_t GetPosition() const = 0;
    virtual uint64_t GetLength() const = 0;
    // Cuts or extends (with zeros); the position moves to the new length.
    virtual void SetLength(uint64_t nLength) = 0;
    virtual void Flush() = 0;
    // Releases the file whatever happens, then throws when closing failed.
    // Called at most once; the object is destroyed right after.
    virtual void Close() = 0;
};

// Where files live. Each path operation is the one of CTLVFile with the same
// name; see TLVFile.h for what it means.
class CFileBackend {
public:
    virtual ~CFileBackend() = default;
    // Never null; a conflict with the share modes of other opens throws 110,
    // and a refused open leaves the file as it was.
    virtual std::unique_ptr<COpenFile> Open(const std::string& strPath,
                                            const SFileOpenRequest& request) = 0;
    virtual void Remove(const std::string& strPath) = 0;
    virtual void Move(const std::string& strFrom, const std::string& strTo) = 0;
    virtual void Release(const std::string& strPath) = 0;
    virtual void FlushPath(const std::string& strPath) = 0;
    virtual uint32_t GetAttributes(const std::string& strPath) = 0;
    virtual void SetAttributes(const std::string& strPath, uint32_t nAttributes) = 0;
    virtual platform::SFileTimes GetTimes(const std::string& strPath) = 0;
    virtual void SetTimes(const std::string& strPath, const platform::SFileTimes& times) = 0;
};

// The backend over the operating system's files; lives as long as the process.
CFileBackend& DiskFileBackend();

// The backend that CTLVFile uses now: the installed one, else the disk backend.
CFileBackend& CurrentFileBackend();

// Makes pBackend the backend of every later CTLVFile call (nullptr: the disk
// backend again) and returns what was installed before (nullptr for the disk
// backend), so that a caller can put it back. See "Installing" above.
CFileBackend* InstallFileBackend(CFileBackend* pBackend);

// The file layer's failure: the own code's variant-B text, " File: " and the path.
[[noreturn]] void ThrowFileLayerError(int32_t nOwnCode, const std::string& strPath);
// The same for a system error number, read through OwnCodeForSystemError.
[[noreturn]] void ThrowFileLayerSystemError(int nSystemError, const std::string& strPath);

}  // namespace tlvv
