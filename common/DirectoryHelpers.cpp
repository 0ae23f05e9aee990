#include "common/DirectoryHelpers.h"

#include <sys/stat.h>

#include <cerrno>
#include <new>
#include <vector>

#include "common/ErrorText.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"

namespace tlvv {
namespace {

constexpr const char* kWhitespace = " \t\r\n\v\f";

std::string Trimmed(const std::string& strText) {
    const size_t nFirst = strText.find_first_not_of(kWhitespace);
    if (nFirst == std::string::npos) {
        return std::string();
    }
    const size_t nLast = strText.find_last_not_of(kWhitespace);
    return strText.substr(nFirst, nLast - nFirst + 1);
}

enum class EEntryKind { Gone, Link, Directory, File };

// Looked at without following links: a symbolic link is deleted as a link,
// so a tree walk never reaches (or changes the attributes of) anything
// outside the tree it was given.
EEntryKind KindOf(const std::string& strPath) {
    struct stat st {};
    if (::lstat(strPath.c_str(), &st) != 0) {
        return EEntryKind::Gone;
    }
    if (S_ISLNK(st.st_mode)) {
        return EEntryKind::Link;
    }
    return S_ISDIR(st.st_mode) ? EEntryKind::Directory : EEntryKind::File;
}

}  // namespace

void CreateDirectoryPath(const std::string& strPath) {
    std::string strFull = Trimmed(strPath);
    if (strFull.empty() || strFull.back() != '/') {
        strFull += '/';
    }
    // Every '/' ends one level; the empty prefix before a leading '/' is the
    // root, which always exists.
    for (size_t nSlash = strFull.find('/'); nSlash != std::string::npos;
         nSlash = strFull.find('/', nSlash + 1)) {
        if (nSlash == 0) {
            continue;
        }
        const std::string strPrefix = strFull.substr(0, nSlash);
        if (platform::PathExists(strPrefix)) {
            continue;
        }
        if (!platform::CreateDirectory(strPrefix)) {
            const int nError = errno;
            // Another thread or process may have created it in the meantime.
            if (nError == EEXIST && platform::IsDirectory(strPrefix)) {
                continue;
            }
            ThrowSystemError(nError, strPrefix, ETextVariant::A);
        }
    }
}

void ClearReadOnly(const std::string& strFileName) {
    const uint32_t nAttributes = platform::GetFileAttributes(strFileName);
    if (nAttributes == platform::kInvalidAttributes) {
        return;
    }
    // Only the read-only bit maps onto this file system; when it is clear,
    // writing the attributes back would change nothing (and can fail on a
    // file owned by someone else, which would then block its deletion).
    if ((nAttributes & platform::kAttrReadOnly) == 0) {
        return;
    }
    if (!platform::SetFileAttributes(strFileName, platform::kAttrNormal)) {
        ThrowFileError(kFileErrorAccessDenied, strFileName, ETextVariant::A);
    }
}

void DeleteFileForced(const std::string& strFileName) noexcept {
    try {
        ClearReadOnly(strFileName);
    } catch (const CTLVException&) {
        // The delete below may still succeed; its result is not reported.
    } catch (const std::bad_alloc&) {
    }
    platform::DeleteFile(strFileName);
}

void DeleteDirectoryTree(const std::string& strDirectory) noexcept {
    if (strDirectory.empty()) {
        return;
    }
    try {
        std::vector<platform::SDirectoryEntry> entries;
        // A directory that cannot be listed (it may have vanished) still gets
        // its removal attempted below.
        if (platform::ListDirectory(strDirectory, entries)) {
            for (const platform::SDirectoryEntry& entry : entries) {
                const std::string strChild = platform::JoinPath(strDirectory, entry.strName);
                switch (KindOf(strChild)) {
                    case EEntryKind::Gone:
                        break;
                    case EEntryKind::Link:
                        platform::DeleteFile(strChild);
                        break;
                    case EEntryKind::Directory:
                        DeleteDirectoryTree(strChild);
                        break;
                    case EEntryKind::File:
                        DeleteFileForced(strChild);
                        break;
                }
            }
        }
    } catch (const std::bad_alloc&) {
    }
    platform::RemoveDirectory(strDirectory);
}

}  // namespace tlvv
