#include "outside/zip/ZipRecords.h"

#include <ctime>

namespace tlvv::ziprecords {
namespace {

constexpr uint32_t kAttrArchive = 0x20;              // external attribute of a plain file
constexpr uint16_t kZip64LocalExtraSize = 4 + 16;    // header, two sizes
constexpr uint16_t kZip64CentralExtraSize = 4 + 24;  // header, two sizes, header offset

uint16_t VersionNeeded(const SEntryRecord& entry) {
    return entry.bZip64 ? kVersionZip64 : kVersionDeflate;
}

// The fields every header of the entry shares, from "version needed" to the
// name length.
void EntryFields(CRecordWriter& w, const SEntryRecord& entry) {
    w.U16(VersionNeeded(entry));
    w.U16(0);  // general purpose flags: sizes and CRC are in the headers
    w.U16(kMethodDeflated);
    w.U16(entry.nDosTime);
    w.U16(entry.nDosDate);
    w.U32(entry.nCrc);
    w.U32(entry.bZip64 ? kMax32 : static_cast<uint32_t>(entry.nCompressedSize));
    w.U32(entry.bZip64 ? kMax32 : static_cast<uint32_t>(entry.nUncompressedSize));
    w.U16(static_cast<uint16_t>(entry.strName.size()));
}

}  // namespace

std::vector<uint8_t> BuildLocalHeader(const SEntryRecord& entry) {
    CRecordWriter w;
    w.U32(kLocalHeaderSig);
    EntryFields(w, entry);
    w.U16(entry.bZip64 ? kZip64LocalExtraSize : 0);
    w.Bytes(entry.strName.data(), entry.strName.size());
    if (entry.bZip64) {
        w.U16(kZip64ExtraId);
        w.U16(kZip64LocalExtraSize - 4);
        w.U64(entry.nUncompressedSize);
        w.U64(entry.nCompressedSize);
    }
    return std::move(w.Data());
}

std::vector<uint8_t> BuildCentralDirectoryAndEnd(const SEntryRecord& entry, uint64_t nCentralOffset) {
    CRecordWriter w;
    w.U32(kCentralHeaderSig);
    w.U16(VersionNeeded(entry));  // made by: MS-DOS attributes, same version
    EntryFields(w, entry);
    w.U16(entry.bZip64 ? kZip64CentralExtraSize : 0);
    w.U16(0);  // comment length
    w.U16(0);  // disk number start
    w.U16(0);  // internal attributes
    w.U32(kAttrArchive);
    w.U32(entry.bZip64 ? kMax32 : 0);  // local header offset
    w.Bytes(entry.strName.data(), entry.strName.size());
    if (entry.bZip64) {
        w.U16(kZip64ExtraId);
        w.U16(kZip64CentralExtraSize - 4);
        w.U64(entry.nUncompressedSize);
        w.U64(entry.nCompressedSize);
        w.U64(0);
    }
    const uint64_t nCentralSize = w.Data().size();

    if (entry.bZip64) {
        const uint64_t nZip64EndOffset = nCentralOffset + nCentralSize;
        w.U32(kZip64EndSig);
        w.U64(kZip64EndSize - 12);  // size of the rest of the record
        w.U16(kVersionZip64);
        w.U16(kVersionZip64);
        w.U32(0);  // this disk
        w.U32(0);  // disk of the central directory
        w.U64(1);  // entries on this disk
        w.U64(1);  // entries in all
        w.U64(nCentralSize);
        w.U64(nCentralOffset);

        w.U32(kZip64LocatorSig);
        w.U32(0);  // disk of the zip64 end record
        w.U64(nZip64EndOffset);
        w.U32(1);  // disks in all
    }

    w.U32(kEndSig);
    w.U16(0);  // this disk
    w.U16(0);  // disk of the central directory
    w.U16(entry.bZip64 ? kMax16 : 1);
    w.U16(entry.bZip64 ? kMax16 : 1);
    w.U32(entry.bZip64 ? kMax32 : static_cast<uint32_t>(nCentralSize));
    w.U32(entry.bZip64 ? kMax32 : static_cast<uint32_t>(nCentralOffset));
    w.U16(0);  // comment length
    return std::move(w.Data());
}

void ToDosDateTime(int64_t nUnixTime, uint16_t& nDosDate, uint16_t& nDosTime) {
    const time_t t = static_cast<time_t>(nUnixTime);
    struct tm local {};
    if (localtime_r(&t, &local) == nullptr || local.tm_year < 80) {
        nDosDate = (0 << 9) | (1 << 5) | 1;  // 1980-01-01
        nDosTime = 0;
        return;
    }
    if (local.tm_year > 207) {
        nDosDate = static_cast<uint16_t>((127 << 9) | (12 << 5) | 31);
        nDosTime = static_cast<uint16_t>((23 << 11) | (59 << 5) | 29);
        return;
    }
    nDosDate = static_cast<uint16_t>(((local.tm_year - 80) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
    // Two-second resolution; a leap second reads as 58.
    const int nSeconds = local.tm_sec > 59 ? 59 : local.tm_sec;
    nDosTime = static_cast<uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (nSeconds / 2));
}

void CRecordWriter::U16(uint16_t n) {
    m_vecBytes.push_back(static_cast<uint8_t>(n));
    m_vecBytes.push_back(static_cast<uint8_t>(n >> 8));
}

void CRecordWriter::U32(uint32_t n) {
    U16(static_cast<uint16_t>(n));
    U16(static_cast<uint16_t>(n >> 16));
}

void CRecordWriter::U64(uint64_t n) {
    U32(static_cast<uint32_t>(n));
    U32(static_cast<uint32_t>(n >> 32));
}

void CRecordWriter::Bytes(const void* pData, size_t nCount) {
    const auto* p = static_cast<const uint8_t*>(pData);
    m_vecBytes.insert(m_vecBytes.end(), p, p + nCount);
}

uint64_t CRecordReader::Little(size_t nBytes) {
    const uint8_t* p = Take(nBytes);
    if (p == nullptr) {
        return 0;
    }
    uint64_t n = 0;
    for (size_t i = nBytes; i-- > 0;) {
        n = (n << 8) | p[i];
    }
    return n;
}

uint16_t CRecordReader::U16() {
    return static_cast<uint16_t>(Little(2));
}
uint32_t CRecordReader::U32() {
    return static_cast<uint32_t>(Little(4));
}
uint64_t CRecordReader::U64() {
    return Little(8);
}

const uint8_t* CRecordReader::Take(size_t nCount) {
    if (!m_bOk || nCount > m_nSize - m_nPos) {
        m_bOk = false;
        return nullptr;
    }
    const uint8_t* p = m_pData + m_nPos;
    m_nPos += nCount;
    return p;
}

}  // namespace tlvv::ziprecords
