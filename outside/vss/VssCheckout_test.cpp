// The check-out cycle: check out, check in (with its merge), undo, and the
// records that say who holds what.

#include "outside/vss/VssTestFixture.h"

namespace tlvv::vss::test {
namespace {

// Each test starts with project $/P holding f.txt, five lines "1" to "5", added by the
// administrator.
class CheckoutTest : public VssTest {
protected:
    void SetUp() override {
        VssTest::SetUp();
        NewProject(m_pAdmin.Get(), "$/", "P");
        AddFile(m_pAdmin.Get(), "$/P", "f.txt", "1\n2\n3\n4\n5\n");
    }

    // MakeDatabase(true) starts a fresh database that allows several check-outs, so the project
    // and file are added again. After this Alice can check out f.txt even though she held it in
    // the old database.
    void AllowMultipleCheckouts() {
        MakeDatabase(true);
        NewProject(m_pAdmin.Get(), "$/", "P");
        AddFile(m_pAdmin.Get(), "$/P", "f.txt", "1\n2\n3\n4\n5\n");
    }

    // Returns the check-out status of $/P/f.txt as seen by pDb's user. If the call fails, -1 is
    // returned and the EXPECT reports the failure.
    static int32_t Status(IVSSDatabase* pDb) {
        int32_t nStatus = -1;
        EXPECT_EQ(Item(pDb, "$/P/f.txt")->get_IsCheckedOut(&nStatus), S_OK);
        return nStatus;
    }
};

TEST_F(CheckoutTest, CheckOutCheckInAndUndo) {
    CVssPtr<IVSSItem> pFile = Item(m_pAlice.Get(), "$/P/f.txt");
    const std::string strLocal = Local("alice/f.txt");
    fs::create_directories(Local("alice"));
    // Flags 0 also get the stored text into strLocal, as the ReadText below shows.
    ASSERT_EQ(pFile->Checkout("fixing", strLocal, 0), S_OK) << LastError();
    EXPECT_EQ(ReadText(strLocal), "1\n2\n3\n4\n5\n");
    EXPECT_EQ(Status(m_pAlice.Get()), kVssCheckedOutMe);
    // One check-out reads differently per session: the holder sees CheckedOutMe and everyone else
    // sees CheckedOutOther.
    EXPECT_EQ(Status(m_pBob.Get()), kVssCheckedOutOther);

    CVssPtr<IVSSCheckouts> pCheckouts;
    ASSERT_EQ(Item(m_pBob.Get(), "$/P/f.txt")->get_Checkouts(pCheckouts.Out()), S_OK);
    int32_t nCount = 0;
    ASSERT_EQ(pCheckouts->get_Count(&nCount), S_OK);
    ASSERT_EQ(nCount, 1);
    CVssPtr<IVSSCheckout> pRecord;
    // Positions are 1-based, so 1 is the only valid position while a single record exists.
    ASSERT_EQ(pCheckouts->get_Item(CVssVariant::FromInt32(1), pRecord.Out()), S_OK);
    std::string strUser, strFolder, strProject, strComment, strMachine;
    int32_t nVersion = 0;
    pRecord->get_Username(&strUser);
    pRecord->get_LocalSpec(&strFolder);
    pRecord->get_Project(&strProject);
    pRecord->get_Comment(&strComment);
    pRecord->get_Machine(&strMachine);
    pRecord->get_VersionNumber(&nVersion);
    EXPECT_EQ(strUser, "alice");
    // The record keeps the folder of the path given to Checkout, not the file path itself.
    EXPECT_EQ(strFolder, Local("alice"));
    EXPECT_EQ(strProject, "$/P");
    EXPECT_EQ(strComment, "fixing");
    EXPECT_FALSE(strMachine.empty());
    // The record holds the version that was checked out, here the first.
    EXPECT_EQ(nVersion, 1);

    // Undo puts the stored version back unless told to leave the local copy.
    WriteText(strLocal, "scribbled");
    ASSERT_EQ(pFile->UndoCheckout(strLocal, 0), S_OK);
    EXPECT_EQ(ReadText(strLocal), "1\n2\n3\n4\n5\n");
    EXPECT_EQ(Status(m_pAlice.Get()), kVssNotCheckedOut);
    ASSERT_EQ(pFile->Checkout("", strLocal, 0), S_OK);
    WriteText(strLocal, "scribbled");
    // With these flags and no local path, the scribbled text survives the undo. Undoing again
    // fails because no check-out is left.
    ASSERT_EQ(pFile->UndoCheckout("", 0xC0000), S_OK);
    EXPECT_EQ(ReadText(strLocal), "scribbled");
    EXPECT_EQ(pFile->UndoCheckout("", 0xC0000), kVssErrNotCheckedOut);

    ASSERT_EQ(pFile->Checkout("", strLocal, 0), S_OK);
    WriteText(strLocal, "new\n");
    ASSERT_EQ(pFile->Checkin("done", strLocal, 0), S_OK);
    // Check-in stores version 2 and ends the check-out, so Bob sees no holder and reads the new
    // text.
    EXPECT_EQ(VersionOf(pFile.Get()), 2);
    EXPECT_EQ(Status(m_pBob.Get()), kVssNotCheckedOut);
    EXPECT_EQ(GetText(Item(m_pBob.Get(), "$/P/f.txt").Get()), "new\n");
    EXPECT_EQ(pFile->Checkin("", strLocal, 0), kVssErrNotCheckedOut);
}

TEST_F(CheckoutTest, CheckoutWithoutGettingWritesNoFile) {
    const std::string strLocal = Local("nothing/f.txt");
    // kVssFlagGetNo records the check-out without writing the local file; the folder "nothing" is
    // never created.
    ASSERT_EQ(Item(m_pAlice.Get(), "$/P/f.txt")->Checkout("", strLocal, kVssFlagGetNo), S_OK) << LastError();
    EXPECT_FALSE(fs::exists(strLocal));
    EXPECT_EQ(Status(m_pAlice.Get()), kVssCheckedOutMe);
}

TEST_F(CheckoutTest, KeepCheckedOutAdvancesTheCheckout) {
    CVssPtr<IVSSItem> pFile = Item(m_pAlice.Get(), "$/P/f.txt");
    const std::string strLocal = LocalFile("keep/f.txt", "kept\n");
    ASSERT_EQ(pFile->Checkout("", strLocal, kVssFlagGetNo), S_OK);
    WriteText(strLocal, "kept\n");
    // kVssFlagKeepYes stores version 2 but keeps the check-out. Its record moves to version 2, so
    // the next check-in has nothing to merge.
    ASSERT_EQ(pFile->Checkin("", strLocal, kVssFlagKeepYes), S_OK);
    EXPECT_EQ(Status(m_pAlice.Get()), kVssCheckedOutMe);
    CVssPtr<IVSSCheckouts> pCheckouts;
    ASSERT_EQ(pFile->get_Checkouts(pCheckouts.Out()), S_OK);
    CVssPtr<IVSSCheckout> pRecord;
    // A record is also found by its holder's name, compared without case.
    ASSERT_EQ(pCheckouts->get_Item(CVssVariant::FromText("ALICE"), pRecord.Out()), S_OK);
    int32_t nVersion = 0;
    pRecord->get_VersionNumber(&nVersion);
    EXPECT_EQ(nVersion, 2);
    // Checking in again stores a third version without any merge.
    WriteText(strLocal, "again\n");
    ASSERT_EQ(pFile->Checkin("", strLocal, 0), S_OK);
    EXPECT_EQ(GetText(pFile.Get()), "again\n");
    EXPECT_EQ(VersionOf(pFile.Get()), 3);
}

TEST_F(CheckoutTest, SecondCheckoutNeedsMultipleCheckoutsAllowed) {
    const std::string strLocal = Local("second/f.txt");
    ASSERT_EQ(Item(m_pAlice.Get(), "$/P/f.txt")->Checkout("", strLocal, kVssFlagGetNo), S_OK);
    // Without multiple check-outs allowed, the holder gets AlreadyCheckedOut and any other user
    // gets CheckedOutByOther.
    EXPECT_EQ(Item(m_pAlice.Get(), "$/P/f.txt")->Checkout("", strLocal, kVssFlagGetNo),
              kVssErrAlreadyCheckedOut);
    EXPECT_EQ(Item(m_pBob.Get(), "$/P/f.txt")->Checkout("", strLocal, kVssFlagGetNo),
              kVssErrCheckedOutByOther);

    AllowMultipleCheckouts();
    // The binary file stays exclusive even in this database: Bob may join the text file's
    // check-out but not this one.
    AddFile(m_pAdmin.Get(), "$/P", "b.bin", "b", kVssFlagBinBinary);
    for (const char* pszFile : {"$/P/f.txt", "$/P/b.bin"}) {
        ASSERT_EQ(Item(m_pAlice.Get(), pszFile)->Checkout("", strLocal, kVssFlagGetNo), S_OK);
    }
    EXPECT_EQ(Item(m_pBob.Get(), "$/P/f.txt")->Checkout("", strLocal, kVssFlagGetNo), S_OK);
    EXPECT_EQ(Item(m_pBob.Get(), "$/P/b.bin")->Checkout("", strLocal, kVssFlagGetNo),
              kVssErrCheckedOutByOther);
    EXPECT_EQ(Status(m_pBob.Get()), kVssCheckedOutMe);
}

TEST_F(CheckoutTest, CheckinOverAnOlderCheckoutMerges) {
    AllowMultipleCheckouts();
    const std::string strAlice = LocalFile("alice/f.txt", "");
    const std::string strBob = LocalFile("bob/f.txt", "");
    ASSERT_EQ(Item(m_pAlice.Get(), "$/P/f.txt")->Checkout("", strAlice, 0), S_OK);
    ASSERT_EQ(Item(m_pBob.Get(), "$/P/f.txt")->Checkout("", strBob, 0), S_OK);
    WriteText(strBob, "one\n2\n3\n4\n5\n");
    ASSERT_EQ(Item(m_pBob.Get(), "$/P/f.txt")->Checkin("", strBob, 0), S_OK);

    WriteText(strAlice, "1\n2\n3\n4\nfive\n");
    ASSERT_EQ(Item(m_pAlice.Get(), "$/P/f.txt")->Checkin("", strAlice, 0), S_OK) << LastError();
    CVssPtr<IVSSItem> pFile = Item(m_pBob.Get(), "$/P/f.txt");
    EXPECT_EQ(VersionOf(pFile.Get()), 3);
    EXPECT_EQ(GetText(pFile.Get()), "one\n2\n3\n4\nfive\n");
    EXPECT_EQ(ReadText(strAlice), "one\n2\n3\n4\nfive\n");
    EXPECT_FALSE(fs::exists(strAlice + ".org"));
}

TEST_F(CheckoutTest, ConflictingCheckinCreatesNoVersion) {
    AllowMultipleCheckouts();
    const std::string strAlice = LocalFile("alice/f.txt", "");
    const std::string strBob = LocalFile("bob/f.txt", "");
    ASSERT_EQ(Item(m_pAlice.Get(), "$/P/f.txt")->Checkout("", strAlice, 0), S_OK);
    ASSERT_EQ(Item(m_pBob.Get(), "$/P/f.txt")->Checkout("", strBob, 0), S_OK);
    WriteText(strBob, "1\n2\nthree (bob)\n4\n5\n");
    ASSERT_EQ(Item(m_pBob.Get(), "$/P/f.txt")->Checkin("", strBob, 0), S_OK);

    const std::string strMine = "1\n2\nthree (alice)\n4\n5\n";
    WriteText(strAlice, strMine);
    CVssPtr<IVSSItem> pFile = Item(m_pAlice.Get(), "$/P/f.txt");
    // On conflict no version is stored and the check-out stays. Her text is kept in a .org file,
    // and the local file gets both lines between markers naming version 2.
    EXPECT_EQ(pFile->Checkin("", strAlice, 0), kVssErrMergeConflict);
    // The error description names the file in conflict.
    EXPECT_NE(LastError().find("$/P/f.txt"), std::string::npos);
    EXPECT_EQ(VersionOf(pFile.Get()), 2);
    EXPECT_EQ(GetText(pFile.Get()), "1\n2\nthree (bob)\n4\n5\n");
    EXPECT_EQ(ReadText(strAlice + ".org"), strMine);
    EXPECT_EQ(ReadText(strAlice),
              "1\n2\n<<<<<<< local file\nthree (alice)\n=======\nthree (bob)\n>>>>>>> version 2\n4\n5\n");
    EXPECT_EQ(Status(m_pAlice.Get()), kVssCheckedOutMe);
    // The next check in stores the file as it then is.
    WriteText(strAlice, "resolved\n");
    ASSERT_EQ(pFile->Checkin("", strAlice, 0), S_OK) << LastError();
    EXPECT_EQ(GetText(pFile.Get()), "resolved\n");
}

TEST_F(CheckoutTest, OnlyTheHolderRewritesTheRecord) {
    ASSERT_EQ(Item(m_pAlice.Get(), "$/P/f.txt")->Checkout("", Local("x/f.txt"), kVssFlagGetNo), S_OK);
    auto record = [&](IVSSDatabase* pDb) {
        CVssPtr<IVSSCheckouts> pCheckouts;
        EXPECT_EQ(Item(pDb, "$/P/f.txt")->get_Checkouts(pCheckouts.Out()), S_OK);
        CVssPtr<IVSSCheckout> pRecord;
        EXPECT_EQ(pCheckouts->get_Item(CVssVariant::FromInt32(1), pRecord.Out()), S_OK);
        return pRecord;
    };
    // Alice's record, read through her own session, offers the setters.
    CVssPtr<IVSSCheckoutNewer> pMine = QueryVss<IVSSCheckoutNewer>(record(m_pAlice.Get()).Get());
    ASSERT_TRUE(pMine);
    ASSERT_EQ(pMine->put_LocalSpec("C:\\work\\p"), S_OK);
    ASSERT_EQ(pMine->put_Machine("CLIENT7"), S_OK);
    std::string strFolder, strMachine;
    // A record fetched afresh through Bob's session shows the stored values, so the setters wrote
    // to the store and not only to Alice's snapshot.
    CVssPtr<IVSSCheckout> pSeen = record(m_pBob.Get());
    pSeen->get_LocalSpec(&strFolder);
    pSeen->get_Machine(&strMachine);
    EXPECT_EQ(strFolder, "C:\\work\\p");
    EXPECT_EQ(strMachine, "CLIENT7");
    // Bob's record offers the setters too, but he does not hold the check-out, so the write is
    // refused.
    EXPECT_EQ(QueryVss<IVSSCheckoutNewer>(pSeen.Get())->put_Machine("EVIL"), kVssErrAccessDenied);
    // Objects of a database opened without the newer interface do not offer it.
    CVssPtr<IVSSDatabase> pOlder = Open("alice", kAlicePassword, false);
    EXPECT_FALSE(QueryVss<IVSSCheckoutNewer>(record(pOlder.Get()).Get()));
    EXPECT_FALSE(QueryVss<IVSSItemNewer>(Item(pOlder.Get(), "$/P/f.txt").Get()));
    EXPECT_FALSE(QueryVss<IVSSDatabaseNewer>(pOlder.Get()));
}

}  // namespace
}  // namespace tlvv::vss::test
