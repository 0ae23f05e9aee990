/*
 * Tests dzip: round trips through dunzip, the exact header fields for a classic archive and for a
 * forced zip64 archive, failure and cancel codes, DOS time conversion and the text tables. Field
 * checks read little-endian values at offsets fixed by the zip format. They use the 9-byte input
 * "123456789" and the 8-byte entry name "data.txt", so every expected offset can be worked out by
 * hand.
 */
#include "outside/zip/Dzip.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <functional>
#include <stdexcept>

#include "outside/zip/ZipRecords.h"
#include "outside/zip/ZipTestSupport.h"

namespace tlvv {
namespace {

using namespace ziptest;

// The standard CRC-32 check value of the ASCII string "123456789".
constexpr uint32_t kCrcOf123456789 = 0xCBF43926;
constexpr size_t kNameSize = 8;  // "data.txt", the name ZipBytes gives

// The sizes are chosen around dzip's 64 KiB read chunk. 65535 bytes fits in one partial chunk, and
// 3 MiB takes 48 full chunks; the empty input deflates with no data read at all.
TEST(Dzip, RoundTripsThroughDunzip) {
    const struct {
        const char* pName;
        std::string strData;
    } cases[] = {
        {"empty", ""},
        {"one byte", "x"},
        {"65535 bytes", TextBytes(65535)},
        {"3 MiB of text", TextBytes(3 << 20)},
        {"3 MiB of random bytes", RandomBytes(3 << 20)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pName);
        const SRun zip = ZipBytes(c.strData);
        ASSERT_EQ(zip.nCode, kDzipOk);
        // The output limit equals the data size, which dunzip accepts because its limit is
        // inclusive.
        const SRun unzip = UnzipBytes(zip.strOutput, c.strData.size());
        ASSERT_EQ(unzip.nCode, kDunzipOk);
        EXPECT_TRUE(unzip.strOutput == c.strData);
    }
}

TEST(Dzip, CompressesText) {
    const std::string strText = TextBytes(1 << 20);
    const SRun zip = ZipBytes(strText);
    ASSERT_EQ(zip.nCode, kDzipOk);
    // Repetitive text must shrink to less than a quarter of its size.
    EXPECT_LT(zip.strOutput.size(), strText.size() / 4);
}

// Both headers carry the real CRC and sizes, so a reader that streams from
// the local header needs no data descriptor.
TEST(Dzip, HeadersDescribeOneDeflatedEntry) {
    const SRun zip = ZipBytes("123456789");
    ASSERT_EQ(zip.nCode, kDzipOk);
    const std::string& a = zip.strOutput;
    const size_t nCentral = CentralOffset(a);
    // The compressed size is the central offset minus the 30-byte local header and the 8-byte
    // name. This holds because the classic layout has no extra field and no data descriptor.
    const uint32_t nCompressed = static_cast<uint32_t>(nCentral - 30 - kNameSize);

    EXPECT_EQ(Le32(a, 0), 0x04034b50u);
    EXPECT_EQ(Le16(a, 4), 20);  // version needed
    // General-purpose flags at offset 6: bit 3 (data descriptor) and bit 0 (encryption) are both
    // clear.
    EXPECT_EQ(Le16(a, 6), 0);   // no data descriptor, not encrypted
    EXPECT_EQ(Le16(a, 8), 8);   // deflate
    EXPECT_EQ(Le32(a, 14), kCrcOf123456789);
    EXPECT_EQ(Le32(a, 18), nCompressed);
    EXPECT_EQ(Le32(a, 22), 9u);
    EXPECT_EQ(a.substr(30, kNameSize), "data.txt");

    EXPECT_EQ(Le32(a, nCentral), 0x02014b50u);
    EXPECT_EQ(Le16(a, nCentral + 6), 20);
    EXPECT_EQ(Le16(a, nCentral + 10), 8);
    EXPECT_EQ(Le32(a, nCentral + 16), kCrcOf123456789);
    EXPECT_EQ(Le32(a, nCentral + 20), nCompressed);
    EXPECT_EQ(Le32(a, nCentral + 24), 9u);
    // The single entry starts at offset 0.
    EXPECT_EQ(Le32(a, nCentral + 42), 0u);  // local header offset

    const size_t nEnd = a.size() - 22;
    // The end record follows the 46-byte central header and the name directly, so that header has
    // no extra field and no comment.
    EXPECT_EQ(nEnd, nCentral + 46 + kNameSize);
    EXPECT_EQ(Le32(a, nEnd), 0x06054b50u);
    EXPECT_EQ(Le16(a, nEnd + 10), 1);  // entries
    // A classic archive must not contain the zip64 end record signature anywhere.
    EXPECT_EQ(a.find("PK\x06\x06"), std::string::npos);
}

TEST(Dzip, Zip64RecordsAtForcedThreshold) {
    // A threshold of 1 makes every size reach it, forcing zip64 even for 9 bytes.
    const SRun zip = ZipBytes("123456789", /*nZip64Threshold=*/1);
    ASSERT_EQ(zip.nCode, kDzipOk);
    const std::string& a = zip.strOutput;
    const size_t nCentral = CentralOffset(a);
    ASSERT_EQ(nCentral, 0xFFFFFFFFu);  // the classic field defers to the zip64 record

    // Local header: markers in the 32-bit fields, the sizes in the extra field.
    EXPECT_EQ(Le16(a, 4), 45);
    EXPECT_EQ(Le32(a, 14), kCrcOf123456789);
    EXPECT_EQ(Le32(a, 18), 0xFFFFFFFFu);
    EXPECT_EQ(Le32(a, 22), 0xFFFFFFFFu);
    // 20 = a 4-byte id and size, plus 8-byte uncompressed and compressed sizes.
    EXPECT_EQ(Le16(a, 28), 20);  // extra length
    const size_t nExtra = 30 + kNameSize;
    EXPECT_EQ(Le16(a, nExtra), 1);
    EXPECT_EQ(Le16(a, nExtra + 2), 16);
    EXPECT_EQ(Le32(a, nExtra + 4), 9u);
    // The high 32 bits of the 8-byte uncompressed size are zero.
    EXPECT_EQ(Le32(a, nExtra + 8), 0u);
    const uint32_t nCompressed = Le32(a, nExtra + 12);

    // End records: locator -> zip64 end record -> central directory.
    const size_t nEnd = a.size() - 22;
    // The locator is 20 bytes and sits just before the 22-byte end record.
    const size_t nLocator = nEnd - 20;
    EXPECT_EQ(Le32(a, nEnd), 0x06054b50u);
    EXPECT_EQ(Le16(a, nEnd + 10), 0xFFFF);
    EXPECT_EQ(Le32(a, nLocator), 0x07064b50u);
    const size_t nZip64End = Le32(a, nLocator + 8);
    // The zip64 end record is 56 bytes with no extensible data, so it ends where the locator
    // begins.
    EXPECT_EQ(nZip64End, nLocator - 56);
    EXPECT_EQ(Le32(a, nZip64End), 0x06064b50u);
    EXPECT_EQ(Le32(a, nZip64End + 32), 1u);  // entries
    const size_t nDirectory = Le32(a, nZip64End + 48);
    // The directory follows the local header (30 bytes, the name and the 20-byte extra field) and
    // then the compressed data.
    EXPECT_EQ(nDirectory, nExtra + 20 + nCompressed);
    // The directory size equals the gap up to the zip64 end record, so the two are adjacent.
    EXPECT_EQ(Le32(a, nZip64End + 40), nZip64End - nDirectory);  // directory size

    // Central header: markers, then size, compressed size and offset in the extra field.
    EXPECT_EQ(Le32(a, nDirectory), 0x02014b50u);
    EXPECT_EQ(Le32(a, nDirectory + 20), 0xFFFFFFFFu);
    EXPECT_EQ(Le32(a, nDirectory + 42), 0xFFFFFFFFu);
    const size_t nCentralExtra = nDirectory + 46 + kNameSize;
    EXPECT_EQ(Le16(a, nCentralExtra), 1);
    // 24 = three 8-byte values: uncompressed size, compressed size and local header offset, in the
    // order ApplyZip64Extra reads them.
    EXPECT_EQ(Le16(a, nCentralExtra + 2), 24);
    EXPECT_EQ(Le32(a, nCentralExtra + 4), 9u);
    EXPECT_EQ(Le32(a, nCentralExtra + 12), nCompressed);
    EXPECT_EQ(Le32(a, nCentralExtra + 20), 0u);

    const SRun unzip = UnzipBytes(a);
    ASSERT_EQ(unzip.nCode, kDunzipOk);
    EXPECT_EQ(unzip.strOutput, "123456789");
}

TEST(Dzip, FailuresAndCancellation) {
    const std::string strInput = RandomBytes(1 << 20);
    auto command = [&]() {
        SDzipCommand c;
        c.strEntryName = "a";
        c.nInputSize = strInput.size();
        c.fnRead = [&](uint64_t nOffset, void* pBuffer, uint32_t nCount, uint32_t& nRead) {
            std::memcpy(pBuffer, strInput.data() + nOffset, nCount);
            nRead = nCount;
            return ECallback::kContinue;
        };
        c.fnWrite = [](uint64_t, const void*, uint32_t) { return ECallback::kContinue; };
        return c;
    };
    const struct {
        const char* pName;
        std::function<void(SDzipCommand&)> fnBreak;
        int nExpected;
    } cases[] = {
        {"input ends early",
         [&](SDzipCommand& c) {
             // The declared size is one byte more than the reader holds, so the last read comes
             // back short. ReadInput treats nRead != nCount as kDzipReadFailure.
             c.nInputSize += 1;
             c.fnRead = [&](uint64_t nOffset, void* pBuffer, uint32_t nCount, uint32_t& nRead) {
                 nRead = static_cast<uint32_t>(std::min<uint64_t>(nCount, strInput.size() - nOffset));
                 std::memcpy(pBuffer, strInput.data() + nOffset, nRead);
                 return ECallback::kContinue;
             };
         },
         kDzipReadFailure},
        {"read fails",
         [](SDzipCommand& c) {
             c.fnRead = [](uint64_t, void*, uint32_t, uint32_t&) { return ECallback::kFail; };
         },
         kDzipReadFailure},
        {"read throws",
         [](SDzipCommand& c) {
             // The exception is caught in ReadInput and counts as kFail.
             c.fnRead = [](uint64_t, void*, uint32_t, uint32_t&) -> ECallback {
                 throw std::runtime_error("x");
             };
         },
         kDzipReadFailure},
        {"write fails",
         [](SDzipCommand& c) {
             // The first write is the local header, so the run stops before any data is read.
             c.fnWrite = [](uint64_t, const void*, uint32_t) { return ECallback::kFail; };
         },
         kDzipWriteFailure},
        {"read cancels midway",
         [&](SDzipCommand& c) {
             // The first 64 KiB chunk is read at offset 0; the next request, at 65536, cancels.
             c.fnRead = [&](uint64_t nOffset, void* pBuffer, uint32_t nCount, uint32_t& nRead) {
                 if (nOffset > 0) {
                     return ECallback::kCancel;
                 }
                 std::memcpy(pBuffer, strInput.data(), nCount);
                 nRead = nCount;
                 return ECallback::kContinue;
             };
         },
         kDzipCanceled},
        {"write cancels",
         [](SDzipCommand& c) {
             c.fnWrite = [](uint64_t, const void*, uint32_t) { return ECallback::kCancel; };
         },
         kDzipCanceled},
        {"no entry name", [](SDzipCommand& c) { c.strEntryName.clear(); }, kDzipBadParameters},
        {"entry name too long", [](SDzipCommand& c) { c.strEntryName.assign(65536, 'n'); },
         kDzipBadParameters},
        {"no read callback", [](SDzipCommand& c) { c.fnRead = nullptr; }, kDzipBadParameters},
        {"level out of range", [](SDzipCommand& c) { c.nLevel = 10; }, kDzipBadParameters},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pName);
        SDzipCommand broken = command();
        c.fnBreak(broken);
        EXPECT_EQ(dzip(broken), c.nExpected);
    }
    // A cancel raised through the shared helper must come back as kDzipCanceled as well.
    EXPECT_EQ(ZipBytes(strInput, kZip64Threshold, CancelFromCall(5)).nCode, kDzipCanceled);
}

TEST(Dzip, EntryTimeIsLocalDosTime) {
    struct tm local {};
    local.tm_year = 2021 - 1900;
    // tm_mon counts from 0, so 2 is March, stored as month 3.
    local.tm_mon = 2;
    local.tm_mday = 4;
    local.tm_hour = 5;
    local.tm_min = 6;
    local.tm_sec = 9;  // DOS time keeps even seconds
    // -1 lets mktime decide daylight saving itself, so the result converts back to the same local
    // wall time.
    local.tm_isdst = -1;
    const struct {
        int64_t nTime;
        uint16_t nDate;
        uint16_t nTime16;
    } cases[] = {
        {mktime(&local), (41 << 9) | (3 << 5) | 4, (5 << 11) | (6 << 5) | 4},
        {0, (0 << 9) | (1 << 5) | 1, 0},  // before 1980: the earliest DOS time
    };
    for (const auto& c : cases) {
        uint16_t nDate = 0;
        uint16_t nTime = 0;
        ziprecords::ToDosDateTime(c.nTime, nDate, nTime);
        EXPECT_EQ(nDate, c.nDate);
        EXPECT_EQ(nTime, c.nTime16);
    }
}

TEST(ZipTexts, TablesAsUsersSeeThem) {
    EXPECT_STREQ(DzipText(0), "File Zipped successfully");
    EXPECT_STREQ(DzipText(9), "Error zipping file: Application canceled operation");
    EXPECT_STREQ(DzipText(21), "Error zipping file: Improper use of a multi-volume ZIP file");
    EXPECT_STREQ(DzipText(22), "");
    EXPECT_STREQ(DzipText(-1), "");

    EXPECT_STREQ(DunzipText(0), "File unzipped successfully");
    EXPECT_STREQ(DunzipText(5), "Error unzipping file: Out of memory");
    EXPECT_STREQ(DunzipText(39), "Error unzipping file: Bad CRC");
    EXPECT_STREQ(DunzipText(50), "Error unzipping file: Disk full");
    // The dunzip table has gaps: code 1 has no text, although 0 and 5 do.
    EXPECT_STREQ(DunzipText(1), "");
    EXPECT_STREQ(DunzipText(51), "");
}

}  // namespace
}  // namespace tlvv
