// Alias and item lookups against a real database: the exact-path rule, the
// version selectors and the latest version that is not a label entry, with
// and without the newer members.
#include <gtest/gtest.h>

#include <optional>

#include "config/ConfigStore.h"
#include "outside/vss/VssErrors.h"
#include "service/vss/BindingTestFixture.h"
#include "service/vss/DatabaseAlias.h"
#include "service/vss/ItemLookup.h"
#include "service/vss/VssException.h"

namespace tlvv::test {
namespace {

TEST(DatabaseAliasTest, FirstAliasEqualWithoutRegardToCaseGivesThePath) {
    const testsupport::CScratchDirectory scratch("vssbinding");
    const std::string strConfig = scratch.Path() + "/tlvvconfigure.ini";
    WriteFileBytes(strConfig,
                   "[Databases]\r\nDatabaseCount=3\r\n0=Main\r\n1=Other\r\n2=MAIN\r\n"
                   "[Main]\r\nVSSatabaseName=/vss/main/srcsafe.ini\r\n"
                   "[Other]\r\nVSSatabaseName=/vss/other/srcsafe.ini\r\n"
                   "[MAIN]\r\nVSSatabaseName=/vss/shadow/srcsafe.ini\r\n");
    ConfigStore config(strConfig);
    std::string strError;
    ASSERT_TRUE(config.Load(&strError)) << strError;

    EXPECT_EQ(LookupDatabasePath(config, "main"), "/vss/main/srcsafe.ini");
    EXPECT_EQ(LookupDatabasePath(config, "oTHER"), "/vss/other/srcsafe.ini");
    EXPECT_EQ(LookupDatabasePath(config, "Mai"), "");
    using AliasList = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(LookupDatabasePath(AliasList{}, "Main"), "");
    // The first of two equal aliases wins, whatever the configuration did with the second.
    EXPECT_EQ(LookupDatabasePath(AliasList{{"Main", "/a"}, {"MAIN", "/b"}}, "main"), "/a");
}

TEST(SpecMatchesPathTest, TrailingSlashAndLetterCase) {
    const struct {
        const char* pSpec;
        const char* pPath;
        bool bMatch;
    } cases[] = {
        {"$/Proj/file.txt", "$/proj/FILE.TXT", true},
        {"$/Proj/Sub", "$/Proj/Sub/", true},
        {"$/Proj/Sub", "$/Proj/Sub//", false},
        {"$/", "$/", true},
        {"$/", "$", true},
        {"$/Proj/Sub", "$/Proj/Sub2", false},
        {"$/Proj", "$/Proj ", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SpecMatchesPath(c.pSpec, c.pPath), c.bMatch) << c.pSpec << " vs " << c.pPath;
    }
}

class ItemLookupTest : public BindingTest {
protected:
    void SetUp() override {
        BindingTest::SetUp();
        NewProject("$/", "Proj");
        NewProject("$/Proj", "Sub");
        AddFile("$/Proj", "file.txt", "one\n");
        CheckIn("$/Proj/file.txt", "two\n");
        CheckIn("$/Proj/file.txt", "three\n");
    }
};

TEST_F(ItemLookupTest, PathMustNameTheItemTheComponentFound) {
    const struct {
        const char* pPath;
        std::optional<std::string> strSpec;  // nullopt: the lookup yields no item
    } cases[] = {
        {"$/proj/FILE.TXT", "$/Proj/file.txt"},
        {"$/Proj/Sub/", "$/Proj/Sub"},
        {"$/PROJ/sub", "$/Proj/Sub"},
        {"$/", "$/"},
        {"$", "$/"},
        // The component reads this as $/Proj/Sub, whose path differs by more than case.
        {"$/Proj/Sub//", std::nullopt},
    };
    for (const bool bNewer : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.pPath) + (bNewer ? " (newer)" : ""));
            vss::CVssPtr<vss::IVSSItem> pItem = LookupItem(Databases(bNewer), c.pPath, false);
            ASSERT_EQ(static_cast<bool>(pItem), c.strSpec.has_value());
            if (pItem) {
                EXPECT_EQ(SpecOf(pItem.Get()), *c.strSpec);
            }
        }
    }
}

TEST_F(ItemLookupTest, MissingItemRaisesTheComponentsError) {
    try {
        LookupItem(Databases(false), "$/Proj/none.txt", false);
        FAIL() << "no error";
    } catch (const CVssException& e) {
        EXPECT_EQ(e.GetResult(), vss::kVssErrItemNotFound);
        EXPECT_EQ(e.GetReplyCode(), 15180);
        EXPECT_NE(e.GetDescription().find("$/Proj/none.txt"), std::string::npos) << e.GetDescription();
    }
}

