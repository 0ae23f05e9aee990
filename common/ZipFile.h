// ZipFile / UnzipFile: a file to a single-entry zip archive and back.
//
// Both work through CTLVFile, so they see files exactly as the rest of the
// server does, and run the zip routines in callback mode. The cancel poll
// is asked before every piece of input or output; once it answers true the
// routine stops and fails with the "canceled" text. On any failure the
// half-written archive or target is removed and CTLVException is thrown:
// code FT_ZIP_FAILED / FT_UNZIP_FAILED with the zip routine's text, or the
// file layer's own code and text when a file cannot be opened.
//
// Reentrant: calls on different threads share nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace tlvv {

// Result codes that a failed zip or unzip carries in its CTLVException.
constexpr int32_t FT_ZIP_FAILED = 401;
constexpr int32_t FT_UNZIP_FAILED = 402;

// Answers true when the operation should stop (the server is stopping).
using ZipCancelPoll = std::function<bool()>;

// Both outputs are temporary files that may hold secrets (a zipped login
// body, say), so each is created new (CTLVFile::modeCreateNew): for the owner
// alone, never through a symbolic link. An output name that exists already
// fails with kFileErrorFileExists and is left as it is; the caller picks
// another name.

// Writes an archive holding the source under its file name, with its
// last-write time. The source is opened read-only denying writers; the
// archive is created new, denying writers.
void ZipFile(const std::string& strSource, const std::string& strArchive, const ZipCancelPoll& fnCancel = {});

// Extracts the archive's single entry into the target (created new). An
// entry that would be longer than nMaxOutput bytes fails with "ZIP file
// structure invalid" after writing at most nMaxOutput bytes, which are then
// removed with the target.
void UnzipFile(const std::string& strArchive, const std::string& strTarget, const ZipCancelPoll& fnCancel,
               uint64_t nMaxOutput);

}  // namespace tlvv
