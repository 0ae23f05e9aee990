// Helpers shared by the zip tests: in-memory runs of dzip / dunzip, test
// data, little-endian field access into archives, a scratch directory and
// running outside tools.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "outside/zip/Dunzip.h"
#include "outside/zip/Dzip.h"
#include "testsupport/ScratchDirectory.h"

namespace tlvv::ziptest {

struct SRun {
    int nCode = -1;
    std::string strOutput;      // the archive (dzip) or the extracted bytes (dunzip)
    bool bReadOutside = false;  // dunzip asked for bytes past the archive's end
};

// Answers whether the callback being made should cancel; asked on every
// read and write.
using CancelHook = std::function<bool()>;

SRun ZipBytes(const std::string& strInput, uint64_t nZip64Threshold = kZip64Threshold,
              const CancelHook& fnCancel = {});
SRun UnzipBytes(const std::string& strArchive, uint64_t nMaxOutput = UINT64_MAX,
                const CancelHook& fnCancel = {});

// A hook that cancels from the nth call on (1-based).
CancelHook CancelFromCall(int nCall);

std::string TextBytes(size_t nSize);
std::string RandomBytes(size_t nSize, uint32_t nSeed = 1);

uint16_t Le16(const std::string& str, size_t nOffset);
uint32_t Le32(const std::string& str, size_t nOffset);
void PutLe16(std::string& str, size_t nOffset, uint16_t nValue);
void PutLe32(std::string& str, size_t nOffset, uint32_t nValue);
// Offset of the central directory, from a classic end record without comment.
size_t CentralOffset(const std::string& strArchive);

// The shared scratch directory (testsupport/ScratchDirectory.h) under the
// zip tests' name; File() names a file inside it.
class CScratchDir : public testsupport::CScratchDirectory {
public:
    CScratchDir() : CScratchDirectory("zip") {}
    std::string File(const std::string& strName) const { return PathOf(strName); }
};

std::string ReadWholeFile(const std::string& strPath);
void WriteWholeFile(const std::string& strPath, const std::string& strData);

bool HaveTool(const std::string& strName);
// Runs a shell command line; returns its exit status (-1 when it did not exit).
int RunShell(const std::string& strCommand);
// Single-quotes a word for the shell.
std::string ShellQuote(const std::string& str);

}  // namespace tlvv::ziptest