TEST_F(ItemLookupTest, DeletedItemIsFoundOnlyWhenAskedFor) {
    ASSERT_EQ(Item("$/Proj/file.txt")->put_Deleted(vss::kVssTrue), vss::S_OK);
    EXPECT_THROW(LookupItem(Databases(false), "$/Proj/file.txt", false), CVssException);
    EXPECT_TRUE(LookupItem(Databases(false), "$/Proj/file.txt", true));
}

TEST_F(ItemLookupTest, LatestRealVersionPassesOverLabels) {
    // Version 4 is a label on the file; a label on its project is no entry of the file's.
    ASSERT_EQ(Item("$/Proj/file.txt")->Label("Beta", ""), vss::S_OK) << LastVssError();
    ASSERT_EQ(Item("$/Proj")->Label("Release", ""), vss::S_OK) << LastVssError();
    ASSERT_EQ(VersionNumberOf(Item("$/Proj/file.txt").Get()), 4);

    for (const bool bNewer : {false, true}) {
        SCOPED_TRACE(bNewer ? "newer members" : "history walk");
        const SVssDatabases dbs = Databases(bNewer);
        EXPECT_EQ(LatestRealVersionNumber(dbs, Item("$/Proj/file.txt").Get()), 3);
        // The project's own history: created, Sub added, file added, then its label.
        const int32_t nProject = VersionNumberOf(Item("$/Proj").Get());
        EXPECT_EQ(LatestRealVersionNumber(dbs, Item("$/Proj").Get()), nProject - 1);

        // Asked for the latest real version, a file comes at that version only
        // with the newer members; otherwise the item itself.
        vss::CVssPtr<vss::IVSSItem> pLatest = LookupItem(dbs, "$/proj/file.txt", false, 0, true);
        ASSERT_TRUE(pLatest);
        EXPECT_EQ(VersionNumberOf(pLatest.Get()), bNewer ? 3 : 4);
        EXPECT_EQ(VersionNumberOf(LookupItem(dbs, "$/Proj/file.txt", false, 2).Get()), 2);
    }
}

TEST_F(ItemLookupTest, ByDateWithAndWithoutTheNewerInterface) {
    // Versions one day apart, so text dates (whole seconds) select the same.
    platform::SetClockOffsetSecondsForTests(86400);
    CheckIn("$/Proj/file.txt", "four\n");
    const platform::AutomationDate dateBetween = platform::Now() + 0.5;
    platform::SetClockOffsetSecondsForTests(86400);
    CheckIn("$/Proj/file.txt", "five\n");
    platform::SetClockOffsetSecondsForTests(-2 * 86400);

    for (const bool bNewer : {false, true}) {
        SCOPED_TRACE(bNewer ? "date" : "text");
        const SVssDatabases dbs = Databases(bNewer);
        vss::CVssPtr<vss::IVSSItem> pItem = LookupItemByDate(dbs, "$/PROJ/file.txt", false, dateBetween);
        ASSERT_TRUE(pItem);
        EXPECT_EQ(VersionNumberOf(pItem.Get()), 4);
        EXPECT_FALSE(LookupItemByDate(dbs, "$/Proj/file.txt//", false, dateBetween));
        // A date without a text form is not taken as "no date" (the current version).
        try {
            LookupItemByDate(dbs, "$/Proj/file.txt", false, -1e9);
            ADD_FAILURE() << "no error";
        } catch (const CVssException& e) {
            EXPECT_EQ(e.GetResult(), vss::kVssErrVersionNotFound);
        }
    }
}

TEST_F(ItemLookupTest, PhysicalNameIsEightCapitalsOfTheItem) {
    const std::string strName = PhysicalNameOf(Item("$/Proj/file.txt").Get());
    ASSERT_EQ(strName.size(), 8u);
    EXPECT_EQ(strName.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ"), std::string::npos);
    // A version of the item is the same item.
    EXPECT_EQ(PhysicalNameOf(LookupItem(Databases(true), "$/Proj/file.txt", false, 1).Get()), strName);
    EXPECT_NE(PhysicalNameOf(Item("$/Proj").Get()), strName);
    EXPECT_EQ(PhysicalNameOf(nullptr), "");
}

}  // namespace
}  // namespace tlvv::test
