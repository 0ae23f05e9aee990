// File attributes, times and whole-file operations, shaped like the Windows
// calls the rest of the program was designed around.
//
// Attribute mapping: read-only = no write permission bit set; directory =
// a directory; a regular file with no other attribute reads as kAttrNormal.
// File times are Windows file times (100-ns intervals since 1601-01-01 UTC).
// All functions are thread-safe; failures set errno.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tlvv::platform {

constexpr uint32_t kAttrReadOnly = 0x01;
constexpr uint32_t kAttrHidden = 0x02;
constexpr uint32_t kAttrDirectory = 0x10;
constexpr uint32_t kAttrArchive = 0x20;
constexpr uint32_t kAttrNormal = 0x80;
constexpr uint32_t kInvalidAttributes = 0xFFFFFFFF;

// kInvalidAttributes when the path does not exist (errno set).
uint32_t GetFileAttributes(const std::string& strPath);
// Only the read-only bit has an effect: set, every write bit is cleared;
// clear, the owner's write bit is set.
bool SetFileAttributes(const std::string& strPath, uint32_t nAttributes);

bool PathExists(const std::string& strPath);
bool IsDirectory(const std::string& strPath);
bool IsRegularFile(const std::string& strPath);

struct SFileTimes {
    uint64_t nCreation = 0;  // birth time where the file system keeps one, else the change time
    uint64_t nLastAccess = 0;
    uint64_t nLastWrite = 0;
};
bool GetFileTimes(const std::string& strPath, SFileTimes& timesOut);
// A zero member leaves that time unchanged; the creation time cannot be set
// on Linux and is ignored.
bool SetFileTimes(const std::string& strPath, const SFileTimes& times);
// Last-write time, or 0 when the file cannot be read.
uint64_t GetLastWriteFileTime(const std::string& strPath);

// File size in bytes; false when the path is missing or not a regular file.
bool GetFileSize(const std::string& strPath, uint64_t& nSizeOut);

// One level; false (EEXIST) when anything of that name exists.
bool CreateDirectory(const std::string& strPath);
// An empty directory only.
bool RemoveDirectory(const std::string& strPath);
bool DeleteFile(const std::string& strPath);
// Replaces the destination; copies and deletes when the two lie on
// different file systems.
bool MoveFileReplace(const std::string& strFrom, const std::string& strTo);
// Copies contents (not permissions), replacing the destination.
bool CopyFile(const std::string& strFrom, const std::string& strTo);

struct SDirectoryEntry {
    std::string strName;
    bool bIsDirectory = false;
};
// Entries of a directory, without "." and "..". False when it cannot be read.
bool ListDirectory(const std::string& strPath, std::vector<SDirectoryEntry>& entriesOut);

// Absolute, normalised form of a path (no symlink resolution needed).
bool FullPathName(const std::string& strPath, std::string& strFullOut);

}  // namespace tlvv::platform
