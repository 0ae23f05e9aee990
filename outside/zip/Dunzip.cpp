/*
 * Extracts the only entry of a zip archive through caller callbacks. Run checks that both
 * callbacks are present, reads the end records and the central entry, and refuses directory
 * entries, encrypted entries, other methods and entries whose declared sizes break the rules. It
 * then finds the entry's data and streams it through ExtractStored or ExtractDeflated into a
 * COutputSink. The sink caps output at the declared size and keeps a running CRC-32, and Run
 * compares both with the central entry at the end. dunzip wraps Run so that exceptions become
 * return codes.
 */
#include "outside/zip/Dunzip.h"

#include <zlib.h>

#include <algorithm>
#include <new>
#include <vector>

#include "outside/zip/ZipDirectory.h"
#include "outside/zip/ZipRecords.h"

namespace tlvv {
namespace {

using namespace ziprecords;
using namespace zipdirectory;

// Every read and write moves at most this many bytes, so buffer sizes are fixed and never depend
// on an archive's size fields.
constexpr uint32_t kChunk = 64 * 1024;

// Passes extracted bytes to the caller, never more than the limit.
class COutputSink {
public:
    COutputSink(const SDunzipCommand& command, uint64_t nLimit) : m_command(command), m_nLimit(nLimit) {}

    // Empty writes are dropped before the callback. m_nWritten never exceeds m_nLimit, so the
    // subtraction cannot wrap; with a limit of 100 and 90 bytes written, a chunk of 11 is refused.
    int Write(const uint8_t* pData, uint32_t nCount) {
        if (nCount == 0) {
            return kDunzipOk;
        }
        if (nCount > m_nLimit - m_nWritten) {
            return kDunzipBadStructure;
        }
        ECallback result;
        try {
            // A throwing callback counts as kFail, which is reported as kDunzipDiskFull, like any
            // result other than continue or cancel.
            result = m_command.fnWrite(pData, nCount);
        } catch (...) {
            result = ECallback::kFail;
        }
        if (result == ECallback::kCancel) {
            return kDunzipCanceled;
        }
        if (result != ECallback::kContinue) {
            return kDunzipDiskFull;
        }
        // The CRC covers only bytes the callback accepted.
        m_nCrc = crc32(m_nCrc, pData, nCount);
        m_nWritten += nCount;
        return kDunzipOk;
    }

    uint64_t Written() const { return m_nWritten; }
    uint32_t Crc() const { return static_cast<uint32_t>(m_nCrc); }

private:
    // Held by reference, so the sink must not outlive the command it was built from.
    const SDunzipCommand& m_command;
    uint64_t m_nLimit;
    uint64_t m_nWritten = 0;
    // Starts from crc32's initial value, so the CRC can be updated one chunk at a time.
    uLong m_nCrc = crc32(0, nullptr, 0);
};

// Owns a raw-inflate stream.
class CInflater {
public:
    CInflater() = default;
    // inflateEnd is called only when Init succeeded, so a failed Init leaves nothing to free.
    ~CInflater() {
        if (m_bInitialised) {
            inflateEnd(&m_stream);
        }
    }
    CInflater(const CInflater&) = delete;
    CInflater& operator=(const CInflater&) = delete;

