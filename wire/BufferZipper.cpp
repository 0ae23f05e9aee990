#include "wire/BufferZipper.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <new>

#include "common/DirectoryHelpers.h"
#include "common/TLVException.h"
#include "common/TLVFile.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"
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
    while (strPath.size() > 1 && strPath.back() == '/') {
        strPath.pop_back();
    }
    return strPath;
}

bool ServerStopping() {
    return ServerStopFlag.nStop.load(std::memory_order_relaxed) != 0;
}

std::string TempFileName(const std::string& strDirectory, const char* pTag) {
    return platform::JoinPath(strDirectory, std::string("sp") + pTag +
                                                std::to_string(platform::CurrentProcessId()) + "_" +
                                                std::to_string(platform::CurrentThreadId()) + "_" +
                                                std::to_string(platform::TickCount()) + ".tmp");
}

// A temporary file that is removed when it goes out of scope, whatever
// happened to it.
class CScopedTempFile {
public:
    explicit CScopedTempFile(std::string strPath) : m_strPath(std::move(strPath)) {}
    ~CScopedTempFile() {
        try {
            CTLVFile::Remove(m_strPath);
        } catch (...) {
            // Never created, or already gone.
        }
    }
    CScopedTempFile(const CScopedTempFile&) = delete;
    CScopedTempFile& operator=(const CScopedTempFile&) = delete;

    const std::string& Path() const { return m_strPath; }

private:
    std::string m_strPath;
};

void WriteWholeFile(const std::string& strPath, const uint8_t* pData, std::size_t nSize) {
    CTLVFile file;
    file.Open(strPath, CTLVFile::modeCreate | CTLVFile::modeReadWrite | CTLVFile::shareExclusive);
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
    if (!platform::IsDirectory(m_strDirectory)) {
        try {
            CreateDirectoryPath(m_strDirectory);
        } catch (const CTLVException&) {
            // Fall back below.
        }
    }
    if (platform::IsDirectory(m_strDirectory)) {
        return m_strDirectory;
    }
    std::error_code error;
    std::string strSystem = TrimDirectory(std::filesystem::temp_directory_path(error).string());
    if (error || strSystem.empty()) {
        strSystem = "/tmp";
    }
    if (!platform::IsDirectory(strSystem)) {
        platform::CreateDirectory(strSystem);
    }
    return strSystem;
}

std::optional<std::vector<uint8_t>> CBufferZipper::Compress(const uint8_t* pBody, std::size_t nSize) const {
    if (nSize < m_nMinimumSize) {
        return std::nullopt;
    }
    try {
        const std::string strDirectory = UsableDirectory();
        const CScopedTempFile source(TempFileName(strDirectory, "orgs"));
        const CScopedTempFile archive(TempFileName(strDirectory, "dsts"));
        WriteWholeFile(source.Path(), pBody, nSize);
        ZipFile(source.Path(), archive.Path(), ServerStopping);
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
        const CScopedTempFile archive(TempFileName(strDirectory, "orgr"));
        const CScopedTempFile target(TempFileName(strDirectory, "dstr"));
        WriteWholeFile(archive.Path(), pBody, nSize);
        UnzipFile(archive.Path(), target.Path(), ServerStopping, nMaxOutput);
        return ReadWholeFile(target.Path());
    } catch (const CTLVException& e) {
        strErrorOut = e.GetErrorMessage();
    } catch (...) {
        strErrorOut = "Unknow exception " + std::to_string(platform::LastSystemError());
    }
    return std::nullopt;
}

}  // namespace tlvv
