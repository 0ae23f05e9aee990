// Finding the single entry of a zip archive: the end records, the central
// directory entry and the start of the entry's data.
//
// Every offset and size read from the archive is checked against the
// archive and against the records around it before it is used; failures are
// EDunzipCode values. Internal to tlvv_zip.
#pragma once

#include <cstdint>
#include <vector>

#include "outside/zip/Dunzip.h"

namespace tlvv::zipdirectory {

// Reads exact byte ranges of the archive through the caller's callback,
// refusing any range that does not lie inside the archive.
class CArchiveSource {
public:
    explicit CArchiveSource(const SDunzipCommand& command) : m_command(command) {}

    uint64_t Size() const { return m_command.nArchiveSize; }
    int Read(uint64_t nOffset, void* pBuffer, uint32_t nCount);
    int Read(uint64_t nOffset, std::vector<uint8_t>& vecOut, uint32_t nCount);

private:
    const SDunzipCommand& m_command;
};

// Where the central directory lies, from the end records.
struct SDirectory {
    uint64_t nEntries = 0;
    uint64_t nOffset = 0;
    uint64_t nSize = 0;
    uint64_t nLimit = 0;  // the first byte after the room the directory may occupy
};

// What the central directory says about the entry.
struct SEntry {
    uint16_t nFlags = 0;
    uint16_t nMethod = 0;
    uint32_t nCrc = 0;
    uint64_t nCompressedSize = 0;
    uint64_t nUncompressedSize = 0;
    uint64_t nLocalOffset = 0;
    bool bDirectory = false;
};

// Locates the central directory through the end record (the last one whose
// comment reaches exactly to the end of the archive) and, when present, the
// zip64 end record before it.
int ReadEndRecords(CArchiveSource& source, SDirectory& directory);

// Reads the directory's one entry, zip64 extra field applied.
int ReadCentralEntry(CArchiveSource& source, const SDirectory& directory, SEntry& entry);

// Checks the entry's local header and returns where its data starts.
int LocateData(CArchiveSource& source, const SDirectory& directory, const SEntry& entry,
               uint64_t& nDataOffset);

}  // namespace tlvv::zipdirectory
