/*
 * Runs the POSIX file layer against real files in a fresh scratch directory per test. The tests
 * cover the mapping of attributes, file times in both directions, and the replacing behaviour of
 * moves and copies. They also check that no temporary is left after a failure, and cover textual
 * path normalisation. Where a call fails, the tests check the errno it leaves as well.
 */
#include "platform/FileSystem.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "testsupport/ScratchDirectory.h"

namespace tlvv::platform {
namespace {

// Equals 11,644,473,600 s × 10,000,000 ticks, the offset the conversion code adds.
constexpr uint64_t kUnixEpochFileTime = 116'444'736'000'000'000;  // 1970-01-01 as a file time

// A fresh directory per test under the suite's scratch root.
class FileSystemTest : public ::testing::Test {
protected:
    std::string PathOf(const std::string& strName) const { return m_scratch.PathOf(strName); }

    // The unnamed ofstream closes at the end of its statement, before chmod; chmod then sets the
    // exact mode whatever the umask.
    std::string MakeFile(const std::string& strName, const std::string& strContents,
                         mode_t nMode = 0644) const {
        const std::string strPath = PathOf(strName);
        std::ofstream(strPath, std::ios::binary) << strContents;
        ::chmod(strPath.c_str(), nMode);
        return strPath;
    }

    static std::string Contents(const std::string& strPath) {
        std::ifstream file(strPath, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }

    static mode_t ModeOf(const std::string& strPath) {
        struct stat st {};
        EXPECT_EQ(::stat(strPath.c_str(), &st), 0);
        // Masks off the file-type bits so results compare against plain octal modes.
        return st.st_mode & 07777;
    }

    // Uses EXPECT rather than ASSERT because gtest's fatal assertions require a void function.
    std::vector<std::string> Names() const {
        std::vector<SDirectoryEntry> entries;
        EXPECT_TRUE(ListDirectory(m_strDir, entries));
        std::vector<std::string> names;
        for (const SDirectoryEntry& entry : entries) {
            names.push_back(entry.strName);
        }
        return names;
    }

    // Declared before m_strDir, which is initialised from it; members initialise in declaration
    // order.
    testsupport::CScratchDirectory m_scratch{"fs"};
    const std::string m_strDir = m_scratch.Path();
};

TEST_F(FileSystemTest, AttributesFollowTypeAndWriteBits) {
    const std::string strWritable = MakeFile("rw.txt", "x", 0644);
    // 0424 has only the group write bit, which is enough to keep the file from counting as
    // read-only.
    const std::string strGroupWritable = MakeFile("gw.txt", "x", 0424);
    const std::string strReadOnly = MakeFile("ro.txt", "x", 0444);
    const std::string strDir = PathOf("dir");
    const std::string strReadOnlyDir = PathOf("rodir");
    ASSERT_EQ(::mkdir(strDir.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(strReadOnlyDir.c_str(), 0555), 0);

    struct SCase {
        std::string strPath;
        uint32_t nAttributes;
    };
    // The embedded-NUL path must fail rather than fall back to the plain file's attributes.
    const SCase cases[] = {
        {strWritable, kAttrNormal},
        {strGroupWritable, kAttrNormal},
        {strReadOnly, kAttrReadOnly},
        {strDir, kAttrDirectory},
        {strReadOnlyDir, kAttrDirectory | kAttrReadOnly},
        {PathOf("missing"), kInvalidAttributes},
        {strWritable + std::string("\0x", 2), kInvalidAttributes},  // never a shorter path
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.strPath);
        EXPECT_EQ(GetFileAttributes(c.strPath), c.nAttributes);
    }
    EXPECT_TRUE(IsRegularFile(strWritable));
    EXPECT_FALSE(IsRegularFile(strDir));
    EXPECT_TRUE(IsDirectory(strDir));
    EXPECT_FALSE(IsDirectory(strWritable));
    EXPECT_FALSE(PathExists(PathOf("missing")));
    // errno is read straight after the failing call, before anything else can overwrite it.
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(FileSystemTest, ReadOnlyToggleTouchesOnlyWriteBits) {
    const std::string strPath = MakeFile("f.txt", "x", 0664);

    // kAttrArchive is ignored; the read-only bit alone clears all three write bits of 0664.
    ASSERT_TRUE(SetFileAttributes(strPath, kAttrReadOnly | kAttrArchive));
    EXPECT_EQ(ModeOf(strPath), 0444u);
    EXPECT_EQ(GetFileAttributes(strPath), kAttrReadOnly);

    ASSERT_TRUE(SetFileAttributes(strPath, kAttrNormal));
    EXPECT_EQ(ModeOf(strPath), 0644u);  // only the owner gets write back
    EXPECT_EQ(GetFileAttributes(strPath), kAttrNormal);

    // Repeating the call leaves the mode as it is.
    ASSERT_TRUE(SetFileAttributes(strPath, kAttrNormal));
    EXPECT_EQ(ModeOf(strPath), 0644u);

    EXPECT_FALSE(SetFileAttributes(PathOf("missing"), kAttrNormal));
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(FileSystemTest, FileTimesUseFileTimeUnits) {
    const std::string strPath = MakeFile("t.txt", "x");
    // 1,000,000,000 s past 1970 plus 1,234,567 ticks (0.1234567 s), which must arrive in the file
    // as 123,456,700 ns.
    const uint64_t nWrite =
        kUnixEpochFileTime + 1'000'000'000 * 10'000'000ull + 1'234'567;  // 2001-09-09, +0.1234567 s
    const uint64_t nAccess = kUnixEpochFileTime + 500'000'000 * 10'000'000ull;

    SFileTimes before;
    ASSERT_TRUE(GetFileTimes(strPath, before));
    // The creation time comes from the file system, so only its being after 1970 is checked.
    EXPECT_GT(before.nCreation, kUnixEpochFileTime);

    SFileTimes writeOnly;
    writeOnly.nLastWrite = nWrite;
    ASSERT_TRUE(SetFileTimes(strPath, writeOnly));
    struct stat st {};
    ASSERT_EQ(::stat(strPath.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1'000'000'000);
    EXPECT_EQ(st.st_mtim.tv_nsec, 123'456'700);

    SFileTimes after;
    ASSERT_TRUE(GetFileTimes(strPath, after));
    EXPECT_EQ(after.nLastWrite, nWrite);
    // The access member was zero, so the access time must be unchanged.
    EXPECT_EQ(after.nLastAccess, before.nLastAccess);  // a zero member changes nothing
    EXPECT_EQ(GetLastWriteFileTime(strPath), nWrite);

    SFileTimes accessOnly;
    accessOnly.nLastAccess = nAccess;
    ASSERT_TRUE(SetFileTimes(strPath, accessOnly));
    ASSERT_TRUE(GetFileTimes(strPath, after));
    EXPECT_EQ(after.nLastAccess, nAccess);
    EXPECT_EQ(after.nLastWrite, nWrite);

    SFileTimes times;
    EXPECT_FALSE(GetFileTimes(PathOf("missing"), times));
    EXPECT_FALSE(SetFileTimes(PathOf("missing"), writeOnly));
    // Even with nothing to set, a missing path must fail.
    EXPECT_FALSE(SetFileTimes(PathOf("missing"), SFileTimes{}));
    EXPECT_EQ(GetLastWriteFileTime(PathOf("missing")), 0u);
}

TEST_F(FileSystemTest, SizeOnlyForRegularFiles) {
    // 99 is preset so that a call which writes nothing would show.
    uint64_t nSize = 99;
    ASSERT_TRUE(GetFileSize(MakeFile("five", "12345"), nSize));
    EXPECT_EQ(nSize, 5u);
    ASSERT_TRUE(GetFileSize(MakeFile("empty", ""), nSize));
    EXPECT_EQ(nSize, 0u);
    EXPECT_FALSE(GetFileSize(m_strDir, nSize));
    EXPECT_FALSE(GetFileSize(PathOf("missing"), nSize));
}

TEST_F(FileSystemTest, CreateRemoveAndDelete) {
    const std::string strDir = PathOf("d");
    ASSERT_TRUE(CreateDirectory(strDir));
    EXPECT_FALSE(CreateDirectory(strDir));
    EXPECT_EQ(errno, EEXIST);
    const std::string strFile = MakeFile("f", "x");
    EXPECT_FALSE(CreateDirectory(strFile));
    EXPECT_EQ(errno, EEXIST);
    // Only one level is created, so a missing parent fails.
    EXPECT_FALSE(CreateDirectory(PathOf("no/such")));

    MakeFile("d/inner", "x");
    EXPECT_FALSE(RemoveDirectory(strDir));  // not empty
    EXPECT_FALSE(DeleteFile(strDir));       // not a file
    ASSERT_TRUE(DeleteFile(strDir + "/inner"));
    ASSERT_TRUE(RemoveDirectory(strDir));
    EXPECT_FALSE(PathExists(strDir));

    ASSERT_TRUE(DeleteFile(strFile));
    EXPECT_FALSE(DeleteFile(strFile));
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(FileSystemTest, MoveReplacesTheTarget) {
    const std::string strFrom = MakeFile("from", "new contents");
    const std::string strTo = MakeFile("to", "old");
    ASSERT_TRUE(MoveFileReplace(strFrom, strTo));
    EXPECT_EQ(Contents(strTo), "new contents");
    EXPECT_FALSE(PathExists(strFrom));

    // A failed move must leave the existing target's contents alone.
    EXPECT_FALSE(MoveFileReplace(PathOf("missing"), strTo));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(Contents(strTo), "new contents");
}

TEST_F(FileSystemTest, MoveAcrossFileSystemsCopiesAndKeepsMetadata) {
    struct stat stHere {};
    struct stat stShm {};
    ASSERT_EQ(::stat(m_strDir.c_str(), &stHere), 0);
    // /dev/shm serves as a second file system only if it is on another device and writable;
    // otherwise rename would succeed directly and the copy path would go untested.
    if (::stat("/dev/shm", &stShm) != 0 || stShm.st_dev == stHere.st_dev || ::access("/dev/shm", W_OK) != 0) {
        GTEST_SKIP() << "no second writable file system";
    }
    const auto other = testsupport::CScratchDirectory::InFolder("/dev/shm", "tlvv_fs");
    const std::string strFrom = other.PathOf("from");
    // 300,000 bytes exceeds the 262,144-byte chunk, so the copy loop runs more than once.
    std::ofstream(strFrom, std::ios::binary) << std::string(300'000, 'z');  // more than one copy chunk
    ::chmod(strFrom.c_str(), 0640);
    SFileTimes times;
    times.nLastWrite = kUnixEpochFileTime + 1'234'567'890ull * 10'000'000;
    ASSERT_TRUE(SetFileTimes(strFrom, times));
    const std::string strTo = MakeFile("to", "old");

    const bool bMoved = MoveFileReplace(strFrom, strTo);
    const bool bSourceLeft = PathExists(strFrom);

    ASSERT_TRUE(bMoved);
    EXPECT_FALSE(bSourceLeft);
    EXPECT_EQ(Contents(strTo), std::string(300'000, 'z'));
    EXPECT_EQ(ModeOf(strTo), 0640u);
    EXPECT_EQ(GetLastWriteFileTime(strTo), times.nLastWrite);
    // Only "to" remains, so the temporary was renamed into place rather than left beside it.
    EXPECT_EQ(Names(), std::vector<std::string>{"to"});  // no temporary left behind
}

TEST_F(FileSystemTest, CopyReplacesContentsAndFailsCleanly) {
    const std::string strFrom = MakeFile("from", "payload", 0600);
    const std::string strTo = MakeFile("to", "previous contents", 0644);
    ASSERT_TRUE(CopyFile(strFrom, strTo));
    EXPECT_EQ(Contents(strTo), "payload");
    EXPECT_EQ(Contents(strFrom), "payload");

    ASSERT_TRUE(CopyFile(strFrom, PathOf("fresh")));
    EXPECT_EQ(Contents(PathOf("fresh")), "payload");

    // Failed copies leave the destination as it was and no stray files.
    ASSERT_TRUE(CreateDirectory(PathOf("sub")));
    EXPECT_FALSE(CopyFile(PathOf("missing"), strTo));
    // A directory source fails before any temporary is made.
    EXPECT_FALSE(CopyFile(PathOf("sub"), strTo));
    EXPECT_EQ(errno, EISDIR);
    // Copying onto a directory fails at the rename and must leave the directory as it is.
    EXPECT_FALSE(CopyFile(strFrom, PathOf("sub")));  // a directory is not replaced
    EXPECT_FALSE(CopyFile(strFrom, PathOf("nowhere/to")));
    EXPECT_EQ(Contents(strTo), "payload");
    // The listing shows that each failed attempt removed its temporary.
    EXPECT_EQ(Names(), (std::vector<std::string>{"fresh", "from", "sub", "to"}));
}

TEST_F(FileSystemTest, ListDirectoryReportsEntriesSorted) {
    MakeFile("b.txt", "x");
    MakeFile(".hidden", "x");
    ASSERT_TRUE(CreateDirectory(PathOf("a_dir")));
    ASSERT_EQ(::symlink(PathOf("a_dir").c_str(), PathOf("c_link").c_str()), 0);

    // The stale entry must be replaced, not appended to.
    std::vector<SDirectoryEntry> entries = {{"stale", true}};
    ASSERT_TRUE(ListDirectory(m_strDir, entries));
    ASSERT_EQ(entries.size(), 4u);
    // The symbolic link to a_dir must read as no directory, so a walk does not enter it.
    const std::pair<const char*, bool> expected[] = {
        {".hidden", false},
        {"a_dir", true},
        {"b.txt", false},
        {"c_link", false},  // a link to a directory is not walked into
    };
    for (size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].strName, expected[i].first);
        EXPECT_EQ(entries[i].bIsDirectory, expected[i].second) << entries[i].strName;
    }

    EXPECT_FALSE(ListDirectory(PathOf("missing"), entries));
    EXPECT_FALSE(ListDirectory(PathOf("b.txt"), entries));
}

TEST(FullPathNameTest, NormalisesWithoutTouchingTheDisk) {
    const std::string strCwd = std::filesystem::current_path().string();
    const std::string strParent = std::filesystem::current_path().parent_path().string();
    struct SCase {
        std::string strIn;
        std::string strOut;
    };
    // A working directory of "/" is handled apart so the expectation has no doubled slash.
    const SCase cases[] = {
        {"/", "/"},
        {"/a/b/../c", "/a/c"},
        {"/a//b/./c/", "/a/b/c"},
        {"/../../x", "/x"},
        {"/a/b/../../..", "/"},
        {"/no/such/dir/file.txt", "/no/such/dir/file.txt"},
        {"/a/...", "/a/..."},
        {"rel/x", strCwd == "/" ? "/rel/x" : strCwd + "/rel/x"},
        {".", strCwd},
        {"./", strCwd},
        {"..", strParent},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.strIn);
        // The sentinel shows that a failed call leaves the output untouched.
        std::string strFull = "untouched";
        ASSERT_TRUE(FullPathName(c.strIn, strFull));
        EXPECT_EQ(strFull, c.strOut);
    }
    std::string strFull = "untouched";
    EXPECT_FALSE(FullPathName("", strFull));
    // Both an empty path and an embedded NUL must fail.
    EXPECT_FALSE(FullPathName(std::string("/a\0b", 4), strFull));
    EXPECT_EQ(strFull, "untouched");
}

}  // namespace
}  // namespace tlvv::platform
