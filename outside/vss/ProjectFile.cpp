/*
 * Converts between child records and the 64-byte little-endian layout in ProjectFile.h. Encoding
 * fills a zeroed buffer field by field using the Put helpers. Decoding reads whole records only,
 * and it checks each physical name before it trusts any other field. The Put and Get helpers fix
 * the byte order whatever the host's order is.
 */
#include "outside/vss/ProjectFile.h"

#include <algorithm>
#include <cstring>

#include "outside/vss/PhysicalName.h"

namespace tlvv::vss {

namespace {

// Low byte first: 0x1234 is written as 0x34, 0x12.
void PutU16(char* p, uint16_t n) {
    p[0] = static_cast<char>(n & 0xFF);
    p[1] = static_cast<char>(n >> 8);
}

void PutU32(char* p, uint32_t n) {
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<char>((n >> (8 * i)) & 0xFF);
    }
}

uint16_t GetU16(const char* p) {
    return static_cast<uint16_t>(static_cast<unsigned char>(p[0]) | (static_cast<unsigned char>(p[1]) << 8));
}

// The loop starts at p[3] and shifts it up, so p[0] ends up as the lowest byte. For example, 01 00
// 00 00 reads as 1.
uint32_t GetU32(const char* p) {
    uint32_t n = 0;
    for (int i = 3; i >= 0; --i) {
        n = (n << 8) | static_cast<unsigned char>(p[i]);
    }
    return n;
}

}  // namespace

std::string EncodeProjectFile(const std::vector<SProjectRecord>& vecRecords) {
    // The buffer is zero-filled, so the gaps at bytes 4-9 and 62-63 and the name padding stay NUL.
    // An empty vector gives an empty string.
    std::string strData(vecRecords.size() * kProjectRecordSize, '\0');
    char* p = strData.data();
    for (const SProjectRecord& record : vecRecords) {
        // The project bit is taken from nType == 0 and is not a separate field. For example, a
        // deleted binary file gets 1|4 = 5.
        const uint16_t nFlags = static_cast<uint16_t>((record.bDeleted ? 1 : 0) |
                                                      (record.nType == 0 ? 2 : 0) | (record.bBinary ? 4 : 0));
        PutU16(p + 0, 1);
        PutU16(p + 2, nFlags);
        PutU32(p + 10, static_cast<uint32_t>(record.nType));
        // A name longer than 38 bytes is cut. A name of exactly 38 bytes or more has no
        // terminating NUL.
        std::memcpy(p + 14, record.strName.data(), std::min(record.strName.size(), kProjectRecordNameSize));
        PutU16(p + 52, static_cast<uint16_t>(record.nPinned));
        std::memcpy(p + 54, record.strPhysName.data(), std::min<size_t>(record.strPhysName.size(), 8));
        p += kProjectRecordSize;
    }
    return strData;
}

bool DecodeProjectFile(const std::string& strData, std::vector<SProjectRecord>& vecOut) {
    vecOut.clear();
    // Only whole records are read. For example, 130 bytes give two records and the last 2 bytes
    // are ignored. nAt never passes the size, so the subtraction cannot wrap.
    for (size_t nAt = 0; strData.size() - nAt >= kProjectRecordSize; nAt += kProjectRecordSize) {
        const char* p = strData.data() + nAt;
        SProjectRecord record;
        record.strPhysName.assign(p + 54, 8);
        // The name is checked before any other field. On failure, the records already pushed stay
        // in vecOut.
        if (!IsPhysicalName(record.strPhysName)) {
            return false;
        }
        // Flag bit 2 is not read back; whether the child is a project comes from the type at
        // offset 10.
        const uint16_t nFlags = GetU16(p + 2);
        record.bDeleted = (nFlags & 1) != 0;
        record.bBinary = (nFlags & 4) != 0;
        record.nType = static_cast<int32_t>(GetU32(p + 10));
        const char* pName = p + 14;
        // strnlen stops at 38, so a full-width name with no NUL is still bounded.
        record.strName.assign(pName, strnlen(pName, kProjectRecordNameSize));
        record.nPinned = static_cast<int16_t>(GetU16(p + 52));
        vecOut.push_back(std::move(record));
    }
    return true;
}

}  // namespace tlvv::vss
