// Archives written by dzip must open in other zip tools, and archives those
// tools write must extract with dunzip: clients use whatever zip code they
// have.
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <vector>

#include "outside/zip/ZipTestSupport.h"

namespace tlvv {
namespace {

using namespace ziptest;

// Checks that an archive holds one deflated entry "data.txt" with the given
// contents and local modification time, and passes the reader's own test.
constexpr const char* kPythonReader = R"(
import sys, zipfile
archive, expected, when = sys.argv[1:4]
with zipfile.ZipFile(archive) as z:
    infos = z.infolist()
    assert len(infos) == 1, infos
    info = infos[0]
    assert info.filename == 'data.txt', info.filename
    assert info.compress_type == zipfile.ZIP_DEFLATED, info.compress_type
    assert info.date_time == tuple(int(x) for x in when.split(',')), info.date_time
    assert z.testzip() is None
    assert z.read(info) == open(expected, 'rb').read()
)";

// Writes an archive of one input in one of several layouts.
constexpr const char* kPythonWriter = R"(
import sys, zipfile
archive, source, mode = sys.argv[1:4]
data = open(source, 'rb').read()

class Unseekable:  # makes the writer fall back to data descriptors
    def __init__(self, f): self.f = f
    def write(self, b): return self.f.write(b)
    def flush(self): self.f.flush()

with open(archive, 'wb') as f:
    method = zipfile.ZIP_STORED if mode.startswith('stored') else zipfile.ZIP_DEFLATED
    target = Unseekable(f) if mode.endswith('stream') else f
    with zipfile.ZipFile(target, 'w', compression=method) as z:
        if mode == 'directory':
            z.writestr(zipfile.ZipInfo('folder/'), b'')
        else:
            with z.open('entry.bin', 'w', force_zip64=(mode == 'zip64')) as e:
                e.write(data)
        if mode == 'two entries':
            z.writestr('second.txt', b'second')
        if mode == 'comment':
            z.comment = b'PK\x05\x06' + b'looks like an end record, but is a comment' * 2
)";

// Every test puts its archives, scripts and outputs in the fixture's scratch directory and hands
// them to outside tools through RunShell. The files are reused from one loop iteration to the
// next.
class ZipInterop : public testing::Test {
protected:
    // The tools are part of the machine's setup; a machine without them
    // cannot check interoperability, which is not a fault of this code.
    void RequireTool(const char* pName) {
        // GTEST_SKIP marks the test skipped, not failed, with the tool's name in the message.
        if (!HaveTool(pName)) {
            GTEST_SKIP() << pName << " is not installed";
        }
    }

    // Writes the script text to a file in the scratch directory and returns its path, so the shell
    // command needs only that quoted path.
    std::string Script(const char* pName, const char* pText) {
        const std::string strPath = m_dir.File(pName);
        WriteWholeFile(strPath, pText);
        return strPath;
    }

    CScratchDir m_dir;
};

// The name is given to SCOPED_TRACE, so a failing assertion shows which sample it came from.
struct SSample {
    const char* pName;
    std::string strData;
};

// The samples cover the smallest entries, zero bytes and one byte, and two 1 MiB inputs: text that
// deflates well and random bytes that barely compress.
std::vector<SSample> Samples() {
    return {{"empty", ""},
            {"one byte", "x"},
            {"1 MiB of text", TextBytes(1 << 20)},
            {"1 MiB of random bytes", RandomBytes(1 << 20)}};
}

TEST_F(ZipInterop, OurArchivesOpenInUnzip) {
    RequireTool("unzip");
    const std::string strArchive = m_dir.File("ours.zip");
    const std::string strOut = m_dir.File("out");
    for (const SSample& sample : Samples()) {
        // Each sample is archived twice, once with the default kZip64Threshold and once with a
        // threshold of 1; the trace labels the run with threshold 1 as zip64.
        for (const uint64_t nThreshold : {kZip64Threshold, uint64_t{1}}) {
            SCOPED_TRACE(testing::Message() << sample.pName << (nThreshold == 1 ? ", zip64" : ""));
            const SRun zip = ZipBytes(sample.strData, nThreshold);
            ASSERT_EQ(zip.nCode, kDzipOk);
            WriteWholeFile(strArchive, zip.strOutput);
            // unzip -t checks the entry's CRC, and the output is discarded so that only the exit
            // status counts. unzip -p on the next line extracts to stdout, which is captured in
            // strOut.
            EXPECT_EQ(RunShell("unzip -t -qq " + ShellQuote(strArchive) + " >/dev/null 2>&1"), 0);
            ASSERT_EQ(RunShell("unzip -p " + ShellQuote(strArchive) + " > " + ShellQuote(strOut)), 0);
            // Comparing with == under EXPECT_TRUE means a failure does not print two megabyte-long
            // strings.
            EXPECT_TRUE(ReadWholeFile(strOut) == sample.strData);
        }
    }
}

