// File contents in the store: written and read in bounded chunks, so a large
// file never has to fit in memory, and shared between the entries that refer
// to them (a label, a branch) until the last one goes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "outside/vss/LineEndings.h"

namespace tlvv::vss {

class CSqliteDb;
class CLocalFileReader;
class CLocalFileWriter;

constexpr size_t kContentChunk = 1 << 20;

int64_t StoreContentFromFile(CSqliteDb& db, CLocalFileReader& reader);
int64_t StoreContent(CSqliteDb& db, std::string_view strData);
int64_t ContentSize(CSqliteDb& db, int64_t nContentId);
// Streams the contents to a file, converting line breaks as eol says.
void WriteContent(CSqliteDb& db, int64_t nContentId, EEol eol, CLocalFileWriter& writer);
// The whole contents; kVssErrFileTooLarge beyond nMaxSize.
std::string LoadContent(CSqliteDb& db, int64_t nContentId, int64_t nMaxSize, const std::string& strSubject);
bool ContentEqualsFile(CSqliteDb& db, int64_t nContentId, CLocalFileReader& reader);
// Deletes the contents when no history entry refers to them any more.
void DropContentIfUnused(CSqliteDb& db, int64_t nContentId);

}  // namespace tlvv::vss