    // -MAX_WBITS selects raw deflate with no zlib header or trailer, which is how zip stores the
    // data.
    int Init() {
        const int nResult = inflateInit2(&m_stream, -MAX_WBITS);
        m_bInitialised = nResult == Z_OK;
        return nResult;
    }
    z_stream& Stream() { return m_stream; }

private:
    z_stream m_stream{};
    bool m_bInitialised = false;
};

// Copies the data chunk by chunk; Run has already required the compressed size to equal the
// uncompressed size.
int ExtractStored(CArchiveSource& source, uint64_t nDataOffset, const SEntry& entry, COutputSink& sink) {
    std::vector<uint8_t> vecBuffer(kChunk);
    uint64_t nDone = 0;
    while (nDone < entry.nCompressedSize) {
        const auto nCount = static_cast<uint32_t>(std::min<uint64_t>(kChunk, entry.nCompressedSize - nDone));
        if (const int nResult = source.Read(nDataOffset + nDone, vecBuffer.data(), nCount);
            nResult != kDunzipOk) {
            return nResult;
        }
        if (const int nResult = sink.Write(vecBuffer.data(), nCount); nResult != kDunzipOk) {
            return nResult;
        }
        nDone += nCount;
    }
    return kDunzipOk;
}

int ExtractDeflated(CArchiveSource& source, uint64_t nDataOffset, const SEntry& entry, COutputSink& sink) {
    if (entry.nCompressedSize == 0) {
        return kDunzipOk;  // some writers store an empty entry with no deflate data at all
    }
    CInflater inflater;
    if (const int nResult = inflater.Init(); nResult != Z_OK) {
        return nResult == Z_MEM_ERROR ? kDunzipNoMemory : kDunzipBadStructure;
    }
    z_stream& stream = inflater.Stream();
    std::vector<uint8_t> vecIn(kChunk);
    std::vector<uint8_t> vecOut(kChunk);
    // Counts the compressed bytes fed to inflate; it never exceeds the entry's compressed size.
    uint64_t nConsumed = 0;
    for (;;) {
        if (stream.avail_in == 0) {
            // All of the entry's bytes have been fed and inflate still wants more, so the data is
            // cut short.
            if (nConsumed == entry.nCompressedSize) {
                return kDunzipUnexpectedEnd;  // the deflate stream does not end inside the entry
            }
            const auto nCount =
                static_cast<uint32_t>(std::min<uint64_t>(kChunk, entry.nCompressedSize - nConsumed));
            if (const int nResult = source.Read(nDataOffset + nConsumed, vecIn.data(), nCount);
                nResult != kDunzipOk) {
                return nResult;
            }
            nConsumed += nCount;
            stream.next_in = vecIn.data();
            stream.avail_in = nCount;
        }
        stream.next_out = vecOut.data();
        stream.avail_out = kChunk;
        // Each pass fills at most one output chunk; a pass that produces nothing passes a zero
        // count, which the sink ignores.
        const int nInflate = inflate(&stream, Z_NO_FLUSH);
        if (nInflate == Z_MEM_ERROR) {
            return kDunzipNoMemory;
        }
        // Z_BUF_ERROR only means "no progress" and with input at hand there
        // is always progress, so with input left it marks a broken stream.
        if (nInflate != Z_OK && nInflate != Z_STREAM_END &&
            !(nInflate == Z_BUF_ERROR && stream.avail_in == 0)) {
            return kDunzipBadStructure;
        }
        // Output goes to the sink before Z_STREAM_END is checked, so the last chunk is not lost.
        if (const int nResult = sink.Write(vecOut.data(), kChunk - stream.avail_out); nResult != kDunzipOk) {
            return nResult;
        }
        if (nInflate == Z_STREAM_END) {
            break;
        }
    }
    // Bytes of the entry left over after the end of the stream mean the
    // sizes and the data disagree.
    return stream.avail_in == 0 && nConsumed == entry.nCompressedSize ? kDunzipOk : kDunzipBadStructure;
}

// The order matters: the end records locate the central directory, the central entry gives sizes,
// method and flags, and only after those checks pass is the data located and read.
int Run(const SDunzipCommand& command) {
    if (!command.fnRead || !command.fnWrite) {
        return kDunzipBadCommand;
    }
    CArchiveSource source(command);
    SDirectory directory;
    if (const int nResult = ReadEndRecords(source, directory); nResult != kDunzipOk) {
        return nResult;
    }
    SEntry entry;
    if (const int nResult = ReadCentralEntry(source, directory, entry); nResult != kDunzipOk) {
        return nResult;
    }
    if (entry.bDirectory) {
        return kDunzipNoFiles;
    }
    if ((entry.nFlags & (kFlagEncrypted | kFlagStrongEncryption)) != 0) {
        return kDunzipEncrypted;
    }
    if (entry.nMethod != kMethodStored && entry.nMethod != kMethodDeflated) {
        return kDunzipUnknownMethod;
    }
    // Any entry declaring more than nMaxOutput is refused before any data is read.
    if (entry.nUncompressedSize > command.nMaxOutput ||
        (entry.nMethod == kMethodStored && entry.nCompressedSize != entry.nUncompressedSize)) {
        return kDunzipBadStructure;
    }
    uint64_t nDataOffset = 0;
    if (const int nResult = LocateData(source, directory, entry, nDataOffset); nResult != kDunzipOk) {
        return nResult;
    }

    // The declared size is at most nMaxOutput, so limiting the output to it
    // enforces both.
    COutputSink sink(command, entry.nUncompressedSize);
    const int nResult = entry.nMethod == kMethodStored ? ExtractStored(source, nDataOffset, entry, sink)
                                                       : ExtractDeflated(source, nDataOffset, entry, sink);
    if (nResult != kDunzipOk) {
        return nResult;
    }
    // A stream that ends early gives fewer bytes than declared and is caught here; more bytes were
    // already refused by the sink.
    if (sink.Written() != entry.nUncompressedSize) {
        return kDunzipBadStructure;
    }
    return sink.Crc() == entry.nCrc ? kDunzipOk : kDunzipBadCrc;
}

}  // namespace

// std::bad_alloc becomes kDunzipNoMemory, and every other exception becomes kDunzipBadStructure.
int dunzip(const SDunzipCommand& command) noexcept {
    try {
        return Run(command);
    } catch (const std::bad_alloc&) {
        return kDunzipNoMemory;
    } catch (...) {
        return kDunzipBadStructure;
    }
}

}  // namespace tlvv
