/*
 * Tests CServerLog by writing into a scratch directory, then reading Log.txt back whole and
 * comparing the exact bytes. Each line's leading timestamp is taken from the written text itself,
 * so lines and headers can be matched exactly without knowing the clock. Headers are rebuilt
 * through ComposeStartHeader with this host's description. Failure cases check both the false
 * return and the exact text left in the message out parameter. The threaded tests check that
 * repeats are counted per connection scope and that concurrent lines never tear or merge.
 */
#include "service/log/ServerLog.h"

#include <gtest/gtest.h>

#include <barrier>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "common/TLVException.h"
#include "common/TLVFile.h"
#include "platform/HostInfo.h"
#include "service/log/LogText.h"
#include "testsupport/ScratchDirectory.h"

namespace tlvv {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps each CRLF pair intact, so tests see the exact bytes. A file that cannot be
// opened reads as an empty string.
std::string ReadAll(const std::string& strPath) {
    std::ifstream in(strPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Lines without their CRLF; the text must end in CRLF.
std::vector<std::string> SplitLines(const std::string& strText) {
    std::vector<std::string> vecLines;
    size_t nStart = 0;
    // Each CRLF found closes a line, and the search resumes two bytes past it; "a\r\nb\r\n" yields
    // "a" and "b", with nStart ending at 6, the text's size.
    for (size_t nEnd; (nEnd = strText.find("\r\n", nStart)) != std::string::npos; nStart = nEnd + 2) {
        vecLines.push_back(strText.substr(nStart, nEnd - nStart));
    }
    // Text after the last CRLF leaves nStart short of the size; it fails the test and is left out
    // of the result.
    EXPECT_EQ(nStart, strText.size()) << "text does not end in CRLF";
    return vecLines;
}

int CountOf(const std::string& strText, const std::string& strPart) {
    int nCount = 0;
    // Searching again from nAt + 1 counts overlapping matches, so "aaa" holds "aa" twice.
    for (size_t nAt = strText.find(strPart); nAt != std::string::npos; nAt = strText.find(strPart, nAt + 1)) {
        ++nCount;
    }
    return nCount;
}

// The timestamp field of a line that starts with one.
std::string TimestampOf(const std::string& strText) {
    // Everything before the first tab is the timestamp. A missing tab or an empty timestamp fails
    // the test, though substr still returns up to the whole text.
    const size_t nTab = strText.find('\t');
    EXPECT_NE(nTab, std::string::npos);
    EXPECT_GT(nTab, 0u);
    return strText.substr(0, nTab);
}

// The header this host gets, with the timestamp the written block used.
std::string ExpectedHeader(const std::string& strWrittenBlock, const std::string& strTitle) {
    // Reusing the timestamp the block was written with lets a whole header be compared byte for
    // byte.
    return ComposeStartHeader(TimestampOf(strWrittenBlock), strTitle, platform::DescribeHost());
}

// Members initialise in declaration order, so m_scratch exists before m_strDir and m_strPath read
// their paths from it.
class ServerLogTest : public ::testing::Test {
protected:
    // A log with no directory set cannot open its file (see OpenFailuresNameTheLogPath), so every
    // test sets one first.
    void SetUp() override { m_log.SetLogDirectory(m_strDir); }

    testsupport::CScratchDirectory m_scratch{"serverlog"};
    const std::string m_strDir = m_scratch.Path();
    const std::string m_strPath = m_scratch.PathOf("Log.txt");
    CServerLog m_log;
    // Out parameter that the log methods fill with "Completed" or with their failure text.
    std::string m_strMessage;
};

TEST_F(ServerLogTest, PathsFollowTheDirectory) {
    EXPECT_EQ(m_log.GetLogPath(), m_strPath);
    EXPECT_EQ(m_log.GetBackupPath(), m_strPath + ".bak");
}

TEST_F(ServerLogTest, BlankLinesWriteAtLeastOneLineEnd) {
    // Counts of zero or below still write one line end; a positive count writes that many.
    const std::pair<int, std::string> cases[] = {{0, "\r\n"}, {-4, "\r\n"}, {1, "\r\n"}, {3, "\r\n\r\n\r\n"}};
    for (const auto& [nCount, strExpected] : cases) {
        SCOPED_TRACE(nCount);
        // Each case starts from no file, so the file holds only that case's output.
        fs::remove(m_strPath);
        EXPECT_TRUE(m_log.WriteBlankLines(nCount, m_strMessage));
        EXPECT_EQ(m_strMessage, "Completed");
        EXPECT_EQ(ReadAll(m_strPath), strExpected);
    }
}

TEST_F(ServerLogTest, LinesAppendAfterExistingText) {
    // Text already in the file shows that the writers append rather than truncate.
    std::ofstream(m_strPath, std::ios::binary) << "earlier\r\n";
    ASSERT_TRUE(m_log.WriteEventLine("Main", "bob", "Check Out", false, "File is locked", m_strMessage));
    EXPECT_EQ(m_strMessage, "Completed");
    ASSERT_TRUE(m_log.WriteErrorLine("TLVV Service", "Stop Server", true, "Server stopped.", m_strMessage));
    EXPECT_EQ(m_strMessage, "Completed");

    const std::vector<std::string> vecLines = SplitLines(ReadAll(m_strPath));
    ASSERT_EQ(vecLines.size(), 3u);
    EXPECT_EQ(vecLines[0], "earlier");
    // An event line carries the database as Database: 'name', then the user, the action, Failed,
    // the quoted description and a trailing tab.
    EXPECT_EQ(vecLines[1],
              TimestampOf(vecLines[1]) + "\tDatabase: 'Main'\tbob\tCheck Out\tFailed\t\"File is locked\"\t");
    // An error line has no database field, and this successful one shows no description even
    // though "Server stopped." was passed.
    EXPECT_EQ(vecLines[2], TimestampOf(vecLines[2]) + "\tTLVV Service\tStop Server\tSuccessful\t");
}

TEST_F(ServerLogTest, HeaderDescribesThisHostUnderOneTimestamp) {
    ASSERT_TRUE(m_log.WriteStartHeader("Product 6.2", false, m_strMessage));
    EXPECT_EQ(m_strMessage, "Completed");
    const std::string strText = ReadAll(m_strPath);
    // A new log holds the header and nothing before or after it.
    EXPECT_EQ(strText, ExpectedHeader(strText, "Product 6.2"));
}

// With overwrite, each start moves the current log to .bak. After three runs the log holds only
// Run 3's header, and the backup holds Run 2's header and its work line.
TEST_F(ServerLogTest, OverwriteKeepsExactlyThePreviousRun) {
    for (int nRun = 1; nRun <= 3; ++nRun) {
        const std::string strTitle = "Run " + std::to_string(nRun);
        ASSERT_TRUE(m_log.WriteStartHeader(strTitle, true, m_strMessage)) << m_strMessage;
        if (nRun < 3) {
            ASSERT_TRUE(m_log.WriteErrorLine("TLVV Service", strTitle + " work", true, "", m_strMessage));
        }
    }
    const std::string strLog = ReadAll(m_strPath);
    EXPECT_EQ(strLog, ExpectedHeader(strLog, "Run 3"));

    const std::string strBackup = ReadAll(m_strPath + ".bak");
    const std::string strHeader2 = ExpectedHeader(strBackup, "Run 2");
    // Checking the prefix first ensures the tail taken next begins exactly where Run 2's header
    // ends.
    ASSERT_EQ(strBackup.compare(0, strHeader2.size(), strHeader2), 0) << strBackup;
    const std::string strRest = strBackup.substr(strHeader2.size());
    EXPECT_EQ(strRest, TimestampOf(strRest) + "\tTLVV Service\tRun 2 work\tSuccessful\t\r\n");
}

TEST_F(ServerLogTest, WithoutOverwriteEachStartAppends) {
    ASSERT_TRUE(m_log.WriteStartHeader("Run 1", false, m_strMessage));
    ASSERT_TRUE(m_log.WriteBlankLines(3, m_strMessage));
    ASSERT_TRUE(m_log.WriteStartHeader("Run 2", false, m_strMessage));

    const std::string strLog = ReadAll(m_strPath);
    const std::string strHeader1 = ExpectedHeader(strLog, "Run 1");
    // The second header starts after the first header and the three CRLFs (6 bytes). std::min
    // keeps substr in range if the file is shorter, so the test fails on the comparison instead of
    // throwing.
    const std::string strTail = strLog.substr(std::min(strLog.size(), strHeader1.size() + 6));
    EXPECT_EQ(strLog, strHeader1 + "\r\n\r\n\r\n" + ExpectedHeader(strTail, "Run 2"));
    // Appending starts never create a backup.
    EXPECT_FALSE(fs::exists(m_strPath + ".bak"));
}

TEST_F(ServerLogTest, OpenFailuresNameTheLogPath) {
    // With no directory set, the message names an empty path.
    CServerLog unset;
    EXPECT_FALSE(unset.WriteBlankLines(1, m_strMessage));
    EXPECT_EQ(m_strMessage, "Error opening log file ");

    const std::string strMissing = m_strDir + "/no-such-dir";
    m_log.SetLogDirectory(strMissing);
    const std::string strPath = strMissing + "/Log.txt";

    EXPECT_FALSE(m_log.WriteStartHeader("Title", true, m_strMessage));
    // WriteStartHeader words its open failure as "file log file", unlike the line writers; both
    // texts are checked.
    EXPECT_EQ(m_strMessage, "Error opening file log file " + strPath);
    EXPECT_FALSE(m_log.WriteEventLine("db", "bob", "Get", true, "", m_strMessage));
    EXPECT_EQ(m_strMessage, "Error opening log file " + strPath);
    EXPECT_FALSE(m_log.WriteErrorLine("TLVV Service", "Stop Server", false, "x", m_strMessage));
    EXPECT_EQ(m_strMessage, "Error opening log file " + strPath);
    EXPECT_FALSE(m_log.WriteBlankLines(3, m_strMessage));
    EXPECT_EQ(m_strMessage, "Error opening log file " + strPath);
    // A failed open must not create the missing directory.
    EXPECT_FALSE(fs::exists(strMissing));
}

TEST_F(ServerLogTest, LogHeldByAnotherWriterFailsUntilReleased) {
    // While another CTLVFile holds the path open for writing, every write fails under either share
    // mode. After the holder closes, a write succeeds and, since modeCreate left the file empty,
    // is its only line.
    for (uint32_t nShare : {CTLVFile::shareDenyNone, CTLVFile::shareDenyWrite}) {
        SCOPED_TRACE(nShare);
        fs::remove(m_strPath);
        {
            CTLVFile holder;
            holder.Open(m_strPath, CTLVFile::modeCreate | CTLVFile::modeWrite | nShare);

            EXPECT_FALSE(m_log.WriteEventLine("db", "bob", "Get", false, "x", m_strMessage));
            EXPECT_EQ(m_strMessage, "Error opening log file " + m_strPath);
            EXPECT_FALSE(m_log.WriteBlankLines(3, m_strMessage));
            EXPECT_EQ(m_strMessage, "Error opening log file " + m_strPath);
            EXPECT_FALSE(m_log.WriteStartHeader("Title", false, m_strMessage));
            EXPECT_EQ(m_strMessage, "Error opening file log file " + m_strPath);
            holder.Close();
        }
        EXPECT_TRUE(m_log.WriteErrorLine("TLVV Service", "Stop Server", true, "", m_strMessage));
        EXPECT_EQ(m_strMessage, "Completed");
        const std::string strLog = ReadAll(m_strPath);
        EXPECT_EQ(strLog, TimestampOf(strLog) + "\tTLVV Service\tStop Server\tSuccessful\t\r\n");
    }
}

TEST_F(ServerLogTest, FailedWriteIsReportedNotClaimed) {
    // /dev/full accepts the open but fails every write, so only the write failure is exercised.
    if (!fs::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full on this host";
    }
    // The symlink makes Log.txt resolve to /dev/full.
    fs::create_symlink("/dev/full", m_strPath);
    EXPECT_FALSE(m_log.WriteEventLine("db", "bob", "Get", true, "", m_strMessage));
    EXPECT_EQ(m_strMessage, "Unexcepted file error occured while writing log file " + m_strPath + " .");
    EXPECT_FALSE(m_log.WriteStartHeader("Title", false, m_strMessage));
    EXPECT_EQ(m_strMessage, "Unexcepted file error occured while writing log file " + m_strPath + " .");
}

// The lines of one connection's thread: a collapsible line that repeats is
// counted, and the count written when another line comes or the scope ends;
// lines that are always written end a run without being collapsed
// themselves; without a scope nothing collapses.
TEST_F(ServerLogTest, RepeatsOfOneConnectionCollapseIntoACount) {
    // ASSERT inside this void lambda only leaves the lambda; the final line count still catches a
    // failed write.
    const auto Write = [&](const std::string& strDescription, ELogRepeat eRepeat) {
        ASSERT_TRUE(
            m_log.WriteErrorLine("TLVV Service", "Check DB", false, strDescription, m_strMessage, eRepeat));
        EXPECT_EQ(m_strMessage, "Completed");
    };
    {
        // Trace: five A's write A, then "repeated 4 times" when B arrives. Two B's write B and "1
        // time". The kWriteEach B is written and ends the run, so the next B starts its own. Three
        // A's write A and "2 times" at scope end. Outside the scope both C's are written.
        const CServerLog::CConnectionScope scope(m_log);
        for (int i = 0; i < 5; ++i) {
            Write("A", ELogRepeat::kCollapse);
        }
        Write("B", ELogRepeat::kCollapse);
        Write("B", ELogRepeat::kCollapse);
        Write("B", ELogRepeat::kWriteEach);
        Write("B", ELogRepeat::kCollapse);
        Write("A", ELogRepeat::kCollapse);
        Write("A", ELogRepeat::kCollapse);
        Write("A", ELogRepeat::kCollapse);
    }
    Write("C", ELogRepeat::kCollapse);
    Write("C", ELogRepeat::kCollapse);

    const std::string strLead = "\tTLVV Service\tCheck DB\tFailed\t\"";
    const std::vector<std::string> vecExpected = {
        strLead + "A\"\t",
        strLead + "A\"\trepeated 4 times\t",
        strLead + "B\"\t",
        strLead + "B\"\trepeated 1 time\t",
        strLead + "B\"\t",  // always written, and it ended the run
        strLead + "B\"\t",  // a run of its own
        strLead + "A\"\t",
        strLead + "A\"\trepeated 2 times\t",  // written when the scope ended
        strLead + "C\"\t",
        strLead + "C\"\t",
    };
    const std::vector<std::string> vecLines = SplitLines(ReadAll(m_strPath));
    ASSERT_EQ(vecLines.size(), vecExpected.size()) << ReadAll(m_strPath);
    for (std::size_t i = 0; i < vecLines.size(); ++i) {
        EXPECT_EQ(vecLines[i], TimestampOf(vecLines[i]) + vecExpected[i]) << i;
    }
}

// Runs belong to a connection: two threads writing the same line each write
// it once and count their own repeats.
TEST_F(ServerLogTest, EachConnectionCountsItsOwnRepeats) {
    // Both threads must reach the barrier before either writes again, so their identical lines
    // alternate in the file.
    std::barrier sync(2);
    const auto Connection = [&](int nRepeats) {
        const CServerLog::CConnectionScope scope(m_log);
        std::string strMessage;
        // i runs from 0 to nRepeats, so each thread writes 4 lines: one written and three counted,
        // with "repeated 3 times" added when its scope ends.
        for (int i = 0; i <= nRepeats; ++i) {
            m_log.WriteErrorLine("TLVV Service", "Check DB", false, "same", strMessage,
                                 ELogRepeat::kCollapse);
            sync.arrive_and_wait();  // the other thread's line lies between
        }
        sync.arrive_and_drop();
    };
    {
        // The jthreads join at the end of the block, before the log is read.
        std::jthread first(Connection, 3);
        std::jthread second(Connection, 3);
    }
    const std::string strLog = ReadAll(m_strPath);
    EXPECT_EQ(SplitLines(strLog).size(), 4u) << strLog;
    EXPECT_EQ(CountOf(strLog, "\tTLVV Service\tCheck DB\tFailed\t\"same\"\t\r\n"), 2);
    EXPECT_EQ(CountOf(strLog, "\tTLVV Service\tCheck DB\tFailed\t\"same\"\trepeated 3 times\t\r\n"), 2);
}

TEST_F(ServerLogTest, ConcurrentWritersNeverInterleave) {
    constexpr int kThreads = 16;
    constexpr int kLinesPerThread = 200;
    // Each thread increments only its own slot; the join at the block's end makes the counts
    // visible here.
    std::vector<int> vecFailures(kThreads, 0);
    {
        std::vector<std::jthread> vecThreads;
        for (int t = 0; t < kThreads; ++t) {
            vecThreads.emplace_back([this, t, &vecFailures] {
                std::string strMessage;
                for (int i = 0; i < kLinesPerThread; ++i) {
                    // Lengths vary so that a torn or merged line cannot still match.
                    const std::string strPadding(static_cast<size_t>((t * 37 + i * 11) % 300), 'a' + t);
                    if (!m_log.WriteEventLine("db", "user" + std::to_string(t),
                                              "action " + std::to_string(i) + " " + strPadding, false,
                                              strPadding, strMessage)) {
                        ++vecFailures[t];
                    }
                }
            });
        }
    }
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(vecFailures[t], 0) << "thread " << t;
    }

    const std::regex lineRe(
        "[^\t]+\tDatabase: 'db'\tuser([0-9]+)\taction ([0-9]+) ([a-p]*)\tFailed\t\"([a-p]*)\"\t");
    std::map<std::pair<int, int>, int> mapSeen;
    const std::vector<std::string> vecLines = SplitLines(ReadAll(m_strPath));
    EXPECT_EQ(vecLines.size(), static_cast<size_t>(kThreads * kLinesPerThread));
    for (const std::string& strLine : vecLines) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(strLine, m, lineRe)) << strLine;
        const int t = std::stoi(m[1]);
        const int i = std::stoi(m[2]);
        // Recomputing the padding from the parsed thread and line numbers catches a line whose
        // text came from another write.
        EXPECT_EQ(m[3].str(), std::string(static_cast<size_t>((t * 37 + i * 11) % 300), 'a' + t)) << strLine;
        EXPECT_EQ(m[3].str(), m[4].str()) << strLine;
        ++mapSeen[{t, i}];
    }
    // Every (thread, line) pair appears exactly once, so no line was lost or duplicated.
    EXPECT_EQ(mapSeen.size(), static_cast<size_t>(kThreads * kLinesPerThread));
    for (const auto& [key, nCount] : mapSeen) {
        EXPECT_EQ(nCount, 1) << "thread " << key.first << " line " << key.second;
    }
}

}  // namespace
}  // namespace tlvv
