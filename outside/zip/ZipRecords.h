// Little-endian record building and bounded record parsing for the zip
// archive layout, shared by dzip (writer) and dunzip (reader).
//
// CRecordReader never reads past its block: a read beyond the end yields 0
// and marks the reader failed, so a parser can read a whole record and check
// Ok() once. Internal to tlvv_zip.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tlvv::ziprecords {

constexpr uint32_t kLocalHeaderSig = 0x04034b50;
constexpr uint32_t kCentralHeaderSig = 0x02014b50;
constexpr uint32_t kEndSig = 0x06054b50;
constexpr uint32_t kZip64EndSig = 0x06064b50;
constexpr uint32_t kZip64LocatorSig = 0x07064b50;

constexpr uint32_t kLocalHeaderSize = 30;
constexpr uint32_t kCentralHeaderSize = 46;
constexpr uint32_t kEndSize = 22;
constexpr uint32_t kZip64EndSize = 56;
constexpr uint32_t kZip64LocatorSize = 20;

constexpr uint16_t kZip64ExtraId = 0x0001;
constexpr uint16_t kMethodStored = 0;
constexpr uint16_t kMethodDeflated = 8;
constexpr uint16_t kVersionDeflate = 20;
constexpr uint16_t kVersionZip64 = 45;

constexpr uint16_t kFlagEncrypted = 0x0001;
constexpr uint16_t kFlagStrongEncryption = 0x0040;

constexpr uint32_t kMax32 = 0xFFFFFFFF;
constexpr uint16_t kMax16 = 0xFFFF;

// What the writer needs to lay out the single entry of an archive.
struct SEntryRecord {
    std::string strName;
    uint16_t nDosTime = 0;
    uint16_t nDosDate = 0;
    uint32_t nCrc = 0;
    uint64_t nUncompressedSize = 0;
    uint64_t nCompressedSize = 0;
    bool bZip64 = false;
};

// Local header (with its zip64 extra field when bZip64). Its length does not
// depend on the sizes or the CRC, so it can be written first and rewritten
// in place once they are known.
std::vector<uint8_t> BuildLocalHeader(const SEntryRecord& entry);

// Central directory of the one entry (whose local header is at offset 0)
// followed by the end records; nCentralOffset is where it will be written.
// With bZip64 the zip64 end record and its locator come before the classic
// end record, whose fields then carry the "see zip64" markers.
std::vector<uint8_t> BuildCentralDirectoryAndEnd(const SEntryRecord& entry, uint64_t nCentralOffset);

// MS-DOS date and time of a Unix time, in local time; times before 1980
// clamp to 1980-01-01 00:00 and after 2107 to 2107-12-31 23:59:58.
void ToDosDateTime(int64_t nUnixTime, uint16_t& nDosDate, uint16_t& nDosTime);

class CRecordWriter {
public:
    void U16(uint16_t n);
    void U32(uint32_t n);
    void U64(uint64_t n);
    void Bytes(const void* pData, size_t nCount);
    std::vector<uint8_t>& Data() { return m_vecBytes; }

private:
    std::vector<uint8_t> m_vecBytes;
};

class CRecordReader {
public:
    CRecordReader(const uint8_t* pData, size_t nSize) : m_pData(pData), m_nSize(nSize) {}

    uint16_t U16();
    uint32_t U32();
    uint64_t U64();
    // Advances over nCount bytes and returns where they start (null when they
    // do not all lie inside the block).
    const uint8_t* Take(size_t nCount);
    bool Ok() const { return m_bOk; }
    size_t Position() const { return m_nPos; }
    size_t Remaining() const { return m_nSize - m_nPos; }

private:
    uint64_t Little(size_t nBytes);

    const uint8_t* m_pData;
    size_t m_nSize;
    size_t m_nPos = 0;
    bool m_bOk = true;
};

}  // namespace tlvv::ziprecords
