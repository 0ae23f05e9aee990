// Shares, branches, pins, labels and history.

#include "outside/vss/ProjectFile.h"
#include "outside/vss/VssTestFixture.h"
#include "platform/AutomationDate.h"

namespace tlvv::vss::test {
namespace {

class ShareTest : public VssTest {
protected:
    // Shares and branches are judged by this: two specs with the same physical name are one file
    // in the store.
    std::string PhysicalName(IVSSDatabase* pDb, const std::string& strSpec) {
        std::string strName;
        EXPECT_EQ(QueryVss<IVssPhysicalName>(Item(pDb, strSpec).Get())->get_PhysicalName(&strName), S_OK);
        return strName;
    }

    // The pinned version that a project's file records for a child.
    int PinnedInProjectFile(const std::string& strProject, const std::string& strChild) {
        // Both names are read through the administrator's connection, so the rights given to Alice
        // or Bob cannot affect the lookup.
        const std::string strProjectPhys = PhysicalName(m_pAdmin.Get(), strProject);
        const std::string strChildPhys = PhysicalName(m_pAdmin.Get(), strChild);
        // The project's data file is data/<first character>/<physical name>.a, so a project named
        // XYZ would be read from data/X/XYZ.a.
        const std::string strData =
            ReadText(m_strDbFolder + "/data/" + strProjectPhys.substr(0, 1) + "/" + strProjectPhys + ".a");
        // The file must be whole records of kProjectRecordSize bytes, and the loop below stops
        // before any partial tail.
        EXPECT_EQ(strData.size() % kProjectRecordSize, 0u);
        for (size_t nAt = 0; nAt + kProjectRecordSize <= strData.size(); nAt += kProjectRecordSize) {
            // A record belongs to the child when its 8 bytes at offset 54 equal the child's
            // physical name.
            if (strData.compare(nAt + 54, 8, strChildPhys) == 0) {
                // Bytes 52 and 53 are read low byte first as a signed 16-bit number, so 0x03 then
                // 0x00 gives 3. After an unpin the tests expect 0.
                return static_cast<int16_t>(static_cast<unsigned char>(strData[nAt + 52]) |
                                            (static_cast<unsigned char>(strData[nAt + 53]) << 8));
            }
        }
        // Returning -1 also makes the caller's EXPECT_EQ fail, so a missing record shows up twice
        // rather than passing.
        ADD_FAILURE() << strChild << " has no record in the file of " << strProject;
        return -1;
    }

    // A file with versions 1..4 holding "v1".."v4".
    void MakeFourVersions(const std::string& strProject, const std::string& strName) {
        // The add makes version 1 and each of the three check-ins adds one, so the file ends at
        // version 4 holding "v4".
        AddFile(m_pAdmin.Get(), strProject, strName, "v1");
        for (int n = 2; n <= 4; ++n) {
            CheckInText(m_pAdmin.Get(), strProject + "/" + strName, "v" + std::to_string(n));
        }
    }

    // The selector may be a version number, a label or a date, as the tests below use it.
    CVssPtr<IVSSItem> VersionItem(IVSSItem* pItem, const CVssVariant& selector) {
        CVssPtr<IVSSItem> pVersion;
        EXPECT_EQ(pItem->get_Version(selector, pVersion.Out()), S_OK) << LastError();
        return pVersion;
    }

