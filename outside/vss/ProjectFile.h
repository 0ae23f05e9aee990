// The project file of a project: one 64-byte record per child, in name
// order, nothing before or after, so that a reader can take the file as a
// plain sequence of records from its first byte.
//
// Record layout (integers little-endian):
//   0  uint16  record kind, always 1 (a child entry)
//   2  uint16  flags: 1 deleted, 2 project, 4 binary file
//   4  6 bytes zero
//  10  uint32  the child's type (0 project, 1 file)
//  14  38 bytes the child's name, cut and padded with NUL (for people reading dumps)
//  52  int16   pinned version, 0 when not pinned
//  54  8 bytes the child's physical name
//  62  2 bytes zero
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tlvv::vss {

constexpr size_t kProjectRecordSize = 64;
constexpr size_t kProjectRecordNameSize = 38;

struct SProjectRecord {
    std::string strPhysName;
    std::string strName;
    int32_t nType = 0;
    bool bDeleted = false;
    bool bBinary = false;
    int16_t nPinned = 0;
};

std::string EncodeProjectFile(const std::vector<SProjectRecord>& vecRecords);

// Reads records while 64 bytes remain; false (with the records read so far)
// when a record's physical name is not eight letters A-Z. Never reads past
// the text.
bool DecodeProjectFile(const std::string& strData, std::vector<SProjectRecord>& vecOut);

}  // namespace tlvv::vss
