/*
 * Checks the directory helpers against real files in a fresh scratch directory: path creation with
 * trimming and failure reporting, clearing the read-only bit, forced deletion, and tree deletion
 * through links. Each test builds its files with WriteFile and platform calls, runs a helper, then
 * inspects the result through platform queries, not through the helpers under test.
 */
#include "common/DirectoryHelpers.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>

#include "common/ErrorText.h"
#include "platform/FileSystem.h"
#include "testsupport/ScratchDirectory.h"

namespace tlvv {
namespace {

// A fresh directory under the test scratch root, removed afterwards by the
// scratch helper (not with the helpers under test).
class DirectoryHelpersTest : public ::testing::Test {
protected:
    std::string Path(const std::string& strName) const { return m_scratch.PathOf(strName); }
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the caller goes on.
    void WriteFile(const std::string& strPath, const std::string& strText = "x") const {
        std::ofstream(strPath) << strText;
    }

    testsupport::CScratchDirectory m_scratch{"dirhelpers"};
};

bool IsReadOnly(const std::string& strPath) {
    return (platform::GetFileAttributes(strPath) & platform::kAttrReadOnly) != 0;
}

TEST_F(DirectoryHelpersTest, CreatesTwoMissingLevels) {
    // Surrounding blanks and a final slash do not matter.
    CreateDirectoryPath("  " + Path("upper/lower") + "/ ");
    EXPECT_TRUE(platform::IsDirectory(Path("upper")));
    EXPECT_TRUE(platform::IsDirectory(Path("upper/lower")));
}

TEST_F(DirectoryHelpersTest, ExistingPathIsLeftAlone) {
    CreateDirectoryPath(Path("a/b"));
    WriteFile(Path("a/b/keep.txt"));
    EXPECT_NO_THROW(CreateDirectoryPath(Path("a/b")));
    EXPECT_NO_THROW(CreateDirectoryPath("/"));
    EXPECT_TRUE(platform::IsRegularFile(Path("a/b/keep.txt")));
}

// Because "plain" is a regular file, creating plain/sub fails with ENOTDIR, and the message must
// name plain/sub, the failing prefix, not the full requested path.
TEST_F(DirectoryHelpersTest, FailureNamesTheFailingPrefix) {
    WriteFile(Path("plain"));
    try {
        CreateDirectoryPath(Path("plain/sub/deeper"));
        FAIL() << "no exception";
    } catch (const CTLVException& e) {
        EXPECT_EQ(e.GetCode(), ENOTDIR);
        EXPECT_EQ(e.GetErrorMessage(), SystemErrorText(ENOTDIR, Path("plain/sub")));
    }
}

TEST_F(DirectoryHelpersTest, ClearReadOnlyMakesTheFileWritable) {
    WriteFile(Path("ro.txt"));
    ASSERT_TRUE(platform::SetFileAttributes(Path("ro.txt"), platform::kAttrReadOnly));
    ASSERT_TRUE(IsReadOnly(Path("ro.txt")));

    ClearReadOnly(Path("ro.txt"));
    EXPECT_FALSE(IsReadOnly(Path("ro.txt")));
    // A missing file yields invalid attributes, so ClearReadOnly returns without throwing.
    EXPECT_NO_THROW(ClearReadOnly(Path("missing.txt")));
}

TEST_F(DirectoryHelpersTest, DeleteFileForcedRemovesReadOnlyFilesAndIgnoresMissingOnes) {
    WriteFile(Path("ro.txt"));
    ASSERT_TRUE(platform::SetFileAttributes(Path("ro.txt"), platform::kAttrReadOnly));
    DeleteFileForced(Path("ro.txt"));
    EXPECT_FALSE(platform::PathExists(Path("ro.txt")));
    // The file is gone now; the noexcept call must swallow the failure.
    DeleteFileForced(Path("ro.txt"));
}

TEST_F(DirectoryHelpersTest, DeleteDirectoryTreeRemovesEverythingBelowButNotLinkTargets) {
    CreateDirectoryPath(Path("tree/a/b"));
    CreateDirectoryPath(Path("tree/empty"));
    WriteFile(Path("tree/top.txt"));
    WriteFile(Path("tree/a/b/deep.txt"));
    ASSERT_TRUE(platform::SetFileAttributes(Path("tree/a/b/deep.txt"), platform::kAttrReadOnly));
    // Whatever a link inside the tree points at lies outside it and stays as it is.
    CreateDirectoryPath(Path("outside"));
    WriteFile(Path("outside/kept.txt"));
    ASSERT_TRUE(platform::SetFileAttributes(Path("outside/kept.txt"), platform::kAttrReadOnly));
    // Deletion must remove both links themselves, not what they point at, leaving the outside file
    // present and still read-only.
    ASSERT_EQ(::symlink(Path("outside").c_str(), Path("tree/a/dirlink").c_str()), 0);
    ASSERT_EQ(::symlink(Path("outside/kept.txt").c_str(), Path("tree/filelink").c_str()), 0);

    DeleteDirectoryTree(Path("tree"));

    EXPECT_FALSE(platform::PathExists(Path("tree")));
    EXPECT_TRUE(platform::IsRegularFile(Path("outside/kept.txt")));
    EXPECT_TRUE(IsReadOnly(Path("outside/kept.txt")));
}

TEST_F(DirectoryHelpersTest, DeleteDirectoryTreeOfNothingDoesNothing) {
    DeleteDirectoryTree("");
    // Listing fails here, and the removal failure is silent.
    DeleteDirectoryTree(Path("missing"));
    EXPECT_TRUE(platform::IsDirectory(m_scratch.Path()));
}

}  // namespace
}  // namespace tlvv
