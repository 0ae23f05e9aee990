#include "common/ZipFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "common/TLVException.h"
#include "outside/zip/ZipTestSupport.h"

namespace tlvv {
namespace {

using namespace ziptest;

class ZipFileTest : public testing::Test {
protected:
    // Runs fn and returns the CTLVException it throws; fails the test when
    // it throws nothing.
    static CTLVException Thrown(const std::function<void()>& fn) {
        try {
            fn();
        } catch (const CTLVException& e) {
            return e;
        }
        ADD_FAILURE() << "no CTLVException";
        return CTLVException("", 0);
    }

    static bool Exists(const std::string& strPath) { return std::filesystem::exists(strPath); }

    CScratchDir m_dir;
    const std::string m_strSource = m_dir.File("report.txt");
    const std::string m_strArchive = m_dir.File("report.zip");
    const std::string m_strTarget = m_dir.File("restored.txt");
};

TEST_F(ZipFileTest, RoundTripsThroughFiles) {
    const struct {
        const char* pName;
        std::string strData;
    } cases[] = {
        {"empty", ""},
        {"65535 bytes of text", TextBytes(65535)},
        {"3 MiB of random bytes", RandomBytes(3 << 20)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pName);
        std::filesystem::remove(m_strArchive);
        std::filesystem::remove(m_strTarget);
        WriteWholeFile(m_strSource, c.strData);
        ZipFile(m_strSource, m_strArchive);

        // One entry named after the file; the local header was rewritten in
        // place with the CRC and size the central directory has.
        const std::string strArchive = ReadWholeFile(m_strArchive);
        ASSERT_GT(strArchive.size(), 30u + 10u);
        EXPECT_EQ(strArchive.substr(30, 10), "report.txt");
        const size_t nCentral = CentralOffset(strArchive);
        EXPECT_EQ(Le32(strArchive, 14), Le32(strArchive, nCentral + 16));
        EXPECT_EQ(Le32(strArchive, 18), Le32(strArchive, nCentral + 20));

        UnzipFile(m_strArchive, m_strTarget, {}, c.strData.size());
        EXPECT_TRUE(ReadWholeFile(m_strTarget) == c.strData);
    }
}

TEST_F(ZipFileTest, CancelDuringLongZipFailsAndRemovesArchive) {
    WriteWholeFile(m_strSource, RandomBytes(4 << 20));
    const CTLVException e = Thrown([&] { ZipFile(m_strSource, m_strArchive, CancelFromCall(10)); });
    EXPECT_EQ(e.GetCode(), FT_ZIP_FAILED);
    EXPECT_EQ(e.GetErrorMessage(), "Error zipping file: Application canceled operation");
    EXPECT_FALSE(Exists(m_strArchive));
}

TEST_F(ZipFileTest, UnzipFailuresCarryTheTextAndRemoveTarget) {
    const std::string strData = TextBytes(200000);
    WriteWholeFile(m_strSource, strData);
    ZipFile(m_strSource, m_strArchive);
    const std::string strGood = ReadWholeFile(m_strArchive);
    std::string strBadCrc = strGood;
    const size_t nCentral = CentralOffset(strBadCrc);
    PutLe32(strBadCrc, nCentral + 16, Le32(strBadCrc, nCentral + 16) ^ 0x100);

    const struct {
        const char* pName;
        std::string strArchive;
        uint64_t nMaxOutput;
        ZipCancelPoll fnCancel;
        const char* pMessage;
    } cases[] = {
        {"bad CRC", strBadCrc, strData.size(), {}, "Error unzipping file: Bad CRC"},
        {"over the limit",
         strGood,
         strData.size() - 1,
         {},
         "Error unzipping file: ZIP file structure invalid"},
        {"not an archive", strData, UINT64_MAX, {}, "Error unzipping file: ZIP file structure invalid"},
        {"canceled", strGood, UINT64_MAX, CancelFromCall(4),
         "Error unzipping file: Application canceled operation"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pName);
        WriteWholeFile(m_strArchive, c.strArchive);
        const CTLVException e =
            Thrown([&] { UnzipFile(m_strArchive, m_strTarget, c.fnCancel, c.nMaxOutput); });
        EXPECT_EQ(e.GetCode(), FT_UNZIP_FAILED);
        EXPECT_EQ(e.GetErrorMessage(), c.pMessage);
        EXPECT_FALSE(Exists(m_strTarget));
    }
}

// Sets the process's file-creation mask for one test and puts the old one back.
class CScopedUmask {
public:
    explicit CScopedUmask(mode_t nMask) : m_nOld(::umask(nMask)) {}
    ~CScopedUmask() { ::umask(m_nOld); }
    CScopedUmask(const CScopedUmask&) = delete;
    CScopedUmask& operator=(const CScopedUmask&) = delete;

private:
    mode_t m_nOld;
};

// The output is a temporary file that may hold a password: it is created
// new and for the owner alone, whatever the mask. A name that already
// exists, a planted link above all, is refused and left as it is; the file
// the link points at is never written.
TEST_F(ZipFileTest, OutputIsCreatedNewAndPrivate) {
    WriteWholeFile(m_strSource, TextBytes(5000));
    const std::string strGoodArchive = m_dir.File("good.zip");
    ZipFile(m_strSource, strGoodArchive);
    const std::string strVictim = m_dir.File("victim");
    const struct {
        const char* pName;
        std::string strOutput;
        std::function<void()> fnRun;
    } cases[] = {
        {"zip", m_strArchive, [&] { ZipFile(m_strSource, m_strArchive); }},
        {"unzip", m_strTarget, [&] { UnzipFile(strGoodArchive, m_strTarget, {}, UINT64_MAX); }},
    };
    const CScopedUmask noMask(0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pName);
        WriteWholeFile(strVictim, "precious");
        std::filesystem::create_symlink(strVictim, c.strOutput);
        EXPECT_EQ(Thrown(c.fnRun).GetCode(), kFileErrorFileExists);
        EXPECT_EQ(ReadWholeFile(strVictim), "precious");
        EXPECT_TRUE(std::filesystem::is_symlink(c.strOutput));

        std::filesystem::remove(c.strOutput);
        c.fnRun();
        struct stat st {};
        ASSERT_EQ(::lstat(c.strOutput.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, 0600u);
    }
}

// A missing file is the file layer's failure, reported in its own terms,
// and nothing is created on the other side.
TEST_F(ZipFileTest, MissingInputIsAFileError) {
    CTLVException e = Thrown([&] { ZipFile(m_strSource, m_strArchive); });
    EXPECT_EQ(e.GetCode(), kFileErrorFileNotFound);
    EXPECT_FALSE(Exists(m_strArchive));

    e = Thrown([&] { UnzipFile(m_strArchive, m_strTarget, {}, UINT64_MAX); });
    EXPECT_EQ(e.GetCode(), kFileErrorFileNotFound);
    EXPECT_FALSE(Exists(m_strTarget));
}

}  // namespace
}  // namespace tlvv
