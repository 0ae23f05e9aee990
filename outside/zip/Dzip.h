// dzip: compresses one input into a zip archive with exactly one entry.
//
// The archive is a standard zip archive: one deflated entry (method 8,
// version needed 20) under the caller's entry name, with the caller's
// modification time as a local MS-DOS time, the CRC-32 and both sizes in
// the local header and in the central directory (no data descriptor). When
// the entry or the archive could reach kZip64Threshold the entry carries
// zip64 extra fields (version needed 45) and the archive ends with the
// zip64 end record and its locator; the decision is made up front from the
// input size, since the output is streamed.
//
// dzip never throws and keeps no state between calls, so calls on different
// threads do not interfere. Return codes are EDzipCode; DzipText gives the
// user-readable text of each.
#pragma once

#include <cstdint>
#include <string>

#include "outside/zip/ZipCallback.h"

namespace tlvv {

enum EDzipCode : int {
    kDzipOk = 0,
    kDzipBusy = 1,
    kDzipUnexpectedEnd = 2,
    kDzipBadStructure = 3,
    kDzipNoMemory = 4,
    kDzipInternalError = 5,
    kDzipEntryTooBig = 6,
    kDzipBadComment = 7,
    kDzipInvalidZip = 8,
    kDzipCanceled = 9,
    kDzipTempFileFailure = 10,
    kDzipReadFailure = 11,
    kDzipNothingToDo = 12,
    kDzipMissingZip = 13,
    kDzipWriteFailure = 14,
    kDzipCreateFailure = 15,
    kDzipBadParameters = 16,
    kDzipIncomplete = 17,
    kDzipFileNotFound = 18,
    kDzipMediaError = 19,
    kDzipBadVolumeParameters = 20,
    kDzipMultiVolume = 21,
};

// 2 GiB: from here on sizes and offsets go into zip64 fields, because many
// readers take the classic 32-bit fields as signed.
constexpr uint64_t kZip64Threshold = 0x80000000ULL;

// Writes nCount archive bytes at nOffset. Offsets run sequentially from 0,
// except for one final rewrite of the entry's local header at offset 0 once
// the CRC and the compressed size are known; the target must allow that.
using DzipWriteCallback = std::function<ECallback(uint64_t nOffset, const void* pData, uint32_t nCount)>;

struct SDzipCommand {
    std::string strEntryName;                    // 1 to 65535 bytes, stored as given
    int64_t nModifiedTime = 0;                   // Unix time of the entry
    int nLevel = -1;                             // deflate level 1-9; -1 for the default (6)
    uint64_t nInputSize = 0;                     // exactly this many input bytes are read
    ZipReadCallback fnRead;                      // the input, read sequentially in pieces
    DzipWriteCallback fnWrite;                   // the archive
    uint64_t nZip64Threshold = kZip64Threshold;  // lowered only by tests
};

int dzip(const SDzipCommand& command) noexcept;

// "Error zipping file: ..." for failures, "File Zipped successfully" for 0,
// an empty text for a code outside the table.
const char* DzipText(int nCode) noexcept;

}  // namespace tlvv
