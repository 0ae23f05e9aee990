/*
 * Zips one file into a single-entry archive and extracts it again by running the dzip and dunzip
 * routines in callback mode over CTLVFile handles. Each public function opens its input and fills
 * a command with sizes. It also gives the command read and write lambdas that capture the local
 * files and the cancel poll by reference. It then runs the routine synchronously, so those
 * captures stay valid for every callback. On any code other than ok, including a failing close of
 * the output, the output is dropped and removed, and CTLVException is thrown with the routine's
 * text.
 */
#include "common/ZipFile.h"

#include "common/TLVException.h"
#include "common/TLVFile.h"
#include "outside/zip/Dunzip.h"
#include "outside/zip/Dzip.h"

namespace tlvv {
namespace {

// Windows file time of 1970-01-01 00:00 UTC, in 100-ns intervals.
constexpr uint64_t kUnixEpochFileTime = 116444736000000000ULL;
constexpr uint64_t kFileTimeTicksPerSecond = 10000000ULL;

// An empty poll means the operation is never canceled; a set poll is asked on every read and write
// callback, so each chunk of input or output checks it once.
bool Canceled(const ZipCancelPoll& fnCancel) {
    return fnCancel && fnCancel();
}

// The entry is named after the source file, without its folders.
std::string EntryName(const std::string& strSource) {
    // Only '/' separates folders, so "dir/report.txt" gives "report.txt"; a path without one is
    // used whole, and a path ending in '/' gives an empty name.
    const size_t nSlash = strSource.find_last_of('/');
    return nSlash == std::string::npos ? strSource : strSource.substr(nSlash + 1);
}

int64_t ModifiedUnixTime(const std::string& strPath) {
    try {
        const uint64_t nFileTime = CTLVFile::GetTimes(strPath).nLastWrite;
        // Times before 1970 give 0, as does a failed lookup. Example: a last write of
        // kUnixEpochFileTime + 600000000 ticks is 60 seconds after the epoch and returns 60; the
        // division drops fractions of a second.
        if (nFileTime >= kUnixEpochFileTime) {
            return static_cast<int64_t>((nFileTime - kUnixEpochFileTime) / kFileTimeTicksPerSecond);
        }
    } catch (const CTLVException&) {
        // The time is a nicety; the archive is still right without it.
    }
    return 0;
}

// Both directions share this. The cancel poll is asked before the file is touched, and the file
// seeks only when the routine asks for an offset other than the current position. The loop keeps
// reading until nCount bytes arrive or a read returns zero, so nRead below nCount means end of
// file. Any file-layer exception becomes kFail.
ECallback ReadAt(CTLVFile& file, const ZipCancelPoll& fnCancel, uint64_t nOffset, void* pBuffer,
                 uint32_t nCount, uint32_t& nRead) {
    if (Canceled(fnCancel)) {
        return ECallback::kCancel;
    }
    try {
        if (file.GetPosition() != nOffset) {
            file.Seek(static_cast<int64_t>(nOffset), CTLVFile::begin);
        }
        nRead = 0;
        while (nRead < nCount) {
            const uint32_t nGot = file.Read(static_cast<char*>(pBuffer) + nRead, nCount - nRead);
            if (nGot == 0) {
                break;
            }
            nRead += nGot;
        }
        return ECallback::kContinue;
    } catch (const CTLVException&) {
        return ECallback::kFail;
    }
}

// Closes a file that was written; a failing close (a write the system could
// not complete) fails the operation.
bool CloseWritten(CTLVFile& file) {
    try {
        file.Close();
        return true;
    } catch (const CTLVException&) {
        return false;
    }
}

// Reached only on failure; a file that cannot be removed is ignored, so the exception thrown
// afterwards is the zip routine's and not the file layer's.
void RemovePartial(CTLVFile& file, const std::string& strPath) noexcept {
    file.Abort();
    try {
        CTLVFile::Remove(strPath);
    } catch (const CTLVException&) {
        // Nothing more can be done about a file that cannot be removed.
    }
}

}  // namespace

void ZipFile(const std::string& strSource, const std::string& strArchive, const ZipCancelPoll& fnCancel) {
    CTLVFile source;
    source.Open(strSource, CTLVFile::modeRead | CTLVFile::shareDenyWrite);
    SDzipCommand command;
    command.strEntryName = EntryName(strSource);
    command.nModifiedTime = ModifiedUnixTime(strSource);
    command.nInputSize = source.GetLength();

    CTLVFile archive;
    // The archive is opened after the source, so a missing source fails before any archive exists;
    // a name already taken makes Open throw before RemovePartial can be reached, leaving that file
    // as it is.
    archive.Open(strArchive, CTLVFile::modeCreateNew | CTLVFile::modeWrite | CTLVFile::shareDenyWrite);
    command.fnRead = [&](uint64_t nOffset, void* pBuffer, uint32_t nCount, uint32_t& nRead) {
        return ReadAt(source, fnCancel, nOffset, pBuffer, nCount, nRead);
    };
    // Writes carry an offset because the archive is not written strictly in order: the local
    // header is rewritten in place once the CRC and sizes are known.
    command.fnWrite = [&](uint64_t nOffset, const void* pData, uint32_t nCount) {
        if (Canceled(fnCancel)) {
            return ECallback::kCancel;
        }
        try {
            if (archive.GetPosition() != nOffset) {
                archive.Seek(static_cast<int64_t>(nOffset), CTLVFile::begin);
            }
            archive.Write(pData, nCount);
            return ECallback::kContinue;
        } catch (const CTLVException&) {
            return ECallback::kFail;
        }
    };

    int nCode = dzip(command);
    // The archive is closed only after a clean run; a failing close turns success into
    // kDzipWriteFailure, so the incomplete archive is removed like any other failure.
    if (nCode == kDzipOk && !CloseWritten(archive)) {
        nCode = kDzipWriteFailure;
    }
    if (nCode != kDzipOk) {
        RemovePartial(archive, strArchive);
        throw CTLVException(DzipText(nCode), FT_ZIP_FAILED);
    }
}

void UnzipFile(const std::string& strArchive, const std::string& strTarget, const ZipCancelPoll& fnCancel,
               uint64_t nMaxOutput) {
    CTLVFile archive;
    archive.Open(strArchive, CTLVFile::modeRead | CTLVFile::shareDenyWrite);
    SDunzipCommand command;
    command.nArchiveSize = archive.GetLength();
    command.nMaxOutput = nMaxOutput;

    CTLVFile target;
    // The write callback below takes no offset, so the entry is written sequentially from the
    // start of this new file.
    target.Open(strTarget, CTLVFile::modeCreateNew | CTLVFile::modeReadWrite | CTLVFile::shareDenyWrite);
    command.fnRead = [&](uint64_t nOffset, void* pBuffer, uint32_t nCount, uint32_t& nRead) {
        return ReadAt(archive, fnCancel, nOffset, pBuffer, nCount, nRead);
    };
    command.fnWrite = [&](const void* pData, uint32_t nCount) {
        if (Canceled(fnCancel)) {
            return ECallback::kCancel;
        }
        try {
            target.Write(pData, nCount);
            return ECallback::kContinue;
        } catch (const CTLVException&) {
            return ECallback::kFail;
        }
    };

    int nCode = dunzip(command);
    if (nCode == kDunzipOk && !CloseWritten(target)) {
        // A close that fails after a clean extraction is reported as kDunzipDiskFull, and the
        // target is then removed.
        nCode = kDunzipDiskFull;
    }
    if (nCode != kDunzipOk) {
        RemovePartial(target, strTarget);
        throw CTLVException(DunzipText(nCode), FT_UNZIP_FAILED);
    }
}

}  // namespace tlvv
