/*
 * Tests CTLVFile against real files in a scratch directory. It covers reading, writing, seeking,
 * lengths beyond 32 bits, create and truncate flags, the codes and texts of failed opens, a closed
 * object, share-mode conflicts within the process and with a forked child, and the static path
 * operations. WriteText and ReadText use standard streams rather than CTLVFile, so they check what
 * is on disk apart from the class under test and are not bound by its share modes. Failure
 * collects the exception an operation throws.
 */
#include "common/TLVFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "common/ErrorText.h"
#include "platform/FileSystem.h"
#include "testsupport/ScratchDirectory.h"

namespace tlvv {
namespace {

using F = CTLVFile;

// Each test gets its own scratch directory through m_scratch.
class TLVFileTest : public ::testing::Test {
protected:
    std::string Path(const std::string& strName) const { return m_scratch.PathOf(strName); }
    void WriteText(const std::string& strPath, const std::string& strText) const {
        // The temporary stream is flushed and closed at the end of the statement, before the test
        // opens the file.
        std::ofstream(strPath, std::ios::binary) << strText;
    }
    std::string ReadText(const std::string& strPath) const {
        // Reads the whole file in binary mode, so embedded zero bytes come through.
        std::ifstream in(strPath, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }

    testsupport::CScratchDirectory m_scratch{"tlvfile"};
};

// Runs an operation that must fail and returns what it threw.
template <typename Fn>
CTLVException Failure(Fn&& fn) {
    // Returns a copy of the caught exception. If nothing is thrown, the test is marked failed and
    // a code of 0 comes back, which no expected code equals.
    try {
        fn();
    } catch (const CTLVException& e) {
        return e;
    }
    ADD_FAILURE() << "nothing thrown";
    return CTLVException("", 0);
}

// Writing 11 bytes leaves the position at 11; seeking to 6 and reading 32 gives only the 5 bytes
// of "world", then 0.
TEST_F(TLVFileTest, WriteSeekReadRoundTrip) {
    const std::string strPath = Path("data.bin");
    F file;
    file.Open(strPath, F::modeCreate | F::modeReadWrite | F::shareExclusive);
    EXPECT_TRUE(file.IsOpen());
    EXPECT_EQ(file.GetFilePath(), strPath);
    file.Write("hello world", 11);
    EXPECT_EQ(file.GetPosition(), 11u);
    EXPECT_EQ(file.GetLength(), 11u);

    EXPECT_EQ(file.Seek(6, F::begin), 6u);
    char buffer[32] = {};
    EXPECT_EQ(file.Read(buffer, sizeof buffer), 5u);  // short only at the end
    EXPECT_EQ(std::string(buffer, 5), "world");
    EXPECT_EQ(file.Read(buffer, sizeof buffer), 0u);

    // From the end, -5 gives 11 - 5 = 6; -1 from there gives 5.
    EXPECT_EQ(file.Seek(-5, F::end), 6u);
    EXPECT_EQ(file.Seek(-1, F::current), 5u);
    EXPECT_EQ(file.SeekToEnd(), 11u);
    // -12 from the end would be -1, before the start, so the seek throws code 1.
    EXPECT_EQ(Failure([&] { file.Seek(-12, F::end); }).GetCode(), kFileErrorGeneral);
    // The failed seek leaves the position where SeekToEnd put it.
    EXPECT_EQ(file.GetPosition(), 11u);

    file.Flush();
    file.Close();
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(ReadText(strPath), "hello world");
}

// "0123456789" is cut to 4, which moves the position to 4. "X" is then written there, and the file
// is extended to 8 with zeros.
TEST_F(TLVFileTest, SetLengthCutsAndExtendsAndMovesThePosition) {
    const std::string strPath = Path("len.bin");
    WriteText(strPath, "0123456789");
    F file;
    file.Open(strPath, F::modeReadWrite | F::shareDenyWrite);
    file.SetLength(4);
    EXPECT_EQ(file.GetPosition(), 4u);
    file.Write("X", 1);
    file.SetLength(8);
    EXPECT_EQ(file.GetLength(), 8u);
    file.Close();
    // The length argument keeps the three zero bytes in the expected string.
    EXPECT_EQ(ReadText(strPath), std::string("0123X\0\0\0", 8));
}

TEST_F(TLVFileTest, OffsetsBeyondFourGigabytes) {
    const std::string strPath = Path("big.bin");
    // 5 << 30 is 5368709120, past the 32-bit range, so 64-bit offsets are needed.
    constexpr uint64_t kFar = 5ull << 30;
    F file;
    file.Open(strPath, F::modeCreate | F::modeReadWrite | F::shareExclusive);
    EXPECT_EQ(file.Seek(static_cast<int64_t>(kFar), F::begin), kFar);
    file.Write("Z", 1);
    EXPECT_EQ(file.GetLength(), kFar + 1);
    file.Seek(-1, F::end);
    char c = 0;
    EXPECT_EQ(file.Read(&c, 1), 1u);
    EXPECT_EQ(c, 'Z');
}

TEST_F(TLVFileTest, CreateTruncatesUnlessNoTruncate) {
    const std::string strPath = Path("c.txt");
    WriteText(strPath, "old contents");
    F file;
    // modeNoTruncate keeps the 12 existing bytes and starts at position 0, so writing "OLD"
    // overwrites only the first three.
    file.Open(strPath, F::modeCreate | F::modeNoTruncate | F::modeWrite | F::shareExclusive);
    EXPECT_EQ(file.GetLength(), 12u);
    EXPECT_EQ(file.GetPosition(), 0u);
    file.Write("OLD", 3);
    file.Close();
    EXPECT_EQ(ReadText(strPath), "OLD contents");

    // Without modeNoTruncate, modeCreate empties the existing file.
    file.Open(strPath, F::modeCreate | F::modeWrite | F::shareExclusive);
    EXPECT_EQ(file.GetLength(), 0u);
    file.Close();

    // A missing file is created empty even with read-only access.
    file.Open(Path("new.txt"), F::modeCreate | F::modeNoTruncate | F::modeRead | F::shareDenyNone);
    EXPECT_EQ(file.GetLength(), 0u);
    EXPECT_TRUE(platform::IsRegularFile(Path("new.txt")));
}

TEST_F(TLVFileTest, OpenFailuresCarryTheOwnCodeAndPath) {
    WriteText(Path("plain.txt"), "x");
    WriteText(Path("ro.txt"), "keep");
    // The read-only attribute is what makes the writing opens below fail with 104.
    ASSERT_TRUE(platform::SetFileAttributes(Path("ro.txt"), platform::kAttrReadOnly));
    ::mkdir(Path("dir").c_str(), 0777);

    struct {
        std::string strPath;
        uint32_t nFlags;
        int32_t nCode;
    } const kCases[] = {
        {Path("missing.txt"), F::modeRead | F::shareDenyNone, 101},
        {Path("nodir/x.txt"), F::modeCreate | F::modeWrite | F::shareExclusive, 101},
        {Path("plain.txt/x.txt"), F::modeCreate | F::modeWrite | F::shareExclusive, 102},
        {Path("ro.txt"), F::modeWrite | F::shareExclusive, 104},
        {Path("ro.txt"), F::modeReadWrite | F::shareDenyNone, 104},
        // Truncating is writing, whatever access the open asks for.
        {Path("ro.txt"), F::modeCreate | F::modeRead | F::shareDenyNone, 104},
        {Path("dir"), F::modeRead | F::shareDenyNone, 104},
        {Path("dir"), F::modeWrite | F::shareDenyNone, 104},
        {Path("plain.txt"), 0x3 | F::shareDenyNone, 1},
    };
    // A missing parent directory gives 101, a path through a regular file gives 102, and flags 0x3
    // give 1.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.strPath + " flags " + std::to_string(c.nFlags));
        F file;
        const CTLVException e = Failure([&] { file.Open(c.strPath, c.nFlags); });
        EXPECT_EQ(e.GetCode(), c.nCode);
        // Each message is the variant-B text for the code, then " File: " and the path.
        EXPECT_EQ(e.GetErrorMessage(), FileErrorText(c.nCode, ETextVariant::B) + " File: " + c.strPath);
        EXPECT_FALSE(file.IsOpen());
    }
    // The failed truncating open must not have emptied the read-only file.
    EXPECT_EQ(ReadText(Path("ro.txt")), "keep");
}

TEST_F(TLVFileTest, ClosedFileRefusesWork) {
    F file;
    char c = 0;
    EXPECT_EQ(Failure([&] { file.Read(&c, 1); }).GetCode(), kFileErrorInvalidHandle);
    EXPECT_EQ(Failure([&] { file.Write(&c, 1); }).GetCode(), kFileErrorInvalidHandle);
    EXPECT_EQ(Failure([&] { file.GetLength(); }).GetCode(), kFileErrorInvalidHandle);
    // Reads, writes and lengths throw 105 on a closed object, but closing one is a no-op.
    EXPECT_NO_THROW(file.Close());
}

// bConflict says whether the second open must fail with 110 while the first is held.
struct SShareCase {
    const char* pszName;
    uint32_t nFirst;
    uint32_t nSecond;
    bool bConflict;
};

// A deny-write holder excludes any writer in either order. A deny-read holder excludes readers but
// not writers, even when it only writes. Two deny-write writers exclude each other, and a missing
// share mode acts as exclusive.
constexpr SShareCase kShareCases[] = {
    {"deny-write reader, then writer", F::modeRead | F::shareDenyWrite, F::modeWrite | F::shareDenyNone,
     true},
    {"writer, then deny-write reader", F::modeWrite | F::shareDenyNone, F::modeRead | F::shareDenyWrite,
     true},
    {"two deny-write readers", F::modeRead | F::shareDenyWrite, F::modeRead | F::shareDenyWrite, false},
    {"two deny-write writers", F::modeWrite | F::shareDenyWrite, F::modeWrite | F::shareDenyWrite, true},
    {"deny-none readers and writers", F::modeReadWrite | F::shareDenyNone,
     F::modeReadWrite | F::shareDenyNone, false},
    {"deny-none reader, then exclusive", F::modeRead | F::shareDenyNone, F::modeRead | F::shareExclusive,
     true},
    {"exclusive, then reader", F::modeRead | F::shareExclusive, F::modeRead | F::shareDenyNone, true},
    {"deny-read, then writer", F::modeRead | F::shareDenyRead, F::modeWrite | F::shareDenyNone, false},
    {"deny-read, then reader", F::modeRead | F::shareDenyRead, F::modeRead | F::shareDenyNone, true},
    {"write-only deny-read, then reader", F::modeWrite | F::shareDenyRead, F::modeRead | F::shareDenyNone,
     true},
    {"no share mode is exclusive", F::modeRead, F::modeRead | F::shareDenyNone, true},
};

TEST_F(TLVFileTest, ShareModesBetweenTwoOpens) {
    const std::string strPath = Path("shared.txt");
    WriteText(strPath, "shared");
    // first and second are destroyed at the end of each pass, which releases their share modes
    // before the next case.
    for (const SShareCase& c : kShareCases) {
        SCOPED_TRACE(c.pszName);
        F first;
        first.Open(strPath, c.nFirst);
        F second;
        if (c.bConflict) {
            const CTLVException e = Failure([&] { second.Open(strPath, c.nSecond); });
            EXPECT_EQ(e.GetCode(), kFileErrorSharingViolation);
            // The sharing text has no final full stop, as variant B gives.
            EXPECT_EQ(
                e.GetErrorMessage(),
                "The process cannot access the file because it is being used by another process File: " +
                    strPath);
            EXPECT_FALSE(second.IsOpen());
        } else {
            EXPECT_NO_THROW(second.Open(strPath, c.nSecond));
        }
    }
    // Every open above has been closed, so nothing is left to conflict.
    F last;
    EXPECT_NO_THROW(last.Open(strPath, F::modeReadWrite | F::shareExclusive));
}

TEST_F(TLVFileTest, RefusedCreateLeavesTheContentsAlone) {
    const std::string strPath = Path("guarded.txt");
    WriteText(strPath, "precious");
    F holder;
    holder.Open(strPath, F::modeRead | F::shareDenyWrite);
    F intruder;
    // The share check must refuse the create before truncation, or the held file would be emptied.
    EXPECT_EQ(
        Failure([&] { intruder.Open(strPath, F::modeCreate | F::modeWrite | F::shareDenyNone); }).GetCode(),
        kFileErrorSharingViolation);
    EXPECT_EQ(ReadText(strPath), "precious");
}

TEST_F(TLVFileTest, MovingAnOpenFileKeepsItsShareMode) {
    const std::string strPath = Path("moved.txt");
    WriteText(strPath, "abc");
    F original;
    original.Open(strPath, F::modeRead | F::shareExclusive);
    // The open file, and its share mode, go to moved; original is left closed.
    F moved(std::move(original));
    EXPECT_FALSE(original.IsOpen());  // NOLINT(bugprone-use-after-move)
    F other;
    EXPECT_EQ(Failure([&] { other.Open(strPath, F::modeRead | F::shareDenyNone); }).GetCode(),
              kFileErrorSharingViolation);

    // Assigning over an open file closes it and lets its share mode go.
    moved = F();
    EXPECT_NO_THROW(other.Open(strPath, F::modeRead | F::shareDenyNone));
}

TEST_F(TLVFileTest, ShareModesHoldAcrossProcesses) {
    const std::string strPath = Path("cross.txt");
    WriteText(strPath, "x");
    int toParent[2];
    int toChild[2];
    ASSERT_EQ(::pipe(toParent), 0);
    ASSERT_EQ(::pipe(toChild), 0);

    // Nothing of this process is open while it forks, so the child's open is its own.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::close(toParent[0]);
        ::close(toChild[1]);
        // Stays 'F' if the open throws, so the parent can tell failure from success.
        char cReport = 'F';
        try {
            F holder;
            holder.Open(strPath, F::modeRead | F::shareDenyWrite);
            cReport = 'R';
            (void)!::write(toParent[1], &cReport, 1);
            char cGo = 0;
            (void)!::read(toChild[0], &cGo, 1);
        } catch (...) {
            (void)!::write(toParent[1], &cReport, 1);
        }
        ::_exit(0);
    }
    ::close(toParent[1]);
    ::close(toChild[0]);
    char cReport = 0;
    // Blocks until the child's open has happened or failed.
    ASSERT_EQ(::read(toParent[0], &cReport, 1), 1);
    ASSERT_EQ(cReport, 'R');

