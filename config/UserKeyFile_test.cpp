/*
 * Tests the user key file writer and reader together. Written files are compared byte for byte
 * with text rebuilt independently by ExpectedFile, and parser cases go through ParseExact. The
 * tests cover the exact layout and permission bits, round trips, the hash check on every value
 * character, malformed and truncated texts, paths that are not regular files, and writer refusals
 * that must leave an existing file as it was.
 */
#include "config/UserKeyFile.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "common/Md5.h"
#include "config/StoredSecrets.h"
#include "platform/AutomationDate.h"
#include "testsupport/ScratchDirectory.h"

namespace tlvv {
namespace {

namespace fs = std::filesystem;

const UserKey kKey = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                      0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10};

// Builds midnight of a calendar day. Invalid parts fail the current test through EXPECT_TRUE, and
// the function then returns 0 rather than aborting.
platform::AutomationDate Day(int nYear, int nMonth, int nDay) {
    platform::SDateParts parts;
    parts.nYear = nYear;
    parts.nMonth = nMonth;
    parts.nDay = nDay;
    platform::AutomationDate date = 0;
    EXPECT_TRUE(platform::PartsToDate(parts, date));
    return date;
}

std::string ReadAll(const std::string& strPath) {
    std::ifstream file(strPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The file as the format defines it, spelled out line by line.
std::string ExpectedFile(const std::string& strUser, const std::string& strServer,
                         const std::string& strExpires) {
    // The key line is built with the same EncipherUserKey the writer uses, but the hash and layout
    // are assembled here by hand. A writer that drifts from the format therefore fails the byte
    // comparison.
    const std::string strKey = EncipherUserKey(kKey);
    const std::string strHash =
        Md5DigestText("mmmmmm" + strUser + "Server" + strServer + "2" + strExpires + strKey + "ppppp");
    // "Server" and "2" are fixed, so this helper only describes non-cache-server files of the
    // current type.
    return "***UserName\r\n" + strUser + "\r\n***IsCacheServer\r\nServer\r\n***ServerName\r\n" + strServer +
           "\r\n***KeyFileTypeID\r\n2\r\n***Expires\r\n" + strExpires + "\r\n***Key\r\n" + strKey +
           "\r\n***Hash\r\n" + strHash + "\r\n";
}

// Parses from a heap block of exactly the text's size, so that a read past
// its end shows up under the address sanitizer.
bool ParseExact(const std::string& strText, SUserKeyFile& fileOut, std::string& strMessage) {
    const std::size_t nSize = strText.size();
    // Empty text still gets a one-byte block, because the copy needs a valid pointer, but the view
    // keeps length zero, so the parser sees nothing.
    std::unique_ptr<char[]> pCopy(new char[nSize == 0 ? 1 : nSize]);
    std::copy(strText.begin(), strText.end(), pCopy.get());
    return ParseUserKeyFile(std::string_view(pCopy.get(), nSize), fileOut, strMessage);
}

std::string ParseMessage(const std::string& strText) {
    SUserKeyFile file;
    std::string strMessage;
    // Collapses the result to one string so that each case can be checked with a single equality
    // against an error constant or "accepted".
    return ParseExact(strText, file, strMessage) ? "accepted" : strMessage;
}

class UserKeyFileTest : public ::testing::Test {
protected:
    std::string PathOf(const std::string& strName) const { return m_scratch.PathOf(strName); }

    // m_scratch must be declared before m_strDir, because members are initialised in declaration
    // order and m_strDir reads m_scratch.Path().
    testsupport::CScratchDirectory m_scratch{"keyfile"};
    const std::string m_strDir = m_scratch.Path();
};

TEST_F(UserKeyFileTest, WritesFourteenCrlfLinesOnlyTheOwnerCanRead) {
    struct SCase {
        bool bNeverExpires;
        platform::AutomationDate dExpire;
        std::string strExpires;
    };
    // The time of day is dropped, and the date has no leading zeros.
    const SCase arrCases[] = {{true, Day(2027, 3, 5), "Never"}, {false, Day(2027, 3, 5) + 0.75, "2027/3/5"}};
    // Both cases write the same path, so the second write replaces the first. The directory count
    // after the loop also checks that replacement.
    for (const SCase& testCase : arrCases) {
        SCOPED_TRACE(testCase.strExpires);
        const std::string strPath = PathOf("alice.sek");
        std::string strMessage;
        ASSERT_TRUE(WriteUserKeyFile(strPath, false, "alice", "build-host", kKey, testCase.bNeverExpires,
                                     testCase.dExpire, strMessage));
        EXPECT_EQ(strMessage, "Completed");
        EXPECT_EQ(ReadAll(strPath), ExpectedFile("alice", "build-host", testCase.strExpires));
        struct stat info {};
        ASSERT_EQ(::stat(strPath.c_str(), &info), 0);
        // Masking with 0777 keeps only the permission bits, so the file type bits in st_mode do
        // not affect the comparison.
        EXPECT_EQ(info.st_mode & 0777, 0600u);
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(m_strDir), fs::directory_iterator()), 1)
        << "no temporary file is left beside the key file";
}

TEST_F(UserKeyFileTest, ReaderTakesBackWhatTheWriterWrote) {
    const std::string strPath = PathOf("bob.sek");
    std::string strMessage;
    // A cache-server file with an expiry date covers the cases that ExpectedFile cannot express.
    ASSERT_TRUE(WriteUserKeyFile(strPath, true, "bob", "Cache 1", kKey, false, Day(2027, 3, 5), strMessage));
    SUserKeyFile file;
    ASSERT_TRUE(ReadUserKeyFile(strPath, file, strMessage)) << strMessage;
    EXPECT_EQ(file.strUserName, "bob");
    EXPECT_TRUE(file.bCacheServer);
    EXPECT_EQ(file.strServerName, "Cache 1");
    EXPECT_EQ(file.strKeyFileType, "2");
    EXPECT_FALSE(file.bNeverExpires);
    EXPECT_EQ(file.dExpire, Day(2027, 3, 5));
    EXPECT_EQ(file.key, kKey);

    // A file whose line ends lost their carriage returns on the way still reads.
    std::string strText = ExpectedFile("bob", "srv", "Never");
    // Removes every carriage return, turning all fourteen CRLF ends into bare LF.
    std::erase(strText, '\r');
    SUserKeyFile plain;
    ASSERT_TRUE(ParseExact(strText, plain, strMessage)) << strMessage;
    EXPECT_TRUE(plain.bNeverExpires);
    EXPECT_EQ(plain.key, kKey);
}

TEST_F(UserKeyFileTest, ChangingAnyCharacterOfAValueBreaksTheHash) {
    const std::string strGood = ExpectedFile("carol", "srv", "2027/3/5");
    ASSERT_EQ(ParseMessage(strGood), "accepted");
    // Walk every character of the value lines 2 to 12.
    std::size_t nLineStart = 0;
    for (int nLine = 1; nLine <= 12; ++nLine) {
        const std::size_t nLineEnd = strGood.find("\r\n", nLineStart);
        // Odd lines are markers. Altering a marker gives a format error instead, so markers are
        // left out here.
        if (nLine % 2 == 0) {
            for (std::size_t n = nLineStart; n < nLineEnd; ++n) {
                std::string strChanged = strGood;
                // Substituting 'A', or 'B' where the character already is 'A', guarantees a real
                // change at every position.
                strChanged[n] = strChanged[n] == 'A' ? 'B' : 'A';
                // Every altered value must fail the hash check rather than the later value checks.
                // This shows the hash is compared before the key or date is validated.
                EXPECT_EQ(ParseMessage(strChanged), kKeyFileHashError) << "line " << nLine << " at " << n;
            }
        }
        // The +2 skips the CRLF, so nLineStart lands on the first character of the next line.
        nLineStart = nLineEnd + 2;
    }
    // A changed hash line is refused the same way.
    std::string strHash = strGood;
    // The last two characters are "\r\n", so size() - 3 is the final character of the digest text.
    strHash[strHash.size() - 3] = strHash[strHash.size() - 3] == '0' ? '1' : '0';
    EXPECT_EQ(ParseMessage(strHash), kKeyFileHashError);
}

TEST_F(UserKeyFileTest, FilesThatAreNotTheFormatAreRefused) {
    const std::string strGood = ExpectedFile("dave", "srv", "Never");
    // Replaces only the first occurrence of strFrom in the otherwise good file.
    const auto Replace = [&](const std::string& strFrom, const std::string& strTo) {
        std::string strText = strGood;
        strText.replace(strText.find(strFrom), strFrom.size(), strTo);
        return strText;
    };
    // A text whose hash is right but whose values no writer makes.
    const auto Rehashed = [](const std::string& strExpires, const std::string& strKey) {
        // Recomputes a matching hash so that the text passes the hash check and reaches the key
        // and date validation. Bad values there must give the format error, not the hash error.
        const std::string strHash = Md5DigestText("mmmmmmdaveServersrv2" + strExpires + strKey + "ppppp");
        return "***UserName\r\ndave\r\n***IsCacheServer\r\nServer\r\n***ServerName\r\nsrv\r\n"
               "***KeyFileTypeID\r\n2\r\n***Expires\r\n" +
               strExpires + "\r\n***Key\r\n" + strKey + "\r\n***Hash\r\n" + strHash + "\r\n";
    };
    const std::string strKey = EncipherUserKey(kKey);
    std::string strLowerKey = strKey;
    for (char& c : strLowerKey) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    // The "binary" case gives its length, 12, explicitly, because the embedded NUL bytes would
    // otherwise end the literal early.
    const std::vector<std::pair<std::string, std::string>> vecCases = {
        {"missing marker", Replace("***Expires\r\n", "")},
        {"marker in another case", Replace("***ServerName", "***servername")},
        {"marker with a space", Replace("***Key\r\n", "***Key \r\n")},
        {"line after the hash", strGood + "extra\r\n"},
        {"empty line after the hash", strGood + "\r\n"},
        {"empty file", ""},
        {"binary", std::string("\0\xff\r\n\x80***Hash\0", 12)},
        {"lower-case key", Rehashed("Never", strLowerKey)},
        {"short key", Rehashed("Never", strKey.substr(0, 30))},
        {"day not in the calendar", Rehashed("2027/2/30", strKey)},
        {"date with a sign", Rehashed("2027/+3/5", strKey)},
        {"date without a day", Rehashed("2027/3", strKey)},
    };
    for (const auto& [strName, strText] : vecCases) {
        EXPECT_EQ(ParseMessage(strText), kKeyFileFormatError) << strName;
    }
    // Every cut-off copy of a good file is refused and read within its bounds.
    for (std::size_t n = 0; n + 2 < strGood.size(); ++n) {
        // The loop stops three characters short, so every prefix lacks at least the hash's last
        // character. Prefixes that lose only the final line end are not tested here.
        EXPECT_NE(ParseMessage(strGood.substr(0, n)), "accepted") << "cut at " << n;
    }
}

TEST_F(UserKeyFileTest, HostileFilesAreRefusedWithoutReadingThemWhole) {
    std::string strMessage;
    SUserKeyFile file;
    // Far larger than any key file: refused by its size.
    const std::string strHuge = PathOf("huge.sek");
    // The file is one byte over the limit, which shows the size check is strict.
    std::ofstream(strHuge, std::ios::binary) << std::string(kMaxUserKeyFileSize + 1, '\n');
    EXPECT_FALSE(ReadUserKeyFile(strHuge, file, strMessage));
    EXPECT_EQ(strMessage, kKeyFileFormatError);
    // A directory, and a pipe that nobody writes, are not files.
    ASSERT_EQ(::mkfifo(PathOf("pipe.sek").c_str(), 0600), 0);
    for (const std::string& strPath : {m_strDir, PathOf("pipe.sek")}) {
        EXPECT_FALSE(ReadUserKeyFile(strPath, file, strMessage));
        EXPECT_EQ(strMessage, kKeyFileFormatError) << strPath;
    }
    EXPECT_FALSE(ReadUserKeyFile(PathOf("missing.sek"), file, strMessage));
    EXPECT_EQ(strMessage, "Error opening Blowfish user key file " + PathOf("missing.sek"));
}

TEST_F(UserKeyFileTest, WriterRefusalsLeaveTheOldFile) {
    const std::string strPath = PathOf("erin.sek");
    std::ofstream(strPath) << "old";
    std::string strMessage;
    // Each refused call runs before the successful write at the end, so "old" must survive every
    // one of them.
    EXPECT_FALSE(WriteUserKeyFile("", false, "erin", "srv", kKey, true, 0, strMessage));
    EXPECT_EQ(strMessage, "Blowfish user key file name can not be empty.");
    for (const auto& [strUser, strServer] : {std::pair{"", "srv"}, std::pair{"erin", ""}}) {
        EXPECT_FALSE(WriteUserKeyFile(strPath, false, strUser, strServer, kKey, true, 0, strMessage));
        EXPECT_EQ(strMessage, "User name or server name can not be empty.");
    }
    // 1e9 is not a date the writer can format. Only the untouched old content is checked, not the
    // message.
    EXPECT_FALSE(WriteUserKeyFile(strPath, false, "erin", "srv", kKey, false, 1e9, strMessage));
    EXPECT_EQ(ReadAll(strPath), "old");

    // A folder that does not exist, and a folder in the file's place.
    const std::string strNoFolder = PathOf("no/such/folder/erin.sek");
    EXPECT_FALSE(WriteUserKeyFile(strNoFolder, false, "erin", "srv", kKey, true, 0, strMessage));
    EXPECT_EQ(strMessage, "Error opening Blowfish user key file " + strNoFolder);
    // A directory at the target path makes the open fail even though its parent exists.
    fs::create_directory(PathOf("taken.sek"));
    EXPECT_FALSE(WriteUserKeyFile(PathOf("taken.sek"), false, "erin", "srv", kKey, true, 0, strMessage));
    EXPECT_EQ(strMessage, "Error opening Blowfish user key file " + PathOf("taken.sek"));

    // The final write must replace "old" completely, so no stale bytes remain after the new text.
    ASSERT_TRUE(WriteUserKeyFile(strPath, false, "erin", "srv", kKey, true, 0, strMessage));
    EXPECT_EQ(ReadAll(strPath), ExpectedFile("erin", "srv", "Never"));
}

}  // namespace
}  // namespace tlvv
