#include "wire/BufferZipper.h"

#include <algorithm>
#include <cerrno>
#include <new>

#include "common/DirectoryHelpers.h"
#include "common/ErrorText.h"
#include "common/TLVException.h"
#include "common/TLVFile.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "platform/TextTrim.h"
#include "platform/Process.h"
#include "platform/SystemError.h"
#include "wire/Socket.h"
#include "common/ZipFile.h"

namespace tlvv {
namespace {

constexpr char kWhiteSpace[] = " \t\r\n\v\f";
// CTLVFile moves at most this much per call.
constexpr std::size_t kFileChunk = 1024 * 1024;

std::string TrimDirectory(const std::string& strDirectory) {
    const std::size_t nFirst = strDirectory.find_first_not_of(kWhiteSpace);
    if (nFirst == std::string::npos) {
        return "";
    }
    const std::size_t nLast = strDirectory.find_last_not_of(kWhiteSpace);
    std::string strPath = strDirectory.substr(nFirst, nLast - nFirst + 1);
    platform::TrimTrailingSlashes(strPath, 1);
    return strPath;
}

bool ServerStopping() {
    return ServerStopFlag.nStop.load(std::memory_order_relaxed) != 0;
}

std::string TempFileName(const std::string& strDirectory, const char* pTag, uint32_t nSequence) {
    return platform::JoinPath(strDirectory, std::string("sp") + pTag +
                                                std::to_string(platform::CurrentProcessId()) + "_" +
                                                std::to_string(platform::CurrentThreadId()) + "_" +
                                                std::to_string(nSequence) + ".tmp");
}

// Names that exist already (leftovers, or links someone planted at a
// guessable name) are skipped, never opened; this many in a row give up.
constexpr int kNameAttempts = 64;

// Runs fnCreate, which must create its file new (CTLVFile::modeCreateNew),
// under the zipper's next names until one is free; returns that name.
template <class FnCreate>
std::string CreateUnderFreshName(const std::string& strDirectory, const char* pTag, uint32_t& nSequence,
                                 FnCreate&& fnCreate) {
    for (int nAttempt = 1;; ++nAttempt) {
        std::string strPath = TempFileName(strDirectory, pTag, ++nSequence);
        try {
            fnCreate(strPath);
            return strPath;
        } catch (const CTLVException& e) {
            if (e.GetCode() != kFileErrorFileExists || nAttempt == kNameAttempts) {
                throw;
            }
        }
    }
}

// A temporary file this zipper created, removed when it goes out of scope
// whatever happened to it. Empty until Adopt: a name that was never ours is
// never removed.
class CScopedTempFile {
public:
    CScopedTempFile() = default;
    ~CScopedTempFile() {
        if (m_strPath.empty()) {
            return;
        }
        try {
            CTLVFile::Remove(m_strPath);
        } catch (...) {
            // Already gone.
        }
    }
    CScopedTempFile(const CScopedTempFile&) = delete;
    CScopedTempFile& operator=(const CScopedTempFile&) = delete;