TEST_F(ZipInterop, OurArchivesOpenInPython) {
    RequireTool("python3");
    const std::string strReader = Script("reader.py", kPythonReader);
    const std::string strArchive = m_dir.File("ours.zip");
    const std::string strExpected = m_dir.File("expected");
    // ZipBytes stamps the entry with this time.
    const time_t nWhen = 1600000000;
    struct tm local {};
    localtime_r(&nWhen, &local);
    // Builds the comma-separated tuple that the reader compares with info.date_time. It uses local
    // time with a full year and a 1-based month, and rounds seconds down to even because DOS times
    // store seconds / 2; 41 seconds becomes 40. It contains only digits and commas, so it goes
    // into the command unquoted.
    const std::string strWhen = std::to_string(local.tm_year + 1900) + "," +
                                std::to_string(local.tm_mon + 1) + "," + std::to_string(local.tm_mday) + "," +
                                std::to_string(local.tm_hour) + "," + std::to_string(local.tm_min) + "," +
                                std::to_string(local.tm_sec / 2 * 2);
    for (const SSample& sample : Samples()) {
        for (const uint64_t nThreshold : {kZip64Threshold, uint64_t{1}}) {
            SCOPED_TRACE(testing::Message() << sample.pName << (nThreshold == 1 ? ", zip64" : ""));
            const SRun zip = ZipBytes(sample.strData, nThreshold);
            ASSERT_EQ(zip.nCode, kDzipOk);
            WriteWholeFile(strArchive, zip.strOutput);
            WriteWholeFile(strExpected, sample.strData);
            EXPECT_EQ(RunShell("python3 " + ShellQuote(strReader) + " " + ShellQuote(strArchive) + " " +
                               ShellQuote(strExpected) + " " + strWhen),
                      0);
        }
    }
}

TEST_F(ZipInterop, PythonArchivesExtract) {
    RequireTool("python3");
    const std::string strWriter = Script("writer.py", kPythonWriter);
    const std::string strSource = m_dir.File("source");
    const std::string strArchive = m_dir.File("theirs.zip");
    const std::string strData = TextBytes(300000);
    WriteWholeFile(strSource, strData);
    // The "stream" modes write through an object with no seek, which makes the writer use data
    // descriptors. "comment" puts an end-record signature inside the archive comment, so dunzip
    // must pick the record whose comment reaches the end of the archive. A second entry or a lone
    // directory entry must fail with the codes listed.
    const struct {
        const char* pMode;
        int nExpected;
    } cases[] = {
        {"deflated", kDunzipOk},
        {"stored", kDunzipOk},
        {"deflated stream", kDunzipOk},
        {"stored stream", kDunzipOk},
        {"zip64", kDunzipOk},
        {"comment", kDunzipOk},
        {"two entries", kDunzipBadStructure},
        {"directory", kDunzipNoFiles},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pMode);
        // The mode is quoted as a single argument because modes such as "two entries" contain
        // spaces. The writer opens the archive with 'wb', which replaces the previous iteration's
        // file.
        ASSERT_EQ(RunShell("python3 " + ShellQuote(strWriter) + " " + ShellQuote(strArchive) + " " +
                           ShellQuote(strSource) + " " + ShellQuote(c.pMode)),
                  0);
        const SRun unzip = UnzipBytes(ReadWholeFile(strArchive));
        EXPECT_EQ(unzip.nCode, c.nExpected);
        // Output is compared only for cases expected to extract.
        if (c.nExpected == kDunzipOk) {
            EXPECT_TRUE(unzip.strOutput == strData);
        }
    }
}

TEST_F(ZipInterop, ZipToolArchivesExtract) {
    RequireTool("zip");
    const std::string strSource = m_dir.File("source");
    const std::string strOther = m_dir.File("other");
    const std::string strArchive = m_dir.File("theirs.zip");
    // One entry holds both incompressible random bytes and compressible text.
    const std::string strData = RandomBytes(100000) + TextBytes(300000);
    WriteWholeFile(strSource, strData);
    WriteWholeFile(strOther, "other");
    const std::string a = ShellQuote(strArchive);
    const std::string s = ShellQuote(strSource);
    const struct {
        const char* pName;
        std::string strCommand;
        int nExpected;
    } cases[] = {
        {"deflated", "zip -q -j " + a + " " + s, kDunzipOk},
        {"stored", "zip -q -j -0 " + a + " " + s, kDunzipOk},
        // Streaming from a pipe to a pipe forces data descriptors.
        {"streamed", "cat " + s + " | zip -q - - | cat > " + a, kDunzipOk},
        {"zip64", "zip -q -j -fz " + a + " " + s, kDunzipOk},
        {"encrypted", "zip -q -j -P secret " + a + " " + s, kDunzipEncrypted},
        {"two entries", "zip -q -j " + a + " " + s + " " + ShellQuote(strOther), kDunzipBadStructure},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pName);
        // zip adds to an archive that already exists rather than replacing it. Without this
        // removal, entries from earlier cases would pile up in the next archive.
        std::remove(strArchive.c_str());
        ASSERT_EQ(RunShell(c.strCommand), 0);
        const SRun unzip = UnzipBytes(ReadWholeFile(strArchive));
        EXPECT_EQ(unzip.nCode, c.nExpected);
        if (c.nExpected == kDunzipOk) {
            EXPECT_TRUE(unzip.strOutput == strData);
        }
    }
}

}  // namespace
}  // namespace tlvv
