/*
 * Finds and checks the single entry of a zip archive read through the caller's callback.
 * CArchiveSource::Read checks every range against the archive size before it calls the callback,
 * and it turns each outcome into a dunzip code. ReadEndRecords finds the end record, follows a
 * zip64 locator when one is present, and fills SDirectory. nLimit is the offset of the record the
 * directory must end before. ReadCentralEntry then reads the one central header and applies zip64
 * values to fill SEntry. LocateData uses that entry to find where the compressed data starts, so
 * the three must run in this order.
 */
#include "outside/zip/ZipDirectory.h"

#include <algorithm>

#include "outside/zip/ZipRecords.h"

namespace tlvv::zipdirectory {

using namespace ziprecords;

namespace {

// An end record may be followed by a comment of at most this many bytes.
constexpr uint32_t kMaxComment = 0xFFFF;

// Subtracting instead of adding avoids overflow in nOffset + nSize. Offset 10 and size 5 fit a
// limit of 15; size 6 does not.
bool RangeWithin(uint64_t nOffset, uint64_t nSize, uint64_t nLimit) {
    return nOffset <= nLimit && nSize <= nLimit - nOffset;
}

// A file without an end record: cut short if it starts like an archive,
// otherwise not an archive at all.
int MissingEnd(CArchiveSource& source) {
    uint8_t signature[4];
    // Fewer than 4 bytes (for example an empty file) cannot be classified, so the file counts as
    // cut short.
    if (source.Size() < sizeof(signature) || source.Read(0, signature, sizeof(signature)) != kDunzipOk) {
        return kDunzipUnexpectedEnd;
    }
    CRecordReader reader(signature, sizeof(signature));
    return reader.U32() == kLocalHeaderSig ? kDunzipUnexpectedEnd : kDunzipBadStructure;
}

// Replaces the 32-bit fields that carry the zip64 marker with the values of
// the zip64 extra field, which holds exactly those, in this order.
bool ApplyZip64Extra(const uint8_t* pExtra, uint16_t nExtraSize, uint32_t nUncompressed32,
                     uint32_t nCompressed32, uint32_t nLocalOffset32, SEntry& entry) {
    // Walks the extra-field blocks, each a 16-bit id, a 16-bit size and its data.
    CRecordReader extras(pExtra, nExtraSize);
    while (extras.Remaining() >= 4) {
        const uint16_t nId = extras.U16();
        const uint16_t nSize = extras.U16();
        // A block that claims more bytes than the extra field holds makes the whole entry invalid.
        const uint8_t* pData = extras.Take(nSize);
        if (pData == nullptr) {
            return false;
        }
        if (nId != kZip64ExtraId) {
            continue;
        }
        CRecordReader fields(pData, nSize);
        // Only the fields whose 32-bit value is the marker are read from the block, in this fixed
        // order. A block holding only the compressed size therefore serves it as the first 8
        // bytes.
        if (nUncompressed32 == kMax32) {
            entry.nUncompressedSize = fields.U64();
        }
        if (nCompressed32 == kMax32) {
            entry.nCompressedSize = fields.U64();
        }
        if (nLocalOffset32 == kMax32) {
            entry.nLocalOffset = fields.U64();
        }
        return fields.Ok();
    }
    // With no zip64 block, the values stay exactly as read from the 32-bit fields.
    return true;
}

}  // namespace

int CArchiveSource::Read(uint64_t nOffset, void* pBuffer, uint32_t nCount) {
    // Any range past Size() is refused without calling the callback; this keeps truncated archives
    // from causing reads outside. The check is written so it cannot overflow.
    if (nOffset > Size() || nCount > Size() - nOffset) {
        return kDunzipUnexpectedEnd;
    }
    // A zero-byte read succeeds without calling the callback.
    if (nCount == 0) {
        return kDunzipOk;
    }
    uint32_t nRead = 0;
    ECallback result;
    try {
        result = m_command.fnRead(nOffset, pBuffer, nCount, nRead);
    } catch (...) {
        result = ECallback::kFail;
    }
    if (result == ECallback::kCancel) {
        return kDunzipCanceled;
    }
    // kFail, or an exception turned into kFail, becomes kDunzipOpenFailure.
    if (result != ECallback::kContinue) {
        return kDunzipOpenFailure;
    }
    // A short read means the data ends early.
    return nRead == nCount ? kDunzipOk : kDunzipUnexpectedEnd;
}

int CArchiveSource::Read(uint64_t nOffset, std::vector<uint8_t>& vecOut, uint32_t nCount) {
    // The vector is resized first, so on success it holds exactly nCount bytes.
    vecOut.resize(nCount);
    return Read(nOffset, vecOut.data(), nCount);
}

int ReadEndRecords(CArchiveSource& source, SDirectory& directory) {
    // The end record may be followed by a comment of up to 65535 bytes, so at most 22 + 65535
    // bytes from the end can contain it.
    const auto nTailSize = static_cast<uint32_t>(std::min<uint64_t>(source.Size(), kEndSize + kMaxComment));
    if (nTailSize < kEndSize) {
        return MissingEnd(source);
    }
    const uint64_t nTailOffset = source.Size() - nTailSize;
    std::vector<uint8_t> vecTail;
    if (const int nResult = source.Read(nTailOffset, vecTail, nTailSize); nResult != kDunzipOk) {
        return nResult;
    }
    // The post-decrement in the loop tests positions from nTailSize-22 down to 0, so the record
    // nearest the end wins. A 22-byte tail tests only position 0.
    uint32_t nEndPos = nTailSize - kEndSize + 1;
    bool bFound = false;
    while (!bFound && nEndPos-- > 0) {
        CRecordReader reader(vecTail.data() + nEndPos, nTailSize - nEndPos);
        const uint32_t nSig = reader.U32();
        // Skips to the comment length at offset 20 of the record.
        reader.Take(16);
        const uint16_t nCommentSize = reader.U16();
        // The comment length must exactly match the bytes left after the record. A stray signature
        // inside a comment therefore fails, and so does a comment length that runs past the file.
        bFound = nSig == kEndSig && nCommentSize == reader.Remaining();
    }
    if (!bFound) {
        return MissingEnd(source);
    }

    CRecordReader end(vecTail.data() + nEndPos + 4, kEndSize - 4);
    const uint16_t nDisk = end.U16();
    const uint16_t nDirectoryDisk = end.U16();
    const uint16_t nDiskEntries = end.U16();
    directory.nEntries = end.U16();
    directory.nSize = end.U32();
    directory.nOffset = end.U32();
    const uint64_t nEndOffset = nTailOffset + nEndPos;
    // Without zip64, the directory must end no later than the end record.
    directory.nLimit = nEndOffset;
    // One disk means both disk numbers are 0 and this disk's entry count equals the total.
    bool bOneDisk = nDisk == 0 && nDirectoryDisk == 0 && nDiskEntries == directory.nEntries;

    // A zip64 locator sits right before the end record when there is one.
    uint8_t locatorBytes[kZip64LocatorSize];
    if (nEndOffset >= kZip64LocatorSize) {
        const uint64_t nLocatorOffset = nEndOffset - kZip64LocatorSize;
        if (const int nResult = source.Read(nLocatorOffset, locatorBytes, kZip64LocatorSize);
            nResult != kDunzipOk) {
            return nResult;
        }
        CRecordReader locator(locatorBytes, sizeof(locatorBytes));
        if (locator.U32() == kZip64LocatorSig) {
            const uint32_t nZip64Disk = locator.U32();
            const uint64_t nZip64EndOffset = locator.U64();
            const uint32_t nDisks = locator.U32();
            // The zip64 end record must lie wholly before the locator.
            if (nZip64Disk != 0 || nDisks > 1 ||
                !RangeWithin(nZip64EndOffset, kZip64EndSize, nLocatorOffset)) {
                return kDunzipBadStructure;
            }
            uint8_t zip64Bytes[kZip64EndSize];
            if (const int nResult = source.Read(nZip64EndOffset, zip64Bytes, kZip64EndSize);
                nResult != kDunzipOk) {
                return nResult;
            }
            CRecordReader zip64(zip64Bytes, sizeof(zip64Bytes));
            if (zip64.U32() != kZip64EndSig) {
                return kDunzipBadStructure;
            }
            zip64.Take(8 + 2 + 2);  // record size, versions
            const uint32_t nDisk64 = zip64.U32();
            const uint32_t nDirectoryDisk64 = zip64.U32();
            const uint64_t nDiskEntries64 = zip64.U64();
            directory.nEntries = zip64.U64();
            directory.nSize = zip64.U64();
            directory.nOffset = zip64.U64();
            // With zip64, the zip64 end record becomes the bound and replaces the classic values.
            directory.nLimit = nZip64EndOffset;
            bOneDisk = nDisk64 == 0 && nDirectoryDisk64 == 0 && nDiskEntries64 == directory.nEntries;
        }
    }
    if (!bOneDisk || !RangeWithin(directory.nOffset, directory.nSize, directory.nLimit)) {
        return kDunzipBadStructure;
    }
    return kDunzipOk;
}

int ReadCentralEntry(CArchiveSource& source, const SDirectory& directory, SEntry& entry) {
    if (directory.nEntries == 0) {
        return kDunzipNoFiles;
    }
    // Only archives with exactly one entry are supported, and the directory must hold at least one
    // full header.
    if (directory.nEntries > 1 || directory.nSize < kCentralHeaderSize) {
        return kDunzipBadStructure;
    }
    uint8_t headerBytes[kCentralHeaderSize];
    if (const int nResult = source.Read(directory.nOffset, headerBytes, kCentralHeaderSize);
        nResult != kDunzipOk) {
        return nResult;
    }
    CRecordReader header(headerBytes, sizeof(headerBytes));
    if (header.U32() != kCentralHeaderSig) {
        return kDunzipBadStructure;
    }
    header.Take(2 + 2);  // versions
    entry.nFlags = header.U16();
    entry.nMethod = header.U16();
    header.Take(2 + 2);  // time, date
    entry.nCrc = header.U32();
    const uint32_t nCompressed32 = header.U32();
    const uint32_t nUncompressed32 = header.U32();
    const uint16_t nNameSize = header.U16();
    const uint16_t nExtraSize = header.U16();
    const uint16_t nCommentSize = header.U16();
    header.Take(2 + 2 + 4);  // disk, internal and external attributes
    const uint32_t nLocalOffset32 = header.U32();
    // The sum is done in 64 bits so the three 16-bit lengths cannot wrap. The comment is counted
    // but never read.
    if (kCentralHeaderSize + uint64_t{nNameSize} + nExtraSize + nCommentSize > directory.nSize) {
        return kDunzipBadStructure;
    }
    std::vector<uint8_t> vecVariable;
    if (const int nResult = source.Read(directory.nOffset + kCentralHeaderSize, vecVariable,
                                        uint32_t{nNameSize} + nExtraSize);
        nResult != kDunzipOk) {
        return nResult;
    }
    // Starts from the 32-bit values; ApplyZip64Extra replaces those that carry the marker.
    entry.nCompressedSize = nCompressed32;
    entry.nUncompressedSize = nUncompressed32;
    entry.nLocalOffset = nLocalOffset32;
    if (!ApplyZip64Extra(vecVariable.data() + nNameSize, nExtraSize, nUncompressed32, nCompressed32,
                         nLocalOffset32, entry)) {
        return kDunzipBadStructure;
    }
    // A name ending in '/' marks a directory, which callers report as no files.
    entry.bDirectory = nNameSize > 0 && vecVariable[nNameSize - 1] == '/';
    return kDunzipOk;
}

int LocateData(CArchiveSource& source, const SDirectory& directory, const SEntry& entry,
               uint64_t& nDataOffset) {
    // The local header must lie wholly before the central directory.
    if (!RangeWithin(entry.nLocalOffset, kLocalHeaderSize, directory.nOffset)) {
        return kDunzipBadStructure;
    }
    uint8_t headerBytes[kLocalHeaderSize];
    if (const int nResult = source.Read(entry.nLocalOffset, headerBytes, kLocalHeaderSize);
        nResult != kDunzipOk) {
        return nResult;
    }
    CRecordReader header(headerBytes, sizeof(headerBytes));
    if (header.U32() != kLocalHeaderSig) {
        return kDunzipBadStructure;
    }
    // Skips to the name length at offset 26. The local copies of the CRC and sizes are not used;
    // the central values govern.
    header.Take(22);
    const uint16_t nNameSize = header.U16();
    const uint16_t nExtraSize = header.U16();
    // The lengths come from the local header, which may differ from the central one. Three 16-bit
    // values stay well within 64 bits.
    nDataOffset = entry.nLocalOffset + kLocalHeaderSize + nNameSize + nExtraSize;
    // The data (and any data descriptor after it) lies before the directory.
    if (!RangeWithin(nDataOffset, entry.nCompressedSize, directory.nOffset)) {
        return kDunzipBadStructure;
    }
    return kDunzipOk;
}

}  // namespace tlvv::zipdirectory