    F writer;
    EXPECT_EQ(Failure([&] { writer.Open(strPath, F::modeWrite | F::shareDenyNone); }).GetCode(),
              kFileErrorSharingViolation);
    // A read that also denies writing is compatible with the child's deny-write open.
    EXPECT_NO_THROW(writer.Open(strPath, F::modeRead | F::shareDenyWrite));
    writer.Close();

    ::close(toChild[1]);  // lets the child finish
    int nStatus = 0;
    // Once the child has exited, its share mode is gone, so a writer may open.
    ASSERT_EQ(::waitpid(pid, &nStatus, 0), pid);
    ::close(toParent[0]);
    EXPECT_NO_THROW(writer.Open(strPath, F::modeWrite | F::shareDenyNone));
}

TEST_F(TLVFileTest, MoveReplacesTheDestination) {
    WriteText(Path("from.txt"), "new");
    WriteText(Path("to.txt"), "old");
    F::Move(Path("from.txt"), Path("to.txt"));
    EXPECT_FALSE(platform::PathExists(Path("from.txt")));
    EXPECT_EQ(ReadText(Path("to.txt")), "new");

    // The source no longer exists, so the second move fails with 101, and the message names the
    // source path.
    const CTLVException e = Failure([&] { F::Move(Path("from.txt"), Path("to.txt")); });
    EXPECT_EQ(e.GetCode(), kFileErrorFileNotFound);
    EXPECT_EQ(e.GetErrorMessage(), "The system cannot find the file specified File: " + Path("from.txt"));
}

TEST_F(TLVFileTest, RemoveDeletesAndReportsAMissingFile) {
    WriteText(Path("gone.txt"), "x");
    F::Remove(Path("gone.txt"));
    EXPECT_FALSE(platform::PathExists(Path("gone.txt")));
    // Removing a file that is already gone reports 101 with its path.
    const CTLVException e = Failure([&] { F::Remove(Path("gone.txt")); });
    EXPECT_EQ(e.GetCode(), kFileErrorFileNotFound);
    EXPECT_EQ(e.GetErrorMessage(), "The system cannot find the file specified File: " + Path("gone.txt"));
}

TEST_F(TLVFileTest, AttributesAndTimesOfAPath) {
    const std::string strPath = Path("attr.txt");
    WriteText(strPath, "x");
    F::SetAttributes(strPath, platform::kAttrReadOnly);
    EXPECT_NE(F::GetAttributes(strPath) & platform::kAttrReadOnly, 0u);
    F::SetAttributes(strPath, platform::kAttrNormal);
    EXPECT_EQ(F::GetAttributes(strPath) & platform::kAttrReadOnly, 0u);

    platform::SFileTimes times = F::GetTimes(strPath);
    // Taking the comment's hour as 3600 seconds, one unit of nLastWrite is a ten-millionth of a
    // second.
    times.nLastWrite -= 10'000'000ull * 3600;  // an hour earlier
    F::SetTimes(strPath, times);
    EXPECT_EQ(F::GetTimes(strPath).nLastWrite, times.nLastWrite);

    // Asking about a missing path throws 101.
    EXPECT_EQ(Failure([&] { F::GetAttributes(Path("missing")); }).GetCode(), kFileErrorFileNotFound);
}

}  // namespace
}  // namespace tlvv