    void Adopt(std::string strPath) { m_strPath = std::move(strPath); }
    const std::string& Path() const { return m_strPath; }

private:
    std::string m_strPath;
};

// Writes the bytes into a new temporary file that tempFile then owns.
void WriteNewTempFile(CScopedTempFile& tempFile, const std::string& strDirectory, const char* pTag,
                      uint32_t& nSequence, const uint8_t* pData, std::size_t nSize) {
    CTLVFile file;
    tempFile.Adopt(CreateUnderFreshName(strDirectory, pTag, nSequence, [&](const std::string& strPath) {
        file.Open(strPath, CTLVFile::modeCreateNew | CTLVFile::modeReadWrite | CTLVFile::shareExclusive);
    }));
    for (std::size_t nDone = 0; nDone < nSize;) {
        const std::size_t nCount = std::min(kFileChunk, nSize - nDone);
        file.Write(pData + nDone, static_cast<uint32_t>(nCount));
        nDone += nCount;
    }
    file.Close();
}

std::vector<uint8_t> ReadWholeFile(const std::string& strPath) {
    CTLVFile file;
    file.Open(strPath, CTLVFile::modeRead | CTLVFile::shareDenyWrite);
    std::vector<uint8_t> vecData(file.GetLength());
    for (std::size_t nDone = 0; nDone < vecData.size();) {
        const std::size_t nCount = std::min(kFileChunk, vecData.size() - nDone);
        const uint32_t nRead = file.Read(vecData.data() + nDone, static_cast<uint32_t>(nCount));
        if (nRead == 0) {
            vecData.resize(nDone);  // the file shrank under us
            break;
        }
        nDone += nRead;
    }
    return vecData;
}

}  // namespace

CBufferZipper::CBufferZipper() : m_strDirectory(platform::JoinPath(platform::ProgramDirectory(), "temp")) {}

void CBufferZipper::Configure(bool bEnabled, uint32_t nMinimumSize, const std::string& strDirectory) {
    m_bEnabled = bEnabled;
    m_nMinimumSize = nMinimumSize == 0 ? kDefaultMinimumZipSize : nMinimumSize;
    const std::string strTrimmed = TrimDirectory(strDirectory);
    if (!strTrimmed.empty()) {
        m_strDirectory = strTrimmed;
    }
}

std::string CBufferZipper::UsableDirectory() const {
    // The fallback stays inside the program's own folder: in the shared
    // system folder others could read the bodies (a login's password among
    // them) or plant links at their names.
    const std::string strFallback = platform::JoinPath(platform::ProgramDirectory(), "temp");
    std::optional<CTLVException> firstError;
    for (const std::string* pDirectory : {&m_strDirectory, &strFallback}) {
        if (!platform::IsDirectory(*pDirectory)) {
            try {
                CreateDirectoryPath(*pDirectory);
            } catch (const CTLVException& e) {
                if (!firstError) {
                    firstError = e;
                }
            }
        }
        if (platform::IsDirectory(*pDirectory)) {
            return *pDirectory;
        }
    }
    if (firstError) {
        throw *firstError;
    }
    ThrowSystemError(ENOTDIR, m_strDirectory, ETextVariant::B);
}

std::optional<std::vector<uint8_t>> CBufferZipper::Compress(const uint8_t* pBody, std::size_t nSize) const {
    if (nSize < m_nMinimumSize) {
        return std::nullopt;
    }
    try {
        const std::string strDirectory = UsableDirectory();
        CScopedTempFile source;
        CScopedTempFile archive;
        WriteNewTempFile(source, strDirectory, "orgs", m_nTempSequence, pBody, nSize);
        archive.Adopt(CreateUnderFreshName(
            strDirectory, "dsts", m_nTempSequence,
            [&](const std::string& strPath) { ZipFile(source.Path(), strPath, ServerStopping); }));
        return ReadWholeFile(archive.Path());
    } catch (...) {
        // The body simply travels unpacked.
        return std::nullopt;
    }
}

std::optional<std::vector<uint8_t>> CBufferZipper::Decompress(const uint8_t* pBody, std::size_t nSize,
                                                              uint64_t nMaxOutput,
                                                              std::string& strErrorOut) const {
    try {
        const std::string strDirectory = UsableDirectory();
        CScopedTempFile archive;
        CScopedTempFile target;
        WriteNewTempFile(archive, strDirectory, "orgr", m_nTempSequence, pBody, nSize);
        target.Adopt(
            CreateUnderFreshName(strDirectory, "dstr", m_nTempSequence, [&](const std::string& strPath) {
                UnzipFile(archive.Path(), strPath, ServerStopping, nMaxOutput);
            }));
        return ReadWholeFile(target.Path());
    } catch (const CTLVException& e) {
        strErrorOut = e.GetErrorMessage();
    } catch (...) {
        strErrorOut = "Unknow exception " + std::to_string(platform::LastSystemError());
    }
    return std::nullopt;
}

}  // namespace tlvv
