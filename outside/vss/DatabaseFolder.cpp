/*
 * Maps a srcsafe.ini path to the folder's other parts and reads, parses and composes the ini text.
 * Every path is built from strFolder, so FromIniPath must run first. ReadDatabaseSettings checks
 * the file, reads all of it and hands the text to ParseDatabaseSettings. ComposeDatabaseSettings
 * writes text that this parser reads back.
 */
#include "outside/vss/DatabaseFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "outside/vss/TextHelpers.h"
#include "outside/vss/VssErrors.h"
#include "platform/Paths.h"
#include "platform/SystemError.h"

namespace tlvv::vss {

SDatabaseFolder SDatabaseFolder::FromIniPath(const std::string& strIniPath) {
    SDatabaseFolder folder;
    folder.strIniPath = strIniPath;
    folder.strFolder = platform::DirectoryPart(strIniPath);
    // A bare "srcsafe.ini" has no directory part, so "." is used and the data folder resolves
    // against the current directory.
    if (folder.strFolder.empty()) {
        folder.strFolder = ".";
    }
    return folder;
}

std::string SDatabaseFolder::DataDirectory() const {
    return platform::JoinPath(strFolder, "data");
}

std::string SDatabaseFolder::StorePath() const {
    return platform::JoinPath(DataDirectory(), "vss.db");
}

std::string SDatabaseFolder::LockPath() const {
    return platform::JoinPath(DataDirectory(), "projects.lock");
}

std::string SDatabaseFolder::ProjectFilePath(const std::string& strPhysName) const {
    // The bucket is the name's first character: "ABCDEFGH" maps to data/A/ABCDEFGH.a.
    const std::string strLetter = strPhysName.substr(0, 1);
    return platform::JoinPath(platform::JoinPath(DataDirectory(), strLetter), strPhysName + ".a");
}

namespace {

// Spaces and tabs are trimmed at both ends, and CR and LF also at the end, so CRLF lines lose
// their "\r".
std::string_view Trim(std::string_view str) {
    while (!str.empty() && (str.front() == ' ' || str.front() == '\t')) {
        str.remove_prefix(1);
    }
    while (!str.empty() &&
           (str.back() == ' ' || str.back() == '\t' || str.back() == '\r' || str.back() == '\n')) {
        str.remove_suffix(1);
    }
    return str;
}

}  // namespace

SDatabaseSettings ParseDatabaseSettings(const std::string& strText) {
    SDatabaseSettings settings;
    bool bSeenMultiple = false;
    bool bSeenName = false;
    size_t nStart = 0;
    // After the last line nStart becomes size + 1 (or size when the text ends in "\n"), which ends
    // the loop.
    while (nStart < strText.size()) {
        size_t nEnd = strText.find('\n', nStart);
        if (nEnd == std::string::npos) {
            nEnd = strText.size();
        }
        const std::string_view strLine = Trim(std::string_view(strText).substr(nStart, nEnd - nStart));
        nStart = nEnd + 1;
        // The first section header stops parsing, so keys inside any section are ignored even if
        // they repeat store keys.
        if (!strLine.empty() && strLine.front() == '[') {
            break;  // per-project sections do not concern the store
        }
        const size_t nEquals = strLine.find('=');
        // Blank lines, ";" comments and lines without "=" are skipped. The ";" test runs after
        // trimming, so indented comments count as comments too.
        if (strLine.empty() || strLine.front() == ';' || nEquals == std::string_view::npos) {
            continue;
        }
        const std::string_view strKey = Trim(strLine.substr(0, nEquals));
        std::string_view strValue = Trim(strLine.substr(nEquals + 1));
        // Only one enclosing pair of quotes is dropped: "\"My DB\"" becomes My DB. A lone quote
        // stays, because two characters are required.
        if (strValue.size() >= 2 && strValue.front() == '"' && strValue.back() == '"') {
            strValue = strValue.substr(1, strValue.size() - 2);
        }
        // The flags keep the first occurrence of each key. "yes" and "YES" enable multiple
        // checkouts; any other value, "1" included, disables them.
        if (!bSeenMultiple && EqualsNoCase(strKey, "Multiple_Checkouts")) {
            bSeenMultiple = true;
            settings.bMultipleCheckouts = EqualsNoCase(strValue, "Yes");
        } else if (!bSeenName && EqualsNoCase(strKey, "Database_Name")) {
            bSeenName = true;
            settings.strDatabaseName = std::string(strValue);
        }
    }
    return settings;
}

SDatabaseSettings ReadDatabaseSettings(const std::string& strIniPath) {
    // Every failure becomes kVssErrCannotOpenDatabase, with the ini path and the system message,
    // minus its trailing newline, in the text.
    auto fail = [&](int nError) -> CVssError {
        return CVssError::WithText(kVssErrCannotOpenDatabase,
                                   VssErrorText(kVssErrCannotOpenDatabase, strIniPath) + ": " +
                                       std::string(Trim(platform::SystemMessage(nError))));
    };
    // O_NONBLOCK keeps the open from blocking on a FIFO before the S_ISREG check rejects it, and
    // O_NOCTTY stops a terminal from becoming the controlling one.
    const int nFd = ::open(strIniPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (nFd < 0) {
        throw fail(errno);
    }
    CFdCloser closer(nFd);
    struct stat st {};
    if (::fstat(nFd, &st) != 0) {
        throw fail(errno);
    }
    if (!S_ISREG(st.st_mode)) {
        throw fail(EINVAL);
    }
    // The size is checked before the buffer is allocated, so anything over 1 << 20 = 1048576 bytes
    // is refused without reading.
    if (static_cast<uint64_t>(st.st_size) > kMaxIniSize) {
        throw fail(EFBIG);
    }
    std::string strText(static_cast<size_t>(st.st_size), '\0');
    size_t nRead = 0;
    // Reads until st_size bytes have arrived or end of file, retrying on EINTR. If the file grew
    // after fstat, the extra bytes are not read.
    while (nRead < strText.size()) {
        const ssize_t n = ::read(nFd, strText.data() + nRead, strText.size() - nRead);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            throw fail(errno);
        }
        if (n == 0) {
            break;  // shrank while we read: take what is there
        }
        nRead += static_cast<size_t>(n);
    }
    // Drops the unread tail when the file shrank, so no NUL padding reaches the parser.
    strText.resize(nRead);
    return ParseDatabaseSettings(strText);
}

// Lines end in CRLF, which the parser's trimming handles. The parser does not read Data_Path back.
std::string ComposeDatabaseSettings(bool bMultipleCheckouts) {
    std::string strText = "; Source-control database settings. The store lives in the data folder.\r\n";
    strText += "Data_Path = data\r\n";
    strText += std::string("Multiple_Checkouts = ") + (bMultipleCheckouts ? "Yes" : "No") + "\r\n";
    return strText;
}

}  // namespace tlvv::vss
