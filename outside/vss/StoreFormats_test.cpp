// The formats the store shares with readers outside it: project files,
// srcsafe.ini settings, and the table of failure codes.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "outside/vss/DatabaseFolder.h"
#include "outside/vss/ProjectFile.h"
#include "outside/vss/VssErrorInfo.h"
#include "outside/vss/VssErrors.h"

namespace tlvv::vss {
namespace {

TEST(ProjectFileTest, RecordsHoldPinAndPhysicalNameWhereReadersLookForThem) {
    SProjectRecord pinned{"ABCDEFGH", "a-rather-long-file-name-that-does-not-fit.txt", 1, false, false, 3};
    SProjectRecord deleted{"ZZZZZZZZ", "Sub", 0, true, false, 0};
    SProjectRecord high{"QWERTYUI", "x.bin", 1, false, true, 32767};
    const std::string strData = EncodeProjectFile({pinned, deleted, high});
    // Records are fixed-size with no header, so three records take exactly three
    // kProjectRecordSize bytes.
    ASSERT_EQ(strData.size(), 3 * kProjectRecordSize);
    // In each record the physical name starts at byte 54, and the pin is a little-endian 16-bit
    // value at bytes 52 and 53, so pin 3 encodes as 03 00.
    EXPECT_EQ(strData.compare(54, 8, "ABCDEFGH"), 0);
    EXPECT_EQ(strData[52], 3);
    EXPECT_EQ(strData[53], 0);
    // The third record starts at byte 128, which makes a record 64 bytes. Pin 32767 is 0x7FFF,
    // stored low byte first as FF 7F.
    EXPECT_EQ(static_cast<unsigned char>(strData[128 + 52]), 0xFF);
    EXPECT_EQ(static_cast<unsigned char>(strData[128 + 53]), 0x7F);
    EXPECT_EQ(strData, EncodeProjectFile({pinned, deleted, high}));  // deterministic

    std::vector<SProjectRecord> vecRecords;
    // Trailing bytes too short to form a record are ignored rather than treated as damage.
    ASSERT_TRUE(DecodeProjectFile(strData + "tail shorter than a record", vecRecords));
    ASSERT_EQ(vecRecords.size(), 3u);
    EXPECT_EQ(vecRecords[0].nPinned, 3);
    // A name longer than kProjectRecordNameSize comes back cut to that length.
    EXPECT_EQ(vecRecords[0].strName, std::string(pinned.strName, 0, kProjectRecordNameSize));
    EXPECT_TRUE(vecRecords[1].bDeleted);
    EXPECT_EQ(vecRecords[1].nType, 0);
    EXPECT_EQ(vecRecords[2].nPinned, 32767);
}

TEST(ProjectFileTest, DecodeStopsAtADamagedRecord) {
    std::string strData =
        EncodeProjectFile({{"ABCDEFGH", "a", 1, false, false, 0}, {"BCDEFGHI", "b", 1, false, false, 0}});
    // Byte 57 of the second record falls inside its physical name, which starts at 54.
    strData[64 + 57] = 'a';  // a lower-case letter in the second name
    std::vector<SProjectRecord> vecRecords;
    EXPECT_FALSE(DecodeProjectFile(strData, vecRecords));
    // Records before the damaged one are still delivered.
    EXPECT_EQ(vecRecords.size(), 1u);
    // Empty input succeeds with no records, and the earlier contents of the vector are cleared.
    EXPECT_TRUE(DecodeProjectFile("", vecRecords));
    EXPECT_TRUE(vecRecords.empty());
}

TEST(DatabaseSettingsTest, ReadsOnlyTheTopKeys) {
    // Only a top-level key (outside any section) with the value Yes counts. Case, surrounding
    // spaces and quotes are ignored, but anything after the value makes it fail.
    const std::pair<const char*, bool> cases[] = {
        {"Multiple_Checkouts = Yes\r\n", true},
        {"  multiple_checkouts=\"yes\"  \n", true},
        {"Multiple_Checkouts = No\nMultiple_Checkouts = Yes\n", false},  // the first one wins
        {"[$/Proj]\nMultiple_Checkouts = Yes\n", false},                 // sections do not count
        {"; Multiple_Checkouts = Yes\n", false},
        {"Multiple_Checkouts\n=Yes\n", false},
        {"Multiple_Checkouts = Yes please\n", false},
        {"", false},
    };
    for (const auto& [pszText, bExpected] : cases) {
        EXPECT_EQ(ParseDatabaseSettings(pszText).bMultipleCheckouts, bExpected) << pszText;
    }
    // ComposeDatabaseSettings and ParseDatabaseSettings round-trip the flag both ways.
    EXPECT_TRUE(ParseDatabaseSettings(ComposeDatabaseSettings(true)).bMultipleCheckouts);
    EXPECT_FALSE(ParseDatabaseSettings(ComposeDatabaseSettings(false)).bMultipleCheckouts);
}

TEST(VssErrorsTest, CodesLieInTheStoreRangeAndAreDistinct) {
    std::set<HRESULT> setCodes;
    // Every table entry must lie in the store's range, appear once and carry text.
    for (const SVssErrorEntry& entry : VssErrorTable()) {
        EXPECT_TRUE(IsVssErrorCode(entry.hr)) << std::hex << entry.hr;
        EXPECT_TRUE(setCodes.insert(entry.hr).second) << std::hex << entry.hr;
        EXPECT_NE(std::string(entry.pszText), "");
    }
    EXPECT_FALSE(IsVssErrorCode(E_FAIL));
    EXPECT_FALSE(IsVssErrorCode(MakeVssError(-11000)));
    EXPECT_EQ(VssErrorText(kVssErrFileNotFound, "$/a"), "File \"$/a\" not found");
    // An unknown code gets a generic text that shows it as eight hex digits.
    EXPECT_EQ(VssErrorText(0x1234), "Unexpected failure (0x00001234)");
}

TEST(VssErrorsTest, ErrorInformationIsTakenOnce) {
    // The first GetVssErrorInfo consumes the stored information, so the second call finds none.
    SetVssErrorInfo(kVssErrAccessDenied, "Access denied");
    SVssErrorInfo info;
    ASSERT_TRUE(GetVssErrorInfo(info));
    EXPECT_EQ(info.hr, kVssErrAccessDenied);
    EXPECT_EQ(info.strDescription, "Access denied");
    EXPECT_FALSE(GetVssErrorInfo(info));
}

}  // namespace
}  // namespace tlvv::vss
