/*
 * Runs dzip and dunzip entirely in memory and collects the result code and output of each run in
 * an SRun. The callbacks read from and write into std::string buffers, and they ask the optional
 * cancel hook before every read and write. The rest supports the zip tests: reproducible test
 * data, reading and patching little-endian fields inside archive bytes, and running shell
 * commands, with each word quoted by ShellQuote.
 */
#include "outside/zip/ZipTestSupport.h"

#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

namespace tlvv::ziptest {

SRun ZipBytes(const std::string& strInput, uint64_t nZip64Threshold, const CancelHook& fnCancel) {
    SRun run;
    SDzipCommand command;
    command.strEntryName = "data.txt";
    command.nModifiedTime = 1600000000;
    command.nInputSize = strInput.size();
    command.nZip64Threshold = nZip64Threshold;
    // Hands back at most the bytes left after nOffset. For example, a 10-byte input read at offset
    // 8 with nCount 4 gives nRead 2.
    command.fnRead = [&](uint64_t nOffset, void* pBuffer, uint32_t nCount, uint32_t& nRead) {
        if (fnCancel && fnCancel()) {
            return ECallback::kCancel;
        }
        nRead = static_cast<uint32_t>(std::min<uint64_t>(nCount, strInput.size() - nOffset));
        std::memcpy(pBuffer, strInput.data() + nOffset, nRead);
        return ECallback::kContinue;
    };
    command.fnWrite = [&](uint64_t nOffset, const void* pData, uint32_t nCount) {
        if (fnCancel && fnCancel()) {
            return ECallback::kCancel;
        }
        // Grows the output to cover the written range, so dzip may write at any offset, including
        // rewriting the local header in place after the data. resize fills any gap with zero
        // bytes.
        if (run.strOutput.size() < nOffset + nCount) {
            run.strOutput.resize(nOffset + nCount);
        }
        std::memcpy(run.strOutput.data() + nOffset, pData, nCount);
        return ECallback::kContinue;
    };
    run.nCode = dzip(command);
    return run;
}

SRun UnzipBytes(const std::string& strArchive, uint64_t nMaxOutput, const CancelHook& fnCancel) {
    SRun run;
    SDunzipCommand command;
    command.nArchiveSize = strArchive.size();
    command.nMaxOutput = nMaxOutput;
    command.fnRead = [&](uint64_t nOffset, void* pBuffer, uint32_t nCount, uint32_t& nRead) {
        if (fnCancel && fnCancel()) {
            return ECallback::kCancel;
        }
        // The bounds check is two comparisons so that nOffset + nCount cannot overflow. Any range
        // outside the archive is recorded in bReadOutside, which a test can assert stays false,
        // and the read fails. In-range reads are always exact, so nRead equals nCount.
        if (nOffset > strArchive.size() || nCount > strArchive.size() - nOffset) {
            run.bReadOutside = true;
            return ECallback::kFail;
        }
        std::memcpy(pBuffer, strArchive.data() + nOffset, nCount);
        nRead = nCount;
        return ECallback::kContinue;
    };
    // dunzip's write callback has no offset, so the extracted bytes are appended in the order they
    // arrive.
    command.fnWrite = [&](const void* pData, uint32_t nCount) {
        if (fnCancel && fnCancel()) {
            return ECallback::kCancel;
        }
        run.strOutput.append(static_cast<const char*>(pData), nCount);
        return ECallback::kContinue;
    };
    run.nCode = dunzip(command);
    return run;
}

CancelHook CancelFromCall(int nCall) {
    // The count lives in the hook object, so a copy of the hook counts on its own. With nCall 3,
    // calls 1 and 2 go on and every call from the third on cancels; an nCall of 1 or less cancels
    // at once.
    return [nCall, nCalls = 0]() mutable { return ++nCalls >= nCall; };
}

std::string TextBytes(size_t nSize) {
    static const char kLine[] =
        "int CSession::Process(int nCommand) { return m_pHandler->Run(nCommand); }\r\n";
    std::string str;
    str.reserve(nSize);
    // Numbering the lines keeps any two of them from being identical. The result is cut to exactly
    // nSize, and a size of 0 never enters the loop.
    for (size_t nLine = 0; str.size() < nSize; ++nLine) {
        str += std::to_string(nLine);
        str += ": ";
        str += kLine;
    }
    str.resize(nSize);
    return str;
}

std::string RandomBytes(size_t nSize, uint32_t nSeed) {
    // The fixed seed gives the same bytes on every run. Each byte is the low 8 bits of one
    // generator output.
    std::mt19937 generator(nSeed);
    std::string str(nSize, '\0');
    for (char& c : str) {
        c = static_cast<char>(generator());
    }
    return str;
}

uint16_t Le16(const std::string& str, size_t nOffset) {
    // at() makes an offset past the end throw std::out_of_range instead of reading outside the
    // string.
    return static_cast<uint16_t>(static_cast<uint8_t>(str.at(nOffset)) |
                                 static_cast<uint8_t>(str.at(nOffset + 1)) << 8);
}

uint32_t Le32(const std::string& str, size_t nOffset) {
    return Le16(str, nOffset) | static_cast<uint32_t>(Le16(str, nOffset + 2)) << 16;
}

void PutLe16(std::string& str, size_t nOffset, uint16_t nValue) {
    str.at(nOffset) = static_cast<char>(nValue);
    str.at(nOffset + 1) = static_cast<char>(nValue >> 8);
}

void PutLe32(std::string& str, size_t nOffset, uint32_t nValue) {
    PutLe16(str, nOffset, static_cast<uint16_t>(nValue));
    PutLe16(str, nOffset + 2, static_cast<uint16_t>(nValue >> 16));
}

size_t CentralOffset(const std::string& strArchive) {
    // With no comment, the classic end record is the last 22 bytes, and its central directory
    // offset field sits 16 bytes into it. In a 100-byte archive this reads bytes 94 to 97.
    return Le32(strArchive, strArchive.size() - 22 + 16);
}

std::string ReadWholeFile(const std::string& strPath) {
    std::ifstream in(strPath, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void WriteWholeFile(const std::string& strPath, const std::string& strData) {
    std::ofstream out(strPath, std::ios::binary | std::ios::trunc);
    out.write(strData.data(), static_cast<std::streamsize>(strData.size()));
}

bool HaveTool(const std::string& strName) {
    // "command -v" succeeds only for a name the shell can find, so a tool that is not on PATH
    // counts as missing.
    return RunShell("command -v " + ShellQuote(strName) + " >/dev/null 2>&1") == 0;
}

int RunShell(const std::string& strCommand) {
    const int nStatus = std::system(strCommand.c_str());
    // std::system gives -1 when no shell could be run, and a command ended by a signal is not
    // WIFEXITED. Both cases come back as -1; otherwise the result is the command's exit code.
    return nStatus != -1 && WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
}

std::string ShellQuote(const std::string& str) {
    std::string strQuoted = "'";
    for (const char c : str) {
        // Each single quote becomes '\'' (close the quote, an escaped quote, reopen), so it's
        // turns into 'it'\''s'.
        strQuoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return strQuoted + "'";
}

}  // namespace tlvv::ziptest
