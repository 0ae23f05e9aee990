/*
 * Tests CBufferZipper end to end in a ziptest::CScratchDir: packing and unpacking a body, the
 * trimming of the configured directory, the inclusive minimum size, the fallback when the
 * directory cannot be made, and the refusal to follow links planted at the predictable temporary
 * names. Each round trip is checked byte for byte, and afterwards the directory is checked to hold
 * none of the zipper's temporary files.
 */
#include "wire/BufferZipper.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "outside/zip/ZipTestSupport.h"
#include "platform/Paths.h"
#include "platform/Process.h"

namespace tlvv {
namespace {

// Copies each character as one byte, so bodies can be compared as byte vectors.
std::vector<uint8_t> Bytes(const std::string& str) {
    return std::vector<uint8_t>(str.begin(), str.end());
}

TEST(BufferZipper, PacksAndUnpacksThroughFilesItRemoves) {
    ziptest::CScratchDir scratch;
    CBufferZipper zipper;
    // The blanks and the doubled trailing '/' test the trimming. The minimum of 0 must turn into
    // kDefaultMinimumZipSize, and "a/b" does not exist yet.
    zipper.Configure(true, 0, "  " + scratch.File("a/b") + "//  ");
    EXPECT_EQ(scratch.File("a/b"), zipper.GetDirectory());
    EXPECT_EQ(kDefaultMinimumZipSize, zipper.GetMinimumSize());

    const std::vector<uint8_t> vecBody = Bytes(ziptest::TextBytes(50000));
    const auto packed = zipper.Compress(vecBody.data(), vecBody.size());
    ASSERT_TRUE(packed.has_value());
    // The 50000-byte text must pack to fewer than 16666 bytes.
    EXPECT_LT(packed->size(), vecBody.size() / 3);
    std::string strError;
    // The limit equals the entry's size exactly, so the whole entry is allowed.
    const auto unpacked = zipper.Decompress(packed->data(), packed->size(), vecBody.size(), strError);
    ASSERT_TRUE(unpacked.has_value()) << strError;
    EXPECT_TRUE(*unpacked == vecBody);
    // is_empty throws on a missing path, so this passes only if the zipper created "a/b" and
    // removed both of its temporary files.
    EXPECT_TRUE(std::filesystem::is_empty(scratch.File("a/b")));

    // The announced size bounds what unpacking may produce.
    EXPECT_FALSE(zipper.Decompress(packed->data(), packed->size(), vecBody.size() - 1, strError).has_value());
    // A limit of 49999, one byte short, must fail with this error text from the zip routines and
    // still leave no files behind.
    EXPECT_EQ("Error unzipping file: ZIP file structure invalid", strError);
    EXPECT_TRUE(std::filesystem::is_empty(scratch.File("a/b")));
}

TEST(BufferZipper, BodiesBelowTheMinimumAreNotPacked) {
    ziptest::CScratchDir scratch;
    CBufferZipper zipper;
    zipper.Configure(true, 3000, scratch.File("z"));
    const std::vector<uint8_t> vecBody = Bytes(ziptest::TextBytes(3000));
    // 2999 is below the 3000 minimum and is not packed; exactly 3000 is packed, so the minimum is
    // inclusive.
    EXPECT_FALSE(zipper.Compress(vecBody.data(), 2999).has_value());
    EXPECT_TRUE(zipper.Compress(vecBody.data(), 3000).has_value());
}

// Sets an environment variable for one test and puts the old value back.
class CScopedEnv {
public:
    // Records whether the variable existed, so that the destructor unsets it rather than setting
    // it to an empty value.
    CScopedEnv(const char* pszName, const std::string& strValue) : m_strName(pszName) {
        const char* pszOld = std::getenv(pszName);
        m_bHadValue = pszOld != nullptr;
        // The old value is copied now, because setenv may overwrite the storage that getenv's
        // pointer refers to.
        m_strOldValue = m_bHadValue ? pszOld : "";
        ::setenv(pszName, strValue.c_str(), 1);
    }
    ~CScopedEnv() {
        if (m_bHadValue) {
            ::setenv(m_strName.c_str(), m_strOldValue.c_str(), 1);
        } else {
            ::unsetenv(m_strName.c_str());
        }
    }
    // A copy would restore the old value twice.
    CScopedEnv(const CScopedEnv&) = delete;
    CScopedEnv& operator=(const CScopedEnv&) = delete;

private:
    std::string m_strName;
    std::string m_strOldValue;
    bool m_bHadValue = false;
};

// The bodies (a login's password among them) never go to the shared system
// folder: a folder that cannot be made falls back to the program's own.
TEST(BufferZipper, ADirectoryThatCannotBeMadeFallsBackToTheProgramsOwn) {
    ziptest::CScratchDir scratch;
    // A regular file at "file" makes "file/temp" impossible to create, which forces the fallback.
    ziptest::WriteWholeFile(scratch.File("file"), "not a directory");
    std::filesystem::create_directory(scratch.File("system"));
    // Points TMPDIR at a watched folder, so any use of the system's temporary folder becomes
    // visible.
    const CScopedEnv systemTemp("TMPDIR", scratch.File("system"));
    struct stat before {};
    ASSERT_EQ(::stat(scratch.File("system").c_str(), &before), 0);
    // Any entry made and removed there afterwards moves its time visibly.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));

    CBufferZipper zipper;
    zipper.Configure(true, 0, scratch.File("file/temp"));
    const std::vector<uint8_t> vecBody = Bytes(ziptest::TextBytes(4000));
    const auto packed = zipper.Compress(vecBody.data(), vecBody.size());
    ASSERT_TRUE(packed.has_value());
    std::string strError;
    const auto unpacked = zipper.Decompress(packed->data(), packed->size(), vecBody.size(), strError);
    ASSERT_TRUE(unpacked.has_value()) << strError;
    EXPECT_TRUE(*unpacked == vecBody);

    struct stat after {};
    ASSERT_EQ(::stat(scratch.File("system").c_str(), &after), 0);
    // Both seconds and nanoseconds must match; an entry created and removed there would move the
    // folder's time.
    EXPECT_TRUE(before.st_mtim.tv_sec == after.st_mtim.tv_sec &&
                before.st_mtim.tv_nsec == after.st_mtim.tv_nsec)
        << "the system's temporary folder was used";
    EXPECT_TRUE(std::filesystem::is_empty(scratch.File("system")));
    // The fallback is "temp" beside the executable, and it must exist afterwards.
    EXPECT_TRUE(std::filesystem::is_directory(platform::JoinPath(platform::ProgramDirectory(), "temp")));
}

// The temporary names are predictable, so whoever can write in the folder
// can plant links at the next ones. None is followed: the linked file stays
// as it was, the bodies still travel through names of the zipper's own, and
// the planted links are left alone.
TEST(BufferZipper, LinksPlantedAtItsNextNamesAreNotFollowed) {
    ziptest::CScratchDir scratch;
    const std::string strDirectory = scratch.File("temp");
    std::filesystem::create_directory(strDirectory);
    const std::string strVictim = scratch.File("victim");
    ziptest::WriteWholeFile(strVictim, "precious");
    std::vector<std::string> vecLinks;
    // Rebuilds the zipper's name pattern from this process and thread, because the zipper runs on
    // the calling thread.
    const std::string strIds =
        std::to_string(::getpid()) + "_" + std::to_string(platform::CurrentThreadId()) + "_";
    for (const char* pszTag : {"orgs", "dsts", "orgr", "dstr"}) {
        // Links for n from 1 to 4 under each of the four tags, 16 in all, so every name must be
        // skipped before a free one is reached.
        for (int n = 1; n <= 4; ++n) {
            vecLinks.push_back(strDirectory + "/sp" + pszTag + strIds + std::to_string(n) + ".tmp");
            std::filesystem::create_symlink(strVictim, vecLinks.back());
        }
    }

    CBufferZipper zipper;
    zipper.Configure(true, 0, strDirectory);
    const std::vector<uint8_t> vecBody = Bytes(ziptest::TextBytes(5000));
    const auto packed = zipper.Compress(vecBody.data(), vecBody.size());
    ASSERT_TRUE(packed.has_value());
    std::string strError;
    const auto unpacked = zipper.Decompress(packed->data(), packed->size(), vecBody.size(), strError);
    ASSERT_TRUE(unpacked.has_value()) << strError;
    EXPECT_TRUE(*unpacked == vecBody);

    // No write through a link reached the victim file.
    EXPECT_EQ(ziptest::ReadWholeFile(strVictim), "precious");
    for (const std::string& strLink : vecLinks) {
        EXPECT_TRUE(std::filesystem::is_symlink(strLink)) << strLink;
    }
    const auto nEntries = std::distance(std::filesystem::directory_iterator(strDirectory),
                                        std::filesystem::directory_iterator());
    // distance is signed, so it is cast for the comparison. Only the 16 links may remain in the
    // folder.
    EXPECT_EQ(static_cast<std::size_t>(nEntries), vecLinks.size()) << "the zipper's own files are removed";
}

}  // namespace
}  // namespace tlvv
