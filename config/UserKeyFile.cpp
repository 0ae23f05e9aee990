/*
 * Writes and reads user key files made of seven fixed marker lines, each followed by its value:
 * user name, server kind, server name, type id, expiry, enciphered key and hash. FormatUserKeyFile
 * builds the text, and WriteUserKeyFile stores it through a temporary sibling that is renamed over
 * the target. ReadUserKeyFile reads at most kMaxUserKeyFileSize bytes and hands them to
 * ParseUserKeyFile, which checks markers, hash and values before filling the result. The hash is
 * an MD5 over the six values between two fixed texts, so editing any value makes it fail.
 */
#include "config/UserKeyFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <vector>

#include "config/StoredSecrets.h"
#include "platform/Paths.h"
#include "platform/UniqueFd.h"

namespace tlvv {
namespace {

constexpr std::size_t kLineCount = 14;
constexpr std::array<std::string_view, 7> kMarkers = {"***UserName",      "***IsCacheServer", "***ServerName",
                                                      "***KeyFileTypeID", "***Expires",       "***Key",
                                                      "***Hash"};
constexpr std::string_view kCacheServer = "CacheServer";
constexpr std::string_view kServer = "Server";
constexpr std::string_view kKeyFileTypeId = "2";
constexpr std::string_view kNever = "Never";
// Lines are written with CR LF; SplitLines also accepts a bare LF.
constexpr std::string_view kLineEnd = "\r\n";

std::string OpenErrorText(const std::string& strPath) {
    return "Error opening Blowfish user key file " + strPath;
}

std::string WriteErrorText(const std::string& strPath) {
    return "Unexpected error occured while writing Blowfish user key file" + strPath;
}

// The hash covers the values as they stand in the file (the even lines up to
// the key), between two fixed texts.
std::string KeyFileHash(std::string_view strUser, std::string_view strServerKind, std::string_view strServer,
                        std::string_view strType, std::string_view strExpires, std::string_view strKey) {
    // The six values are added in file order with nothing between them, after "mmmmmm" and before
    // "ppppp", so writer and parser must pass exactly the same texts.
    CDigestText digest;
    digest.Add("mmmmmm");
    for (const std::string_view strValue : {strUser, strServerKind, strServer, strType, strExpires, strKey}) {
        digest.Add(strValue);
    }
    digest.Add("ppppp");
    return digest.Finish();
}

// "year/month/day" of a date, no leading zeros.
bool ExpiryText(platform::AutomationDate dExpire, std::string& strOut) {
    platform::SDateParts parts;
    // An invalid date, or one the parts conversion refuses, makes the whole format fail.
    if (!platform::IsValidDate(dExpire) || !platform::DateToParts(dExpire, parts)) {
        return false;
    }
    strOut =
        std::to_string(parts.nYear) + "/" + std::to_string(parts.nMonth) + "/" + std::to_string(parts.nDay);
    return true;
}

// One decimal number of at most nMaxDigits digits, nothing else.
bool ParseNumber(std::string_view strText, std::size_t nMaxDigits, int& nOut) {
    // Worked: the year takes up to 4 digits and month and day up to 2, so "2030" passes and
    // "02030" fails before any conversion.
    if (strText.empty() || strText.size() > nMaxDigits) {
        return false;
    }
    for (const char c : strText) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    const auto result = std::from_chars(strText.data(), strText.data() + strText.size(), nOut);
    return result.ec == std::errc() && result.ptr == strText.data() + strText.size();
}

// Reverses ExpiryText; the day must exist in the calendar.
bool ParseExpiryText(std::string_view strText, platform::AutomationDate& dOut) {
    const std::size_t nFirst = strText.find('/');
    // Worked: "2030/1/5" gives nFirst 4 and nSecond 6, so the parts are "2030", "1" and "5"; a
    // text with only one slash has no second slash and fails.
    const std::size_t nSecond = nFirst == std::string_view::npos ? nFirst : strText.find('/', nFirst + 1);
    if (nSecond == std::string_view::npos) {
        return false;
    }
    platform::SDateParts parts;
    if (!ParseNumber(strText.substr(0, nFirst), 4, parts.nYear) ||
        !ParseNumber(strText.substr(nFirst + 1, nSecond - nFirst - 1), 2, parts.nMonth) ||
        !ParseNumber(strText.substr(nSecond + 1), 2, parts.nDay)) {
        return false;
    }
    return platform::PartsToDate(parts, dOut);
}

// Splits the text into at most kLineCount + 1 lines; a line ends in "\n"
// with an optional "\r" before it, and the last one may lack its end.
std::vector<std::string_view> SplitLines(std::string_view strText) {
    std::vector<std::string_view> vecLines;
    std::size_t nStart = 0;
    // Stopping at kLineCount + 1 lines keeps a long text from being split in full, yet still gives
    // a count that the parser refuses.
    while (nStart < strText.size() && vecLines.size() <= kLineCount) {
        std::size_t nEnd = strText.find('\n', nStart);
        const std::size_t nNext = nEnd == std::string_view::npos ? strText.size() : nEnd + 1;
        if (nEnd == std::string_view::npos) {
            nEnd = strText.size();
        }
        std::string_view strLine = strText.substr(nStart, nEnd - nStart);
        // A carriage return is dropped only before a newline, so one at the end of an unterminated
        // last line stays in the value. A text ending in a line end yields no empty extra line.
        if (nEnd < strText.size() && !strLine.empty() && strLine.back() == '\r') {
            strLine.remove_suffix(1);
        }
        vecLines.push_back(strLine);
        nStart = nNext;
    }
    return vecLines;
}

bool WriteAll(int nFd, const std::string& strText) {
    std::size_t nDone = 0;
    while (nDone < strText.size()) {
        // write may take fewer bytes than asked; the loop resumes at nDone and retries after an
        // interrupting signal.
        const ssize_t nWritten = ::write(nFd, strText.data() + nDone, strText.size() - nDone);
        if (nWritten < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        nDone += static_cast<std::size_t>(nWritten);
    }
    return true;
}

}  // namespace

bool FormatUserKeyFile(bool bCacheServer, const std::string& strUserName, const std::string& strServerName,
                       const UserKey& key, bool bNeverExpires, platform::AutomationDate dExpire,
                       std::string& strTextOut) {
    // A key that never expires writes "Never" and skips the date, so dExpire is then ignored.
    std::string strExpires(kNever);
    if (!bNeverExpires && !ExpiryText(dExpire, strExpires)) {
        return false;
    }
    const std::string_view strServerKind = bCacheServer ? kCacheServer : kServer;
    const std::string strKey = EncipherUserKey(key);
    const std::string strHash =
        KeyFileHash(strUserName, strServerKind, strServerName, kKeyFileTypeId, strExpires, strKey);
    const std::array<std::string_view, 7> arrValues = {
        strUserName, strServerKind, strServerName, kKeyFileTypeId, strExpires, strKey, strHash};
    std::string strText;
    for (std::size_t n = 0; n < kMarkers.size(); ++n) {
        strText.append(kMarkers[n]).append(kLineEnd).append(arrValues[n]).append(kLineEnd);
    }
    strTextOut = std::move(strText);
    return true;
}

bool WriteUserKeyFile(const std::string& strPath, bool bCacheServer, const std::string& strUserName,
                      const std::string& strServerName, const UserKey& key, bool bNeverExpires,
                      platform::AutomationDate dExpire, std::string& strMessage) {
    if (strPath.empty()) {
        strMessage = "Blowfish user key file name can not be empty.";
        return false;
    }
    if (strUserName.empty() || strServerName.empty()) {
        strMessage = "User name or server name can not be empty.";
        return false;
    }
    std::string strText;
    if (!FormatUserKeyFile(bCacheServer, strUserName, strServerName, key, bNeverExpires, dExpire, strText)) {
        strMessage = "The expiry date of the Blowfish user key is invalid.";
        return false;
    }
    // Only a regular file (or nothing) may be replaced.
    struct stat info {};
    // A failed stat, as for a file that does not exist yet, lets the write go ahead.
    if (::stat(strPath.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        strMessage = OpenErrorText(strPath);
        return false;
    }
    // A sibling that only the owner can read takes the text, then replaces
    // the file in one step.
    std::string strTemporary = strPath + ".XXXXXX";
    // mkstemp replaces the six X's with a unique suffix and creates the file readable and writable
    // by the owner only.
    platform::CUniqueFd file(::mkstemp(strTemporary.data()));
    if (!file.IsValid()) {
        strMessage = OpenErrorText(strPath);
        return false;
    }
    // The steps run in order and stop at the first failure. The data is flushed and the descriptor
    // closed before the rename, so the target is only ever replaced by complete text.
    const bool bWritten = WriteAll(file.Get(), strText) && ::fsync(file.Get()) == 0 && file.Close() == 0 &&
                          ::rename(strTemporary.c_str(), strPath.c_str()) == 0;
    if (!bWritten) {
        // The descriptor is released before the temporary file is removed; the target is left as
        // it was.
        file.Reset();
        ::unlink(strTemporary.c_str());
        strMessage = WriteErrorText(strPath);
        return false;
    }
    // Makes the rename itself durable; the file is complete either way.
    const std::string strDirectory = platform::DirectoryPart(strPath);
    platform::CUniqueFd directory(
        ::open(strDirectory.empty() ? "." : strDirectory.c_str(), O_RDONLY | O_DIRECTORY));
    // A directory that fails to open or sync is not reported; the message is still "Completed".
    if (directory.IsValid()) {
        ::fsync(directory.Get());
    }
    strMessage = "Completed";
    return true;
}

bool ParseUserKeyFile(std::string_view strText, SUserKeyFile& fileOut, std::string& strMessage) {
    const std::vector<std::string_view> vecLines = SplitLines(strText);
    // Anything but exactly 14 lines is a format error, including the fifteenth line that
    // SplitLines stops at.
    if (vecLines.size() != kLineCount) {
        strMessage = kKeyFileFormatError;
        return false;
    }
    for (std::size_t n = 0; n < kMarkers.size(); ++n) {
        if (vecLines[2 * n] != kMarkers[n]) {
            strMessage = kKeyFileFormatError;
            return false;
        }
    }
    const std::string_view strUser = vecLines[1];
    const std::string_view strServerKind = vecLines[3];
    const std::string_view strServer = vecLines[5];
    const std::string_view strType = vecLines[7];
    const std::string_view strExpires = vecLines[9];
    const std::string_view strKey = vecLines[11];
    // The hash is recomputed over the six values as read and compared with the last line as text,
    // so a changed value, or a hash in other letter case, fails here.
    if (KeyFileHash(strUser, strServerKind, strServer, strType, strExpires, strKey) != vecLines[13]) {
        strMessage = kKeyFileHashError;
        return false;
    }
    // The hash holds, yet the values may still be ones no writer makes.
    SUserKeyFile file;
    file.strUserName = strUser;
    // Any server kind other than "CacheServer" reads as a plain server.
    file.bCacheServer = strServerKind == kCacheServer;
    file.strServerName = strServer;
    file.strKeyFileType = strType;
    file.bNeverExpires = strExpires == kNever;
    const bool bDateOk = file.bNeverExpires || ParseExpiryText(strExpires, file.dExpire);
    // The key must be exactly 32 characters here, which also refuses the empty text that
    // DecipherUserKey would take as zero bytes.
    if (strKey.size() != 32 || !bDateOk || !DecipherUserKey(strKey, file.key)) {
        strMessage = kKeyFileFormatError;
        return false;
    }
    // fileOut changes only once every check has passed.
    fileOut = std::move(file);
    strMessage = "Completed";
    return true;
}

bool ReadUserKeyFile(const std::string& strPath, SUserKeyFile& fileOut, std::string& strMessage) {
    // O_NONBLOCK keeps the open from waiting on a FIFO; fstat then refuses anything that is not a
    // regular file.
    platform::CUniqueFd file(::open(strPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!file.IsValid()) {
        strMessage = OpenErrorText(strPath);
        return false;
    }
    struct stat info {};
    if (::fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<std::size_t>(info.st_size) > kMaxUserKeyFileSize) {
        strMessage = kKeyFileFormatError;
        return false;
    }
    // The size may change under us: read at most one byte past the limit.
    std::string strText(kMaxUserKeyFileSize + 1, '\0');
    std::size_t nRead = 0;
    while (nRead < strText.size()) {
        const ssize_t nCount = ::read(file.Get(), strText.data() + nRead, strText.size() - nRead);
        if (nCount < 0 && errno == EINTR) {
            continue;
        }
        if (nCount < 0) {
            strMessage = OpenErrorText(strPath);
            return false;
        }
        if (nCount == 0) {
            break;
        }
        nRead += static_cast<std::size_t>(nCount);
    }
    // Reading more than the limit means the file grew after fstat, and it is refused like an
    // oversized file.
    if (nRead > kMaxUserKeyFileSize) {
        strMessage = kKeyFileFormatError;
        return false;
    }
    strText.resize(nRead);
    return ParseUserKeyFile(strText, fileOut, strMessage);
}

}  // namespace tlvv