    // The parent project shares the file's version item back into itself. The unpin test below
    // shows that sharing version 0 clears the pin.
    void Pin(const std::string& strSpec, int32_t nVersion) {
        CVssPtr<IVSSItem> pFile = Item(m_pAlice.Get(), strSpec);
        CVssPtr<IVSSItem> pParent;
        ASSERT_EQ(pFile->get_Parent(pParent.Out()), S_OK);
        // An ASSERT failing inside a helper returns only from the helper, and the calling test
        // goes on.
        ASSERT_EQ(pParent->Share(VersionItem(pFile.Get(), CVssVariant::FromInt32(nVersion)).Get(), "", 0),
                  S_OK)
            << LastError();
    }
};

TEST_F(ShareTest, ShareThenBranch) {
    NewProject(m_pAdmin.Get(), "$/", "A");
    NewProject(m_pAdmin.Get(), "$/", "B");
    AddFile(m_pAdmin.Get(), "$/A", "common.h", "v1");
    ASSERT_EQ(Item(m_pAlice.Get(), "$/B")->Share(Item(m_pAlice.Get(), "$/A/common.h").Get(), "", 0), S_OK)
        << LastError();
    // Sharing the same file into the same project again fails with kVssErrItemExists rather than
    // adding a second entry.
    EXPECT_EQ(Item(m_pAlice.Get(), "$/B")->Share(Item(m_pAlice.Get(), "$/A/common.h").Get(), "", 0),
              kVssErrItemExists);
    // One file in two places: a check in through either shows in both.
    CheckInText(m_pAlice.Get(), "$/B/common.h", "v2");
    EXPECT_EQ(GetText(Item(m_pBob.Get(), "$/A/common.h").Get()), "v2");
    EXPECT_EQ(PhysicalName(m_pBob.Get(), "$/A/common.h"), PhysicalName(m_pBob.Get(), "$/B/common.h"));
    CVssPtr<IVSSItems> pLinks;
    // get_Links lists every project place of the shared file, here $/A and $/B.
    ASSERT_EQ(Item(m_pBob.Get(), "$/A/common.h")->get_Links(pLinks.Out()), S_OK);
    int32_t nLinks = 0;
    pLinks->get_Count(&nLinks);
    EXPECT_EQ(nLinks, 2);

    CVssPtr<IVSSItem> pBranched;
    // After the branch $/B has its own physical file, so the check-in of "b3" leaves $/A at "v2".
    ASSERT_EQ(Item(m_pAlice.Get(), "$/B/common.h")->Branch("own copy", 0, pBranched.Out()), S_OK)
        << LastError();
    EXPECT_NE(PhysicalName(m_pBob.Get(), "$/A/common.h"), PhysicalName(m_pBob.Get(), "$/B/common.h"));
    CheckInText(m_pAlice.Get(), "$/B/common.h", "b3");
    EXPECT_EQ(GetText(Item(m_pBob.Get(), "$/A/common.h").Get()), "v2");
    EXPECT_EQ(GetText(Item(m_pBob.Get(), "$/B/common.h").Get()), "b3");
    // The branch keeps the history up to the branch, then goes its own way.
    const auto vecHistory = History(Item(m_pBob.Get(), "$/B/common.h").Get(), 0);
    // Newest first: 4 for the "b3" check-in, 3 Branched, 2 for the "v2" check-in, 1 Created. That
    // puts Branched at index 1 and Created at index 3.
    ASSERT_EQ(vecHistory.size(), 4u);
    EXPECT_EQ(vecHistory[1], std::make_pair(3, std::string("Branched")));
    EXPECT_EQ(vecHistory[3], std::make_pair(1, std::string("Created")));
    // The branch does not advance the version of the copy left in $/A.
    EXPECT_EQ(VersionOf(Item(m_pBob.Get(), "$/A/common.h").Get()), 2);
}

TEST_F(ShareTest, PinHoldsAVersionInTheProjectFile) {
    NewProject(m_pAdmin.Get(), "$/", "P");
    MakeFourVersions("$/P", "f.txt");
    Pin("$/P/f.txt", 3);
    // The pin at version 3 is written into P's project file record for the file.
    EXPECT_EQ(PinnedInProjectFile("$/P", "$/P/f.txt"), 3);
    CVssPtr<IVSSItem> pFile = Item(m_pBob.Get(), "$/P/f.txt");
    EXPECT_EQ(VersionOf(pFile.Get()), 3);
    EXPECT_EQ(GetText(pFile.Get()), "v3");
    // A pinned file refuses check out with kVssErrPinned, even when nothing would be written
    // locally.
    EXPECT_EQ(pFile->Checkout("", Local("pinned.txt"), kVssFlagGetNo), kVssErrPinned);
    // A project get delivers the pinned version.
    std::string strFolder = Local("deploy");
    ASSERT_EQ(Item(m_pBob.Get(), "$/P")->Get(&strFolder, 0x6080), S_OK);
    EXPECT_EQ(ReadText(strFolder + "/f.txt"), "v3");

    // Unpinning is a share of version 0.
    CVssPtr<IVSSItem> pParent;
    ASSERT_EQ(pFile->get_Parent(pParent.Out()), S_OK);
    // Sharing version 0 clears the pin, and the file then reads as its latest contents "v4".
    ASSERT_EQ(pParent->Share(VersionItem(pFile.Get(), CVssVariant::FromInt32(0)).Get(), "", 0), S_OK);
    EXPECT_EQ(PinnedInProjectFile("$/P", "$/P/f.txt"), 0);
    EXPECT_EQ(GetText(Item(m_pBob.Get(), "$/P/f.txt").Get()), "v4");
}

TEST_F(ShareTest, RenamedPinnedFileKeepsItsPin) {
    NewProject(m_pAdmin.Get(), "$/", "P");
    MakeFourVersions("$/P", "old.txt");
    Pin("$/P/old.txt", 3);
    // The rename keeps the pin in the record, which is now found under the new name.
    ASSERT_EQ(Item(m_pAlice.Get(), "$/P/old.txt")->put_Name("new.txt"), S_OK) << LastError();
    EXPECT_EQ(PinnedInProjectFile("$/P", "$/P/new.txt"), 3);
    EXPECT_EQ(GetText(Item(m_pAlice.Get(), "$/P/new.txt").Get()), "v3");
}

TEST_F(ShareTest, LatestVersionWalkPassesOverLabels) {
    NewProject(m_pAdmin.Get(), "$/", "P");
    AddFile(m_pAdmin.Get(), "$/P", "f.txt", "v1");
    CheckInText(m_pAdmin.Get(), "$/P/f.txt", "v2");
    CVssPtr<IVSSItem> pFile = Item(m_pAlice.Get(), "$/P/f.txt");
    ASSERT_EQ(pFile->Label("Beta", "first"), S_OK);
    ASSERT_EQ(VersionItem(pFile.Get(), CVssVariant::FromInt32(1))->Label("Alpha", ""), S_OK);
    // Each label adds a history entry with its own number. Two check-ins plus two labels report
    // version 4, although the contents are still those of version 2.
    EXPECT_EQ(VersionOf(pFile.Get()), 4);

    // The walk a caller makes: newest first, entries beginning "Label" passed over.
    int32_t nLatest = 0;
    for (const auto& [nNumber, strAction] : History(pFile.Get(), 0)) {
        // compare(0, 5, "Label") tests only the first five characters. Entries 4 and 3 are the
        // labels, so the walk stops at 2.
        if (strAction.compare(0, 5, "Label") != 0) {
            nLatest = nNumber;
            break;
        }
    }
    EXPECT_EQ(nLatest, 2);
    CVssPtr<IVSSVersion> pLatest;
    // get_LatestVersion of the newer interface must agree with the walk and pass over the labels.
    ASSERT_EQ(QueryVss<IVSSItemNewer>(pFile.Get())->get_LatestVersion(pLatest.Out()), S_OK);
    int32_t nNumber = 0;
    pLatest->get_VersionNumber(&nNumber);
    EXPECT_EQ(nNumber, 2);
    // The current contents are those of version 2, not of the label on version 1.
    EXPECT_EQ(GetText(pFile.Get()), "v2");
    // "alpha" finds the label created as "Alpha", so label lookup ignores case.
    EXPECT_EQ(GetText(VersionItem(pFile.Get(), CVssVariant::FromText("alpha")).Get()), "v1");
    EXPECT_EQ(GetText(VersionItem(pFile.Get(), CVssVariant::FromText("Beta")).Get()), "v2");
    // An empty label name is refused with kVssErrInvalidLabel.
    EXPECT_EQ(pFile->Label("", ""), kVssErrInvalidLabel);
}

TEST_F(ShareTest, ProjectLabelAndDatesSelectFileVersions) {
    NewProject(m_pAdmin.Get(), "$/", "P");
    AddFile(m_pAdmin.Get(), "$/P", "f.txt", "v1");
    // dateFirst is taken after the add but before the clock moves, so only version 1 exists at
    // that moment.
    const platform::AutomationDate dateFirst = platform::Now();
    // The label and the "v2" check-in are stamped an hour after dateFirst, which keeps them apart
    // from version 1 by date.
    platform::SetClockOffsetSecondsForTests(3600);
    ASSERT_EQ(Item(m_pAdmin.Get(), "$/P")->Label("Release 1", ""), S_OK);
    CheckInText(m_pAdmin.Get(), "$/P/f.txt", "v2");
    platform::SetClockOffsetSecondsForTests(-3600);

    CVssPtr<IVSSItem> pFile = Item(m_pAlice.Get(), "$/P/f.txt");
    EXPECT_EQ(GetText(VersionItem(pFile.Get(), CVssVariant::FromText("Release 1")).Get()), "v1");
    // A date selects the version current at that time, which for dateFirst is version 1.
    EXPECT_EQ(GetText(VersionItem(pFile.Get(), CVssVariant::FromDate(dateFirst)).Get()), "v1");
    // The same date is also accepted as text, in the form DateToText produces.
    EXPECT_EQ(GetText(VersionItem(pFile.Get(), CVssVariant::FromText(platform::DateToText(dateFirst))).Get()),
              "v1");
    // Text made of digits selects that version number, here 2.
    EXPECT_EQ(GetText(VersionItem(pFile.Get(), CVssVariant::FromText("2")).Get()), "v2");
    CVssPtr<IVSSItem> pNone;
    EXPECT_EQ(pFile->get_Version(CVssVariant::FromText("no such label"), pNone.Out()),
              kVssErrVersionNotFound);
    // Automation dates count in days, so dateFirst - 1.0 is a day before any version and nothing
    // is found.
    EXPECT_EQ(pFile->get_Version(CVssVariant::FromDate(dateFirst - 1.0), pNone.Out()),
              kVssErrVersionNotFound);
    // The project as labeled: its files as they were then.
    std::string strFolder = Local("release1");
    // A project taken at a label delivers its files as they were then, recursively.
    ASSERT_EQ(VersionItem(Item(m_pAlice.Get(), "$/P").Get(), CVssVariant::FromText("Release 1"))
                  ->Get(&strFolder, kVssFlagRecursYes),
              S_OK);
    EXPECT_EQ(ReadText(strFolder + "/f.txt"), "v1");
}

TEST_F(ShareTest, HistoryFlagsChooseEntries) {
    NewProject(m_pAdmin.Get(), "$/", "P");
    AddFile(m_pAdmin.Get(), "$/P", "f.txt", "f");
    NewProject(m_pAdmin.Get(), "$/P", "Sub");
    AddFile(m_pAdmin.Get(), "$/P/Sub", "g.txt", "g");
    CVssPtr<IVSSItem> pProject = Item(m_pAlice.Get(), "$/P");
    // Collects "spec: action" for each history entry of $/P, in the order the enumerator returns
    // them.
    auto actions = [&](int32_t iFlags) {
        std::vector<std::string> vecActions;
        CVssPtr<IVSSVersions> pVersions;
        EXPECT_EQ(pProject->get_Versions(iFlags, pVersions.Out()), S_OK);
        CVssPtr<IVssEnumVersions> pEnum;
        pVersions->_NewEnum(pEnum.Out());
        CVssPtr<IVSSVersion> pVersion;
        while (pEnum->Next(pVersion.Out()) == S_OK) {
            CVssPtr<IVSSItem> pOwner;
            std::string strSpec, strAction;
            EXPECT_EQ(pVersion->get_VSSItem(pOwner.Out()), S_OK);
            pOwner->get_Spec(&strSpec);
            pVersion->get_Action(&strAction);
            vecActions.push_back(strSpec + ": " + strAction);
        }
        return vecActions;
    };
    using V = std::vector<std::string>;
    // Without recursion the project's own entries come with those of its direct files (f.txt
    // Created), but not with Sub's own entries.
    EXPECT_EQ(actions(kVssFlagRecursNo),
              (V{"$/P: Added Sub", "$/P: Added f.txt", "$/P/f.txt: Created", "$/P: Created"}));
    // kVssFlagHistIgnoreFiles drops the entries of files and keeps those of the project.
    EXPECT_EQ(actions(kVssFlagHistIgnoreFiles | kVssFlagRecursNo),
              (V{"$/P: Added Sub", "$/P: Added f.txt", "$/P: Created"}));
    // With recursion the subproject's and its files' entries are merged in, newest first.
    EXPECT_EQ(actions(kVssFlagRecursYes),
              (V{"$/P/Sub: Added g.txt", "$/P/Sub/g.txt: Created", "$/P: Added Sub", "$/P/Sub: Created",
                 "$/P: Added f.txt", "$/P/f.txt: Created", "$/P: Created"}));
    // Both flags together drop file entries at every level and keep those of both projects.
    EXPECT_EQ(actions(kVssFlagHistIgnoreFiles | kVssFlagRecursYes),
              (V{"$/P/Sub: Added g.txt", "$/P: Added Sub", "$/P/Sub: Created", "$/P: Added f.txt",
                 "$/P: Created"}));
}

}  // namespace
}  // namespace tlvv::vss::test
