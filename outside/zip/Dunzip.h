// dunzip: extracts the single entry of a zip archive.
//
// Accepts archives with exactly one file entry, stored (method 0) or
// deflated (method 8), with or without zip64 records, written with or
// without data descriptors: the entry's sizes, CRC and offset are taken from
// the central directory, located through the end record. Everything read is
// treated as hostile: every offset is bounds-checked against the archive,
// no size field decides an allocation, and extraction stops as soon as the
// output would pass the smaller of the declared size and the caller's
// nMaxOutput, so a small archive that claims or inflates to a huge output
// costs nothing. The CRC-32 of the output is verified at the end. The
// entry's name is never used: the caller decides where the bytes go.
//
// dunzip never throws and keeps no state between calls. Return codes are
// EDunzipCode; DunzipText gives the user-readable text of each.
#pragma once

#include <cstdint>

#include "outside/zip/ZipCallback.h"

namespace tlvv {

enum EDunzipCode : int {
    kDunzipOk = 0,
    kDunzipUnexpectedEnd = 2,  // archive or entry data cut short
    kDunzipBadStructure = 3,   // malformed records or data; more than one entry; output over the limit
    kDunzipNoMemory = 4,
    kDunzipMemoryFailure = 5,
    kDunzipFileNotFound = 9,
    kDunzipNoFiles = 11,  // no entry, or only a directory entry
    kDunzipSameDrive = 12,
    kDunzipIndexOutOfBounds = 25,
    kDunzipCreateFailure = 28,
    kDunzipOpenFailure = 29,  // the read callback failed
    kDunzipBadCrc = 39,
    kDunzipCanceled = 40,
    kDunzipEncrypted = 41,
    kDunzipUnknownMethod = 42,
    kDunzipBadDecryptCode = 44,
    kDunzipBusy = 45,
    kDunzipVolumeId = 46,
    kDunzipBadCommand = 47,  // a callback is missing
    kDunzipOperationCanceled = 48,
    kDunzipSkipped = 49,
    kDunzipDiskFull = 50,  // the write callback failed
};

// Takes the next nCount extracted bytes, in order.
using DunzipWriteCallback = std::function<ECallback(const void* pData, uint32_t nCount)>;

struct SDunzipCommand {
    uint64_t nArchiveSize = 0;    // bytes the read callback can serve
    ZipReadCallback fnRead;       // the archive, read at the offsets dunzip needs
    DunzipWriteCallback fnWrite;  // the extracted entry
    uint64_t nMaxOutput = 0;      // more output than this fails with kDunzipBadStructure
};

int dunzip(const SDunzipCommand& command) noexcept;

// "Error unzipping file: ..." for failures, "File unzipped successfully" for
// 0, an empty text for a code outside the table.
const char* DunzipText(int nCode) noexcept;

}  // namespace tlvv
