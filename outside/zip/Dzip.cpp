#include "outside/zip/Dzip.h"

#include <zlib.h>

#include <algorithm>
#include <new>
#include <vector>

#include "outside/zip/ZipRecords.h"

namespace tlvv {
namespace {

using namespace ziprecords;

constexpr uint32_t kChunk = 64 * 1024;
// Far beyond any file, and small enough that size arithmetic cannot wrap.
constexpr uint64_t kMaxInputSize = 1ULL << 60;

// Owns a raw-deflate stream.
class CDeflater {
public:
    CDeflater() = default;
    ~CDeflater() {
        if (m_bInitialised) {
            deflateEnd(&m_stream);
        }
    }
    CDeflater(const CDeflater&) = delete;
    CDeflater& operator=(const CDeflater&) = delete;

    int Init(int nLevel) {
        // Negative window bits: raw deflate, as the zip format stores it.
        const int nResult = deflateInit2(&m_stream, nLevel, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
        m_bInitialised = nResult == Z_OK;
        return nResult;
    }
    z_stream& Stream() { return m_stream; }

private:
    z_stream m_stream{};
    bool m_bInitialised = false;
};

// Hands archive bytes to the caller's write callback, keeping the offset.
class CArchiveSink {
public:
    explicit CArchiveSink(const DzipWriteCallback& fnWrite) : m_fnWrite(fnWrite) {}

    int Append(const void* pData, uint32_t nCount) {
        const int nResult = WriteAt(m_nOffset, pData, nCount);
        if (nResult == kDzipOk) {
            m_nOffset += nCount;
        }
        return nResult;
    }

    int WriteAt(uint64_t nOffset, const void* pData, uint32_t nCount) {
        if (nCount == 0) {
            return kDzipOk;
        }
        ECallback result;
        try {
            result = m_fnWrite(nOffset, pData, nCount);
        } catch (...) {
            result = ECallback::kFail;
        }
        switch (result) {
            case ECallback::kContinue:
                return kDzipOk;
            case ECallback::kCancel:
                return kDzipCanceled;
            default:
                return kDzipWriteFailure;
        }
    }

    uint64_t Offset() const { return m_nOffset; }

private:
    const DzipWriteCallback& m_fnWrite;
    uint64_t m_nOffset = 0;
};

// Exactly nCount input bytes at nOffset, or the code that stops the run.
int ReadInput(const SDzipCommand& command, uint64_t nOffset, uint8_t* pBuffer, uint32_t nCount) {
    uint32_t nRead = 0;
    ECallback result;
    try {
        result = command.fnRead(nOffset, pBuffer, nCount, nRead);
    } catch (...) {
        result = ECallback::kFail;
    }
    if (result == ECallback::kCancel) {
        return kDzipCanceled;
    }
    // The size was promised up front: an input that ends early (or claims to
    // have delivered more than was asked for) is a read failure.
    if (result != ECallback::kContinue || nRead != nCount) {
        return kDzipReadFailure;
    }
    return kDzipOk;
}

bool ValidCommand(const SDzipCommand& command) {
    return command.fnRead && command.fnWrite && !command.strEntryName.empty() &&
           command.strEntryName.size() <= kMax16 && command.nLevel >= -1 && command.nLevel <= 9;
}

// Deflates the whole input into the sink; fills in the CRC and sizes.
int Compress(const SDzipCommand& command, CDeflater& deflater, CArchiveSink& sink, SEntryRecord& entry) {
    std::vector<uint8_t> vecIn(kChunk);
    std::vector<uint8_t> vecOut(kChunk);
    z_stream& stream = deflater.Stream();
    uLong nCrc = crc32(0, nullptr, 0);
    uint64_t nDone = 0;
    int nFlush = Z_NO_FLUSH;
    do {
        const auto nWant = static_cast<uint32_t>(std::min<uint64_t>(kChunk, command.nInputSize - nDone));
        if (nWant > 0) {
            if (const int nResult = ReadInput(command, nDone, vecIn.data(), nWant); nResult != kDzipOk) {
                return nResult;
            }
            nCrc = crc32(nCrc, vecIn.data(), nWant);
            nDone += nWant;
        }
        nFlush = nDone == command.nInputSize ? Z_FINISH : Z_NO_FLUSH;
        stream.next_in = vecIn.data();
        stream.avail_in = nWant;
        do {
            stream.next_out = vecOut.data();
            stream.avail_out = kChunk;
            if (deflate(&stream, nFlush) == Z_STREAM_ERROR) {
                return kDzipInternalError;
            }
            if (const int nResult = sink.Append(vecOut.data(), kChunk - stream.avail_out);
                nResult != kDzipOk) {
                return nResult;
            }
        } while (stream.avail_out == 0);
    } while (nFlush != Z_FINISH);

    entry.nCrc = static_cast<uint32_t>(nCrc);
    entry.nUncompressedSize = command.nInputSize;
    entry.nCompressedSize = stream.total_out;
    return kDzipOk;
}

int Run(const SDzipCommand& command) {
    if (!ValidCommand(command)) {
        return kDzipBadParameters;
    }
    if (command.nInputSize > kMaxInputSize) {
        return kDzipEntryTooBig;
    }
    CDeflater deflater;
    if (const int nResult = deflater.Init(command.nLevel); nResult != Z_OK) {
        return nResult == Z_MEM_ERROR ? kDzipNoMemory : kDzipBadParameters;
    }

    SEntryRecord entry;
    entry.strName = command.strEntryName;
    ToDosDateTime(command.nModifiedTime, entry.nDosDate, entry.nDosTime);
    // The local header goes out before the compressed size is known, so
    // whether it needs zip64 fields is decided from the worst case: every
    // record of the archive plus deflate's bound for this input.
    const uint64_t nRecordsBound =
        2 * (kCentralHeaderSize + 32 + entry.strName.size()) + kZip64EndSize + kZip64LocatorSize + kEndSize;
    const uint64_t nArchiveBound = deflateBound(&deflater.Stream(), command.nInputSize) + nRecordsBound;
    entry.bZip64 = command.nInputSize >= command.nZip64Threshold || nArchiveBound >= command.nZip64Threshold;

    CArchiveSink sink(command.fnWrite);
    const std::vector<uint8_t> vecHeader = BuildLocalHeader(entry);
    if (const int nResult = sink.Append(vecHeader.data(), static_cast<uint32_t>(vecHeader.size()));
        nResult != kDzipOk) {
        return nResult;
    }
    if (const int nResult = Compress(command, deflater, sink, entry); nResult != kDzipOk) {
        return nResult;
    }
    if (!entry.bZip64 && (entry.nCompressedSize > kMax32 || sink.Offset() > kMax32)) {
        return kDzipInternalError;  // the bound above rules this out
    }

    const std::vector<uint8_t> vecCentral = BuildCentralDirectoryAndEnd(entry, sink.Offset());
    if (const int nResult = sink.Append(vecCentral.data(), static_cast<uint32_t>(vecCentral.size()));
        nResult != kDzipOk) {
        return nResult;
    }
    const std::vector<uint8_t> vecFinalHeader = BuildLocalHeader(entry);
    if (vecFinalHeader.size() != vecHeader.size()) {
        return kDzipInternalError;
    }
    return sink.WriteAt(0, vecFinalHeader.data(), static_cast<uint32_t>(vecFinalHeader.size()));
}

}  // namespace

int dzip(const SDzipCommand& command) noexcept {
    try {
        return Run(command);
    } catch (const std::bad_alloc&) {
        return kDzipNoMemory;
    } catch (...) {
        return kDzipInternalError;
    }
}

}  // namespace tlvv
