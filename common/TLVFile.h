// CTLVFile: the server's own file class. Every file the server reads or
// writes goes through it, and it goes through the installed file backend
// (FileBackend.h: the disk by default), so that a memory layer can keep
// working files in memory behind the same interface.
//
// Opening follows the Windows model: an access mode (read, write, both), a
// share mode (what other openers may do while this one is open) and create
// flags. Share modes are enforced among all CTLVFile opens of the machine,
// in this process and in others (open-file-description locks on the file),
// so two writers that each deny writing exclude each other. Programs that
// do not use CTLVFile are not restricted by them.
//
// Every failure throws CTLVException with the own code that describes it
// (OwnCodeForSystemError) and the variant-B text followed by " File: " and
// the path. A CTLVFile is used by one thread at a time; it closes itself on
// destruction without throwing. Not copyable; movable.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/FileSystem.h"

namespace tlvv {

class COpenFile;  // FileBackend.h

class CTLVFile {
public:
    enum EOpenFlags : uint32_t {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        shareExclusive = 0x0010,  // deny read and write
        shareDenyWrite = 0x0020,
        shareDenyRead = 0x0030,
        shareDenyNone = 0x0040,
        modeNoTruncate = 0x1000,  // with modeCreate: open an existing file as it is
        modeCreate = 0x2000,      // create, truncating an existing file unless modeNoTruncate
        // Create a file that must not exist yet, for temporary files whose
        // names others can guess: exclusively, for the owner alone (0600),
        // never through a symbolic link. A name that exists, a link
        // included, fails with 115 and is left as it is.
        modeCreateNew = 0x4000,
    };
    enum ESeekOrigin { begin = 0, current = 1, end = 2 };

    CTLVFile();
    ~CTLVFile();
    CTLVFile(CTLVFile&&) noexcept;
    CTLVFile& operator=(CTLVFile&&) noexcept;
    CTLVFile(const CTLVFile&) = delete;
    CTLVFile& operator=(const CTLVFile&) = delete;

    // Throws on failure; a sharing conflict is code 110. Opening an open
    // object closes it first.
    void Open(const std::string& strPath, uint32_t nFlags);

    // Up to nCount bytes; fewer only at the end of the file (0 there).
    uint32_t Read(void* pBuffer, uint32_t nCount);
    // All nCount bytes, or throws (a full disk is code 112).
    void Write(const void* pBuffer, uint32_t nCount);
    // Returns the new position; a position before the start throws.
    uint64_t Seek(int64_t nOffset, ESeekOrigin origin);
    uint64_t SeekToEnd() { return Seek(0, end); }
    uint64_t GetPosition() const;
    uint64_t GetLength() const;
    // Cuts or extends the file (with zeros); the position moves to the new end.
    void SetLength(uint64_t nLength);
    // Writes what the system buffers to the device.
    void Flush();
    // Throws when closing reports an error; the object is closed either way.
    void Close();
    // Closes, swallowing every error.
    void Abort() noexcept;

    bool IsOpen() const;
    const std::string& GetFilePath() const { return m_strPath; }

    // Operations on a path. Remove deletes the file (and drops a memory
    // copy that a memory backend holds); Move replaces the destination
    // and copies across file systems; Release forgets a memory copy without
    // touching the disk; FlushPath writes a memory copy out to disk. For a
    // disk-only file Release and FlushPath have nothing to do.
    static void Remove(const std::string& strPath);
    static void Move(const std::string& strFrom, const std::string& strTo);
    static void Release(const std::string& strPath);
    static void FlushPath(const std::string& strPath);
    static uint32_t GetAttributes(const std::string& strPath);
    static void SetAttributes(const std::string& strPath, uint32_t nAttributes);
    static platform::SFileTimes GetTimes(const std::string& strPath);
    static void SetTimes(const std::string& strPath, const platform::SFileTimes& times);

private:
    std::unique_ptr<COpenFile> m_pFile;  // from the backend that opened it
    std::string m_strPath;
};

}  // namespace tlvv
