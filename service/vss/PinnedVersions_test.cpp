// Pinned versions read from the project files: as the component writes them
// when a file is pinned, and from hand-made (hostile) files.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "service/vss/BindingTestFixture.h"
#include "service/vss/PinnedVersions.h"

namespace tlvv::test {
namespace {

// The fixture supplies a real database and m_strIni, the path handed to the lookup.
class PinnedVersionsTest : public BindingTest {};

TEST_F(PinnedVersionsTest, PinMadeThroughTheComponentIsFound) {
    NewProject("$/", "P");
    NewProject("$/", "Q");
    AddFile("$/P", "a.txt", "1\n");
    CheckIn("$/P/a.txt", "2\n");
    CheckIn("$/P/a.txt", "3\n");
    AddFile("$/P", "b.txt", "b\n");
    AddFile("$/Q", "c.txt", "c\n");
    vss::CVssPtr<vss::IVSSItem> pVersion2;
    ASSERT_EQ(Item("$/P/a.txt")->get_Version(vss::CVssVariant::FromInt32(2), pVersion2.Out()), vss::S_OK);
    // Sharing version 2 of a.txt into $/P is how this test pins it at 2.
    ASSERT_EQ(Item("$/P")->Share(pVersion2.Get(), "", 0), vss::S_OK) << LastVssError();

    CPinnedVersionLookup lookup(m_strIni);
    int32_t nPinned = -1;
    EXPECT_TRUE(lookup.PinnedVersionOf(Item("$/P/a.txt").Get(), nPinned));
    EXPECT_EQ(nPinned, 2);
    // The item is found by a path in other letter case; the lookup goes by physical name.
    EXPECT_TRUE(lookup.PinnedVersionOf(Item("$/p/B.TXT").Get(), nPinned));
    EXPECT_EQ(nPinned, 0);
    EXPECT_TRUE(lookup.PinnedVersionOf(Item("$/Q/c.txt").Get(), nPinned));
    EXPECT_EQ(nPinned, 0);

    // P has two children, a.txt pinned and b.txt not, so two records and bAnyPinned; Q's only file
    // is unpinned.
    const SPinnedVersions* pP = lookup.ForProject(Item("$/P").Get());
    ASSERT_NE(pP, nullptr);
    EXPECT_TRUE(pP->bAnyPinned);
    EXPECT_EQ(pP->mapPinned.size(), 2u);
    const SPinnedVersions* pQ = lookup.ForProject(Item("$/Q").Get());
    ASSERT_NE(pQ, nullptr);
    EXPECT_FALSE(pQ->bAnyPinned);

    // Kept for the request: a later unpin is not seen by this lookup, but by the next one.
    vss::CVssPtr<vss::IVSSItem> pCurrent;
    ASSERT_EQ(Item("$/P/a.txt")->get_Version(vss::CVssVariant::FromInt32(0), pCurrent.Out()), vss::S_OK);
    // Sharing the current version (selector 0) unpins a.txt.
    ASSERT_EQ(Item("$/P")->Share(pCurrent.Get(), "", 0), vss::S_OK) << LastVssError();
    // The first lookup still holds P's file as it was read, so it reports 2.
    EXPECT_TRUE(lookup.PinnedVersionOf(Item("$/P/a.txt").Get(), nPinned));
    EXPECT_EQ(nPinned, 2);
    // A fresh lookup reads the file again and sees the unpin.
    CPinnedVersionLookup nextRequest(m_strIni);
    EXPECT_TRUE(nextRequest.PinnedVersionOf(Item("$/P/a.txt").Get(), nPinned));
    EXPECT_EQ(nPinned, 0);
}

// One project-file record: the pinned version at byte 52 (little-endian),
// the physical name at byte 54.
std::string Record(const std::string& strPhysName, uint16_t nPinned) {
    std::string strRecord(kProjectRecordSize, '\0');
    strRecord[0] = 1;
    strRecord[10] = 1;
    // Low byte first: 0xFFFF is stored as 0xFF 0xFF and read back as -1.
    strRecord[52] = static_cast<char>(nPinned & 0xFF);
    strRecord[53] = static_cast<char>(nPinned >> 8);
    // A name shorter than eight is left followed by NULs, which the reader rejects.
    strRecord.replace(54, strPhysName.size(), strPhysName);
    return strRecord;
}

TEST(PinnedVersionsFileTest, HostileFilesAreReadWithinTheirBytes) {
    const struct {
        const char* pName;
        std::string strA;  // contents of the ".a" file; "-" for none
        std::string strB;  // contents of the ".b" file; "-" for none
        bool bOk;
        std::map<std::string, int32_t> mapPinned;
        bool bAnyPinned;
    } cases[] = {
        {"empty file", "", "-", true, {}, false},
        {"little-endian and signed",
         Record("AAAAAAAA", 7) + Record("BBBBBBBB", 0xFFFF),
         "-",
         true,
         {{"AAAAAAAA", 7}, {"BBBBBBBB", -1}},
         true},
        {"partial last record ignored",
         Record("AAAAAAAA", 0) + std::string(63, 'X'),
         "-",
         true,
         {{"AAAAAAAA", 0}},
         false},
        {"lower-case name taken as capitals", Record("abcdefgh", 3), "-", true, {{"ABCDEFGH", 3}}, true},
        {"bad name stops the reading",
         Record("AAAAAAAA", 2) + Record("AAAA1AAA", 0) + Record("CCCCCCCC", 0),
         "-",
         false,
         {},
         false},
        {"name cut short by NULs", Record("AAAA", 0), "-", false, {}, false},
        {"second file when the first is missing", "-", Record("BBBBBBBB", 5), true, {{"BBBBBBBB", 5}}, true},
        {"neither file", "-", "-", false, {}, false},
    };
    // Each case gets its own scratch folder, so the ".a" and ".b" files of one case cannot reach
    // the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pName);
        const testsupport::CScratchDirectory scratch("vssbinding");
        const std::string strIni = scratch.Path() + "/srcsafe.ini";
        // The path follows the layout data/<first letter>/<NAME> beside srcsafe.ini.
        const std::string strBase = scratch.Path() + "/data/Z/ZYXWVUTS";
        if (c.strA != "-") {
            WriteFileBytes(strBase + ".a", c.strA);
        }
        if (c.strB != "-") {
            WriteFileBytes(strBase + ".b", c.strB);
        }
        SPinnedVersions pinned;
        // Preset to true, so a false result shows the function reset it.
        pinned.bAnyPinned = true;
        EXPECT_EQ(ReadPinnedVersions(strIni, "ZYXWVUTS", pinned), c.bOk);
        EXPECT_EQ(pinned.mapPinned, c.mapPinned);
        EXPECT_EQ(pinned.bAnyPinned, c.bAnyPinned);
    }
}

// Files exist at data/./x.a and data/A/AAAAAAA.a, yet each of these names is refused before any
// path is built.
TEST(PinnedVersionsFileTest, OnlyAPhysicalNameBecomesAPath) {
    const testsupport::CScratchDirectory scratch("vssbinding");
    WriteFileBytes(scratch.Path() + "/data/./x.a", Record("AAAAAAAA", 1));
    WriteFileBytes(scratch.Path() + "/data/A/AAAAAAA.a", Record("AAAAAAAA", 1));
    SPinnedVersions pinned;
    for (const char* pName : {"./x", "", "AAAAAAA", "AAAAAAAAA", "../../..", "AAAAAAA/"}) {
        EXPECT_FALSE(ReadPinnedVersions(scratch.Path() + "/srcsafe.ini", pName, pinned)) << pName;
    }
}

}  // namespace
}  // namespace tlvv::test
