/*
 * Tests dunzip against archives built by the dzip helper and then damaged, truncated or given
 * callbacks that fail. Each test builds a small valid archive with SmallArchive, changes header
 * fields at offsets from the zip format, and checks the returned EDunzip code. Every run through
 * UnzipBytes also asserts that bReadOutside stays false. Threshold 1 forces zip64 records, so both
 * archive layouts get the same checks.
 */
#include "outside/zip/Dunzip.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "outside/zip/ZipTestSupport.h"

namespace tlvv {
namespace {

using namespace ziptest;

// EXPECT_EQ rather than ASSERT_EQ lets the helper still return the output, so a failed zip shows
// up as a failure in the calling test.
std::string SmallArchive(const std::string& strData, uint64_t nZip64Threshold = kZip64Threshold) {
    const SRun zip = ZipBytes(strData, nZip64Threshold);
    EXPECT_EQ(zip.nCode, kDzipOk);
    return zip.strOutput;
}

// Every case damages its own copy of one archive of 1000 text bytes, so each expected code comes
// from one changed field.
TEST(Dunzip, RejectsWhatIsNotOneReadableEntry) {
    const std::string strData = TextBytes(1000);
    const std::string strArchive = SmallArchive(strData);
    // Offsets below are relative to the one central header (46 bytes plus the name) and the end
    // record.
    const size_t nCentral = CentralOffset(strArchive);
    // The end record is 22 bytes because the archive carries no comment, so it is the last 22
    // bytes.
    const size_t nEnd = strArchive.size() - 22;
    const struct {
        const char* pName;
        std::function<void(std::string&)> fnDamage;
        int nExpected;
    } cases[] = {
        {"CRC differs", [&](std::string& a) { PutLe32(a, nCentral + 16, Le32(a, nCentral + 16) ^ 1); },
         kDunzipBadCrc},
        {"encrypted", [&](std::string& a) { PutLe16(a, nCentral + 8, 1); }, kDunzipEncrypted},
        {"strongly encrypted", [&](std::string& a) { PutLe16(a, nCentral + 8, 0x41); }, kDunzipEncrypted},
        {"unknown method", [&](std::string& a) { PutLe16(a, nCentral + 10, 12); }, kDunzipUnknownMethod},
        {"stored with sizes that differ", [&](std::string& a) { PutLe16(a, nCentral + 10, 0); },
         kDunzipBadStructure},
        {"two entries",
         [&](std::string& a) {
             // Offsets 8 and 10 hold this disk's entry count and the total count. Setting both
             // keeps the one-disk check passing, so ReadCentralEntry rejects the count of 2
             // itself.
             PutLe16(a, nEnd + 8, 2);
             PutLe16(a, nEnd + 10, 2);
         },
         kDunzipBadStructure},
        {"no entries",
         [&](std::string& a) {
             // Both counts are set to 0 for the same reason; ReadCentralEntry then returns
             // kDunzipNoFiles before it reads any header.
             PutLe16(a, nEnd + 8, 0);
             PutLe16(a, nEnd + 10, 0);
         },
         kDunzipNoFiles},
        {"directory entry", [&](std::string& a) { a[nCentral + 46 + 7] = '/'; }, kDunzipNoFiles},
        {"second disk", [&](std::string& a) { PutLe16(a, nEnd + 4, 1); }, kDunzipBadStructure},
        {"local header offset off by one", [&](std::string& a) { PutLe32(a, nCentral + 42, 1); },
         kDunzipBadStructure},
        {"directory offset off by one", [&](std::string& a) { PutLe32(a, nEnd + 16, nCentral + 1); },
         kDunzipBadStructure},
        {"directory beyond the end record", [&](std::string& a) { PutLe32(a, nEnd + 12, 1000); },
         kDunzipBadStructure},
        {"compressed size reaches into the directory",
         [&](std::string& a) { PutLe32(a, nCentral + 20, Le32(a, nCentral + 20) + 1); }, kDunzipBadStructure},
        {"compressed size cuts the stream short",
         [&](std::string& a) { PutLe32(a, nCentral + 20, Le32(a, nCentral + 20) - 1); },
         kDunzipUnexpectedEnd},
        {"comment length past the end", [&](std::string& a) { PutLe16(a, nEnd + 20, 1); },
         kDunzipUnexpectedEnd},
        {"not an archive", [](std::string& a) { a = "plain text, not an archive at all"; },
         kDunzipBadStructure},
        {"empty file", [](std::string& a) { a.clear(); }, kDunzipUnexpectedEnd},
        {"only an end record",
         [](std::string& a) { a = std::string("PK\x05\x06", 4) + std::string(18, '\0'); }, kDunzipNoFiles},
    };
    // The loop starts from a fresh copy each time, so damage never builds up across cases.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pName);
        std::string strDamaged = strArchive;
        c.fnDamage(strDamaged);
        const SRun unzip = UnzipBytes(strDamaged);
        EXPECT_EQ(unzip.nCode, c.nExpected);
        EXPECT_FALSE(unzip.bReadOutside);
    }
}

// Every proper prefix is tried, from the empty string up to one byte short. Both the classic
// layout and the zip64 layout are covered.
TEST(Dunzip, EveryTruncationIsUnexpectedEnd) {
    for (const uint64_t nThreshold : {kZip64Threshold, uint64_t{1}}) {
        const std::string strArchive = SmallArchive(TextBytes(300), nThreshold);
        for (size_t nSize = 0; nSize < strArchive.size(); ++nSize) {
            SCOPED_TRACE(nSize);
            const SRun unzip = UnzipBytes(strArchive.substr(0, nSize));
            ASSERT_EQ(unzip.nCode, kDunzipUnexpectedEnd);
            ASSERT_FALSE(unzip.bReadOutside);
        }
    }
}

// Whatever single byte is damaged, dunzip either fails with a code of its
// table or returns exactly the original bytes (names and times are not
// covered by the CRC), and never reads outside the archive.
TEST(Dunzip, DamagedBytesNeverYieldWrongOutput) {
    // Each byte gets three masks: the lowest bit, the highest bit and all bits.
    const std::string strData = TextBytes(300);
    for (const uint64_t nThreshold : {kZip64Threshold, uint64_t{1}}) {
        const std::string strArchive = SmallArchive(strData, nThreshold);
        for (size_t nByte = 0; nByte < strArchive.size(); ++nByte) {
            for (const uint8_t nMask : {0x01, 0x80, 0xFF}) {
                std::string strDamaged = strArchive;
                strDamaged[nByte] = static_cast<char>(strDamaged[nByte] ^ nMask);
                // The second argument is 1 MiB, well above the 300 bytes, so only the damage can
                // cause a failure.
                const SRun unzip = UnzipBytes(strDamaged, 1 << 20);
                SCOPED_TRACE(testing::Message() << "byte " << nByte << " mask " << int{nMask});
                ASSERT_FALSE(unzip.bReadOutside);
                // DunzipText gives an empty text for a code outside its table. A non-empty first
                // character therefore proves the code is one of the table's codes.
                ASSERT_NE(*DunzipText(unzip.nCode), '\0');
                if (unzip.nCode == kDunzipOk) {
                    // Success is allowed only when the output matches byte for byte.
                    ASSERT_TRUE(unzip.strOutput == strData);
                }
            }
        }
    }
}

TEST(Dunzip, OutputLimitStopsZipBombs) {
    // 64 MiB of zeros deflates to under 100 KiB, which the next assertion checks.
    const std::string strZeros(64 << 20, '\0');
    const std::string strBomb = SmallArchive(strZeros);
    ASSERT_LT(strBomb.size(), 100u << 10);

    // Declared honestly: refused before anything is inflated.
    SRun unzip = UnzipBytes(strBomb, 1 << 20);
    // With the true 64 MiB uncompressed size above the 1 MiB limit, the run must fail with empty
    // output.
    EXPECT_EQ(unzip.nCode, kDunzipBadStructure);
    EXPECT_TRUE(unzip.strOutput.empty());

    // Declared small: inflation stops at the declared size.
    std::string strLying = strBomb;
    // Offset 22 of the local header and offset 24 of the central header both hold the uncompressed
    // size. Both are set to 1000 so the two headers agree.
    PutLe32(strLying, 22, 1000);
    PutLe32(strLying, CentralOffset(strLying) + 24, 1000);
    // No output limit is set here, so only the declared size of 1000 can stop inflation.
    unzip = UnzipBytes(strLying, UINT64_MAX);
    EXPECT_EQ(unzip.nCode, kDunzipBadStructure);
    EXPECT_LE(unzip.strOutput.size(), 1000u);

    // The limit itself is inclusive.
    const std::string strText = TextBytes(100000);
    const std::string strArchive = SmallArchive(strText);
    // A limit equal to the 100000-byte size passes; a limit one byte lower fails.
    EXPECT_EQ(UnzipBytes(strArchive, strText.size()).nCode, kDunzipOk);
    EXPECT_EQ(UnzipBytes(strArchive, strText.size() - 1).nCode, kDunzipBadStructure);
}

TEST(Dunzip, CallbacksCanCancelOrFail) {
    // One MiB of random bytes barely compresses, so reading and writing take many callback calls.
    const std::string strArchive = SmallArchive(RandomBytes(1 << 20));
    EXPECT_EQ(UnzipBytes(strArchive, UINT64_MAX, CancelFromCall(1)).nCode, kDunzipCanceled);
    EXPECT_EQ(UnzipBytes(strArchive, UINT64_MAX, CancelFromCall(8)).nCode, kDunzipCanceled);

    // A fresh command is built for each case, so each case replaces exactly one callback of a
    // working command.
    auto command = [&]() {
        SDunzipCommand c;
        c.nArchiveSize = strArchive.size();
        c.nMaxOutput = UINT64_MAX;
        c.fnRead = [&](uint64_t nOffset, void* pBuffer, uint32_t nCount, uint32_t& nRead) {
            // The memcpy has no bounds check of its own. It relies on CArchiveSource::Read
            // refusing any range past nArchiveSize before it calls fnRead.
            std::memcpy(pBuffer, strArchive.data() + nOffset, nCount);
            nRead = nCount;
            return ECallback::kContinue;
        };
        c.fnWrite = [](const void*, uint32_t) { return ECallback::kContinue; };
        return c;
    };
    SDunzipCommand c = command();
    ASSERT_EQ(dunzip(c), kDunzipOk);
    c.fnWrite = [](const void*, uint32_t) { return ECallback::kFail; };
    // A write callback that answers kFail shows up as kDunzipDiskFull.
    EXPECT_EQ(dunzip(c), kDunzipDiskFull);
    c = command();
    c.fnRead = [](uint64_t, void*, uint32_t, uint32_t&) { return ECallback::kFail; };
    // A read callback that answers kFail shows up as kDunzipOpenFailure.
    EXPECT_EQ(dunzip(c), kDunzipOpenFailure);
    c = command();
    c.fnWrite = nullptr;
    // A null write callback is rejected as a bad command before any work is done.
    EXPECT_EQ(dunzip(c), kDunzipBadCommand);
}

}  // namespace
}  // namespace tlvv
