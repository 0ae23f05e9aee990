// Opening a database, finding items, adding and getting files, reshaping the
// tree and the rights that guard it.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "outside/vss/ProjectFile.h"
#include "outside/vss/SqliteDb.h"
#include "outside/vss/VssTestFixture.h"

namespace tlvv::vss::test {
namespace {

using ItemsTest = VssTest;

// Each case uses a fresh database object. get_UserName succeeds only after a successful Open and
// otherwise returns kVssErrDatabaseNotOpen. Passwords are case-sensitive and user names are not,
// and an unknown user, including an empty name, gives kVssErrUserNotFound.
TEST_F(ItemsTest, OpenChecksUserAndPassword) {
    struct SCase {
        const char* pszUser;
        const char* pszPassword;
        HRESULT hr;
    };
    const SCase cases[] = {
        {"alice", kAlicePassword, S_OK},
        {"ALICE", kAlicePassword, S_OK},  // user names ignore letter case
        {"alice", "ALICE-PW", kVssErrInvalidPassword},
        {"alice", "", kVssErrInvalidPassword},
        {"Admin", "wrong", kVssErrInvalidPassword},
        {"carol", "x", kVssErrUserNotFound},
        {"", "", kVssErrUserNotFound},
    };
    for (const SCase& c : cases) {
        CVssPtr<IVSSDatabase> pDb = CreateVssDatabase(false);
        EXPECT_EQ(pDb->Open(m_strIni, c.pszUser, c.pszPassword), c.hr) << c.pszUser << "/" << c.pszPassword;
        std::string strName;
        EXPECT_EQ(pDb->get_UserName(&strName), c.hr == S_OK ? S_OK : kVssErrDatabaseNotOpen);
    }
    // This pins the numeric HRESULT, so callers comparing against the raw value keep working.
    EXPECT_EQ(static_cast<uint32_t>(kVssErrInvalidPassword), 0x8004D6C9u);
    // Passwords are kept as digests only.
    const std::string strStore =
        ReadText(m_strDbFolder + "/data/vss.db") + ReadText(m_strDbFolder + "/data/vss.db-wal");
    // The raw bytes of the SQLite file and its write-ahead log are searched, so a plaintext
    // password sitting in an uncheckpointed log would also be caught.
    EXPECT_EQ(strStore.find(kAlicePassword), std::string::npos);
    EXPECT_EQ(strStore.find(kAdminPassword), std::string::npos);
}

// There are four bad paths: a missing ini, an ini whose folder has no data, a data file of 4096
// 'x' bytes that is not SQLite, and an ini path that is a directory. Each must fail with
// cannot-open or damaged, and each must leave an error text other than "(none)".
TEST_F(ItemsTest, OpenRefusesWhatIsNotADatabase) {
    const std::string strNoData = m_scratch.Path() + "/nodata/srcsafe.ini";
    fs::create_directories(m_scratch.Path() + "/nodata");
    WriteText(strNoData, "Multiple_Checkouts = Yes\r\n");
    const std::string strJunk = m_scratch.Path() + "/junk/srcsafe.ini";
    fs::create_directories(m_scratch.Path() + "/junk/data");
    WriteText(strJunk, "");
    WriteText(m_scratch.Path() + "/junk/data/vss.db", std::string(4096, 'x'));
    const std::string strFolderIni = m_scratch.Path() + "/dirini/srcsafe.ini";
    // create_directories on the ini path makes srcsafe.ini itself a folder.
    fs::create_directories(strFolderIni);
    for (const std::string& strIni :
         {m_scratch.Path() + "/missing/srcsafe.ini", strNoData, strJunk, strFolderIni}) {
        CVssPtr<IVSSDatabase> pDb = CreateVssDatabase(false);
        const HRESULT hr = pDb->Open(strIni, "Admin", kAdminPassword);
        EXPECT_TRUE(hr == kVssErrCannotOpenDatabase || hr == kVssErrDatabaseDamaged)
            << strIni << " " << std::hex << hr;
        EXPECT_NE(LastError(), "(none)");
    }
}

// SrcSafeIni is how a caller asks whether its open database is still usable:
// it answers only while the folder can be read and the user still exists,
// even though the connection itself would go on working on a removed folder.
TEST_F(ItemsTest, SrcSafeIniFailsOnceTheSessionCannotGoOn) {
    struct SCase {
        const char* pszName;
        std::function<void()> fnDamage;
        HRESULT hr;
    };
    // The cases live in a vector because the permission case is added only when not running as
    // root.
    std::vector<SCase> vecCases = {
        {"healthy", [] {}, S_OK},
        {"folder removed", [this] { fs::remove_all(m_strDbFolder); },
         kVssErrCannotOpenDatabase},
        {"srcsafe.ini no longer a readable file",
         [this] {
             fs::remove(m_strIni);
             // The ini is replaced by a directory of the same name, so the path exists but cannot
             // be read as a file.
             fs::create_directory(m_strIni);
         },
         kVssErrCannotOpenDatabase},
        {"folder replaced by another database",
         [this] {
             // The old folder survives under another name while a fresh database with its own
             // "alice" takes the original path. The open session must still notice that this is
             // not its database.
             fs::rename(m_strDbFolder, m_strDbFolder + "-old");
             std::string strIni;
             ASSERT_EQ(CreateVssDatabaseFolder(m_strDbFolder, kAdminPassword, false, &strIni), S_OK);
             ASSERT_EQ(AdminAddUser(strIni, "alice", kAlicePassword, false), S_OK);
         },
         kVssErrCannotOpenDatabase},
        {"user removed", [this] { ASSERT_EQ(AdminRemoveUser(m_strIni, "alice"), S_OK); },
         kVssErrUserNotFound},
    };
    if (::geteuid() != 0) {  // permission bits do not stop root
        vecCases.push_back({"folder unreadable",
                            [this] {
                                fs::permissions(m_strDbFolder, fs::perms::none);
                            },
                            kVssErrCannotOpenDatabase});
    }
    for (const SCase& c : vecCases) {
        SCOPED_TRACE(c.pszName);
        // The database is rebuilt for each case, so damage from one case never carries into the
        // next.
        MakeDatabase(false);
        c.fnDamage();
        // The "stale" preset shows that a failing call clears the string to empty.
        std::string strIni = "stale";
        EXPECT_EQ(m_pAlice->get_SrcSafeIni(&strIni), c.hr) << LastError();
        EXPECT_EQ(strIni, c.hr == S_OK ? m_strIni : "");
        // Another session of the same database is not spared.
        EXPECT_EQ(m_pBob->get_SrcSafeIni(&strIni), c.hr == kVssErrUserNotFound ? S_OK : c.hr);
        // Owner permissions are restored so the next MakeDatabase and the scratch cleanup can use
        // the folder. The error_code overload keeps this from throwing when the folder is already
        // gone.
        std::error_code error;
        fs::permissions(m_strDbFolder, fs::perms::owner_all, error);
    }
}

// Lookup ignores letter case, but the spec reports the stored case. A trailing slash is dropped,
// and both "$" and "$/" name the root. A path going past a file, or a name that does not exist, is
// not found. A missing "$" or an empty component is an invalid path, while ".." is taken as a
// plain name and is not found.
TEST_F(ItemsTest, LookupFollowsPathRules) {
    NewProject(m_pAdmin.Get(), "$/", "Proj");
    AddFile(m_pAdmin.Get(), "$/Proj", "Main.cpp", "int main() {}\n");
    struct SCase {
        const char* pszAsked;
        HRESULT hr;
        const char* pszSpec;
    };
    const SCase cases[] = {
        {"$/Proj/Main.cpp", S_OK, "$/Proj/Main.cpp"},
        {"$/PROJ/main.CPP", S_OK, "$/Proj/Main.cpp"},
        {"$/Proj/", S_OK, "$/Proj"},
        {"$", S_OK, "$/"},
        {"$/", S_OK, "$/"},
        {"$/Proj/Main.cpp/x", kVssErrItemNotFound, ""},
        {"$/Other", kVssErrItemNotFound, ""},
        {"Proj/Main.cpp", kVssErrInvalidPath, ""},
        {"$/Proj//Main.cpp", kVssErrInvalidPath, ""},
        {"$/../etc", kVssErrItemNotFound, ""},
    };
    for (const SCase& c : cases) {
        CVssPtr<IVSSItem> pItem;
        EXPECT_EQ(m_pAlice->get_VSSItem(c.pszAsked, kVssFalse, pItem.Out()), c.hr) << c.pszAsked;
        if (c.hr == S_OK) {
            std::string strSpec;
            ASSERT_EQ(pItem->get_Spec(&strSpec), S_OK);
            EXPECT_EQ(strSpec, c.pszSpec);
        } else {
            // A failed lookup must leave the out pointer null.
            EXPECT_FALSE(pItem);
        }
    }
}

// CheckInText returns the new version number, so two check-ins after the add give 2 and then 3.
// Each old version reads back its own contents, and version 4 does not exist.
TEST_F(ItemsTest, AddedFileKeepsEveryVersion) {
    NewProject(m_pAdmin.Get(), "$/", "P");
    CVssPtr<IVSSItem> pFile = AddFile(m_pAlice.Get(), "$/P", "a.txt", "one\n");
    int32_t nType = -1;
    VssBool bBinary = kVssTrue;
    ASSERT_EQ(pFile->get_Type(&nType), S_OK);
    ASSERT_EQ(pFile->get_Binary(&bBinary), S_OK);
    EXPECT_EQ(nType, kVssItemFile);
    EXPECT_EQ(bBinary, kVssFalse);
    EXPECT_EQ(CheckInText(m_pAlice.Get(), "$/P/a.txt", "two\n"), 2);
    EXPECT_EQ(CheckInText(m_pBob.Get(), "$/P/a.txt", "three\n"), 3);
    const char* pszExpected[] = {"one\n", "two\n", "three\n"};
    for (int32_t n = 1; n <= 3; ++n) {
        CVssPtr<IVSSItem> pOld;
        ASSERT_EQ(pFile->get_Version(CVssVariant::FromInt32(n), pOld.Out()), S_OK);
        EXPECT_EQ(VersionOf(pOld.Get()), n);
        EXPECT_EQ(GetText(pOld.Get()), pszExpected[n - 1]);
    }
    EXPECT_EQ(GetText(pFile.Get()), "three\n");
    CVssPtr<IVSSItem> pMissing;
    EXPECT_EQ(pFile->get_Version(CVssVariant::FromInt32(4), pMissing.Out()), kVssErrVersionNotFound);
    // History lists the newest entry first: index 0 is version 3 and index 2 is the creation.
    const auto vecHistory = History(pFile.Get(), 0);
    ASSERT_EQ(vecHistory.size(), 3u);
    EXPECT_EQ(vecHistory[0], std::make_pair(3, std::string("Checked in $/P")));
    EXPECT_EQ(vecHistory[2], std::make_pair(1, std::string("Created")));
    VssBool bDifferent = kVssTrue;
    ASSERT_EQ(pFile->get_IsDifferent(LocalFile("same.txt", "three\n"), &bDifferent), S_OK);
    EXPECT_EQ(bDifferent, kVssFalse);
    ASSERT_EQ(pFile->get_IsDifferent(LocalFile("other.txt", "three!\n"), &bDifferent), S_OK);
    EXPECT_EQ(bDifferent, kVssTrue);
    // An old version is read-only.
    CVssPtr<IVSSItem> pOld;
    ASSERT_EQ(pFile->get_Version(CVssVariant::FromInt32(1), pOld.Out()), S_OK);
    // A version view is read-only, so even a check-out that fetches nothing is refused with
    // kVssErrOldVersion.
    EXPECT_EQ(pOld->Checkout("", Local("x"), kVssFlagGetNo), kVssErrOldVersion);
}

// With kVssFlagDeltaNo only the latest contents are kept. All three history entries remain, but
// Get on versions 1 and 2 fails with kVssErrContentNotKept. The latest contents are still served
// even when they are empty.
TEST_F(ItemsTest, LatestOnlyFileKeepsOnlyItsLatestContents) {
    NewProject(m_pAdmin.Get(), "$/", "P");
    CVssPtr<IVSSItem> pFile = AddFile(m_pAlice.Get(), "$/P", "big.bin", "first", kVssFlagDeltaNo);
    CheckInText(m_pAlice.Get(), "$/P/big.bin", "second");
    CheckInText(m_pAlice.Get(), "$/P/big.bin", "");
    EXPECT_EQ(GetText(pFile.Get()), "");
    for (const int32_t n : {1, 2}) {
        CVssPtr<IVSSItem> pOld;
        ASSERT_EQ(pFile->get_Version(CVssVariant::FromInt32(n), pOld.Out()), S_OK);
        std::string strLocal = Local("old.bin");
        EXPECT_EQ(pOld->Get(&strLocal, 0), kVssErrContentNotKept) << n;
    }
    EXPECT_EQ(History(pFile.Get(), 0).size(), 3u);
}

TEST_F(ItemsTest, DoctoredStoreNamesNeverReachTheDisk) {
    NewProject(m_pAdmin.Get(), "$/", "P");
    AddFile(m_pAdmin.Get(), "$/P", "f.txt", "x");
    const std::string strVictim = m_scratch.Path() + "/victim.a";  // "data/V/../../victim.a"
    WriteText(strVictim, "keep me");
    {
        // The block closes this direct handle before Open runs. It then plants a link name and a
        // dirty project physical name that both climb out of the data folder.
        CSqliteDb db(m_strDbFolder + "/data/vss.db", false);
        CSqliteStmt(db, "UPDATE links SET name='../escaped' WHERE name='f.txt'").Run();
        CSqliteStmt(db, "INSERT INTO dirty_projects(physname, generation) VALUES('../../victim', 1)").Run();
    }
    CVssPtr<IVSSDatabase> pDb =
        Open("alice", kAlicePassword);  // opening brings marked project files up to date
    // Rebuilding the marked project file on open must not write through the planted name to the
    // victim file.
    EXPECT_EQ(ReadText(strVictim), "keep me");
    std::string strFolder = Local("deploy/inner");
    // The recursive Get must stop with kVssErrDatabaseDamaged, and no file named after the planted
    // link may appear anywhere under scratch.
    EXPECT_EQ(Item(pDb.Get(), "$/P")->Get(&strFolder, kVssFlagRecursYes), kVssErrDatabaseDamaged);
    for (const auto& entry : fs::recursive_directory_iterator(m_scratch.Path())) {
        EXPECT_EQ(entry.path().filename().string().find("escaped"), std::string::npos) << entry.path();
    }
}

// The stored text mixes CRLF, LF and a lone CR. Flag 0 returns the bytes unchanged, and each
// end-of-line flag turns all three kinds into one form. A binary file ignores the flag. A file
// holding a NUL byte, added without a type flag, is detected as binary.
TEST_F(ItemsTest, GetConvertsLineBreaksOfTextFilesOnly) {
    NewProject(m_pAdmin.Get(), "$/", "P");
    const std::string strMixed = "a\r\nb\nc\rd";
    CVssPtr<IVSSItem> pText = AddFile(m_pAlice.Get(), "$/P", "t.txt", strMixed, kVssFlagBinText);
    CVssPtr<IVSSItem> pBinary = AddFile(m_pAlice.Get(), "$/P", "b.bin", strMixed, kVssFlagBinBinary);
    CVssPtr<IVSSItem> pSniffed = AddFile(m_pAlice.Get(), "$/P", "s.dat", std::string("x\0y\n", 4));
    EXPECT_EQ(GetText(pText.Get(), 0), strMixed);
    EXPECT_EQ(GetText(pText.Get(), kVssFlagEolLf), "a\nb\nc\nd");
    EXPECT_EQ(GetText(pText.Get(), kVssFlagEolCrLf), "a\r\nb\r\nc\r\nd");
    EXPECT_EQ(GetText(pText.Get(), kVssFlagEolCr), "a\rb\rc\rd");
    EXPECT_EQ(GetText(pBinary.Get(), kVssFlagEolLf), strMixed);
    VssBool bBinary = kVssFalse;
    ASSERT_EQ(pSniffed->get_Binary(&bBinary), S_OK);
    EXPECT_EQ(bBinary, kVssTrue);
}

TEST_F(ItemsTest, GetSetsTheFileTimeAsAsked) {
    NewProject(m_pAdmin.Get(), "$/", "P");
    const std::string strLocal = LocalFile("old.txt", "x");
    // Both times are set to 1'000'000'000 seconds. Only a Get with kVssFlagTimeMod must give the
    // written file that modification time; with flag 0 it differs.
    const struct timespec times[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, strLocal.c_str(), times, 0), 0);
    CVssPtr<IVSSItem> pFile;
    ASSERT_EQ(Item(m_pAlice.Get(), "$/P")->Add(strLocal, "", 0, pFile.Out()), S_OK);
    for (const int32_t iFlags : {0, kVssFlagTimeMod}) {
        std::string strOut = Local("time.txt");
        ASSERT_EQ(pFile->Get(&strOut, iFlags), S_OK);
        struct stat st {};
        ASSERT_EQ(stat(strOut.c_str(), &st), 0);
        EXPECT_EQ(st.st_mtim.tv_sec == 1'000'000'000, iFlags == kVssFlagTimeMod) << iFlags;
    }
}

TEST_F(ItemsTest, ProjectGetWritesTheTreeIntoAFolder) {
    NewProject(m_pAdmin.Get(), "$/", "Web");
    NewProject(m_pAdmin.Get(), "$/Web", "img");
    AddFile(m_pAdmin.Get(), "$/Web", "index.html", "<html/>");
    AddFile(m_pAdmin.Get(), "$/Web/img", "logo.svg", "<svg/>");
    // The non-zero flags on the second pass make Get descend into img. With 0 only index.html is
    // written.
    for (const bool bRecursive : {false, true}) {
        std::string strFolder = Local(bRecursive ? "deploy-all" : "deploy-top");
        ASSERT_EQ(Item(m_pAlice.Get(), "$/Web")->Get(&strFolder, bRecursive ? 0x6080 : 0), S_OK)
            << LastError();
        EXPECT_EQ(ReadText(strFolder + "/index.html"), "<html/>");
        EXPECT_EQ(fs::exists(strFolder + "/img/logo.svg"), bRecursive);
    }
}

TEST_F(ItemsTest, DeleteRecoverAndDestroy) {
    NewProject(m_pAdmin.Get(), "$/", "P");
    CVssPtr<IVSSItem> pFile = AddFile(m_pAlice.Get(), "$/P", "f.txt", "x");
    std::string strPhys;
    ASSERT_EQ(QueryVss<IVssPhysicalName>(pFile.Get())->get_PhysicalName(&strPhys), S_OK);
    // The count comes from the project's item list, with or without deleted children.
    auto countItems = [&](bool bDeleted) {
        CVssPtr<IVSSItems> pItems;
        EXPECT_EQ(Item(m_pAlice.Get(), "$/P")->get_Items(bDeleted ? kVssTrue : kVssFalse, pItems.Out()),
                  S_OK);
        int32_t nCount = -1;
        pItems->get_Count(&nCount);
        return nCount;
    };
    ASSERT_EQ(pFile->put_Deleted(kVssTrue), S_OK);
    CVssPtr<IVSSItem> pGone;
    // A deleted file disappears from plain lookup and from the default item list, but it is still
    // listed when deleted items are included.
    EXPECT_EQ(m_pAlice->get_VSSItem("$/P/f.txt", kVssFalse, pGone.Out()), kVssErrItemNotFound);
    EXPECT_EQ(countItems(false), 0);
    EXPECT_EQ(countItems(true), 1);
    // A deleted name is still taken.
    CVssPtr<IVSSItem> pAgain;
    // A deleted name stays taken, so adding a file with that name fails with
    // kVssErrDeletedItemExists.
    EXPECT_EQ(Item(m_pAlice.Get(), "$/P")->Add(LocalFile("f.txt", "y"), "", 0, pAgain.Out()),
              kVssErrDeletedItemExists);
    // Passing true looks up deleted items, which lets the file be recovered with its old contents.
    ASSERT_EQ(Item(m_pAlice.Get(), "$/P/f.txt", true)->put_Deleted(kVssFalse), S_OK);
    EXPECT_EQ(GetText(Item(m_pAlice.Get(), "$/P/f.txt").Get()), "x");

    ASSERT_EQ(Item(m_pAdmin.Get(), "$/P/f.txt")->Destroy(), S_OK);
    EXPECT_EQ(m_pAlice->get_VSSItem("$/P/f.txt", kVssTrue, pGone.Out()), kVssErrItemNotFound);
    // On the stale object, a null out pointer is reported as E_POINTER before the destroyed item
    // is resolved.
    EXPECT_EQ(pFile->get_VersionNumber(nullptr), E_POINTER);
    int32_t nVersion = 0;
    EXPECT_EQ(pFile->get_VersionNumber(&nVersion), kVssErrItemNotFound);

    // Destroying a project takes its project file with it.
    std::string strProjectPhys;
    ASSERT_EQ(
        QueryVss<IVssPhysicalName>(Item(m_pAdmin.Get(), "$/P").Get())->get_PhysicalName(&strProjectPhys),
        S_OK);
    // The project file path is built from the physical name: its first character as a subfolder
    // under data, and ".a" appended.
    const std::string strProjectFile =
        m_strDbFolder + "/data/" + strProjectPhys.substr(0, 1) + "/" + strProjectPhys + ".a";
    EXPECT_TRUE(fs::exists(strProjectFile));
    ASSERT_EQ(Item(m_pAdmin.Get(), "$/P")->Destroy(), S_OK);
    EXPECT_FALSE(fs::exists(strProjectFile));
}

TEST_F(ItemsTest, RenameChecksTheNewName) {
    NewProject(m_pAdmin.Get(), "$/", "P");
    AddFile(m_pAlice.Get(), "$/P", "a.txt", "a");
    AddFile(m_pAlice.Get(), "$/P", "b.txt", "b");
    CVssPtr<IVSSItem> pA = Item(m_pAlice.Get(), "$/P/a.txt");
    // B.TXT clashes with b.txt despite the case. "..", a slash, an empty name and a colon are
    // refused as invalid. Changing only the case of the item's own name is allowed.
    const std::pair<const char*, HRESULT> cases[] = {
        {"B.TXT", kVssErrItemExists},
        {"..", kVssErrInvalidName},
        {"x/y", kVssErrInvalidName},
        {"", kVssErrInvalidName},
        {"c:d", kVssErrInvalidName},
        {"A.txt", S_OK},
        {"c.txt", S_OK},
    };
    for (const auto& [pszName, hr] : cases) {
        EXPECT_EQ(pA->put_Name(pszName), hr) << pszName;
    }
    std::string strSpec;
    ASSERT_EQ(pA->get_Spec(&strSpec), S_OK);
    EXPECT_EQ(strSpec, "$/P/c.txt");
    CVssPtr<IVSSItem> pOld;
    EXPECT_EQ(m_pAlice->get_VSSItem("$/P/a.txt", kVssFalse, pOld.Out()), kVssErrItemNotFound);
    // The root project cannot be renamed.
    EXPECT_EQ(Item(m_pAdmin.Get(), "$/")->put_Name("x"), kVssErrRootProject);
}

TEST_F(ItemsTest, MoveProjectTakesItsTree) {
    NewProject(m_pAdmin.Get(), "$/", "A");
    NewProject(m_pAdmin.Get(), "$/", "B");
    NewProject(m_pAdmin.Get(), "$/A", "Sub");
    AddFile(m_pAdmin.Get(), "$/A/Sub", "f.txt", "f");
    CVssPtr<IVSSItem> pSub = Item(m_pAlice.Get(), "$/A/Sub");
    // The target is a second object for the same project, so the check must compare items and not
    // object pointers.
    EXPECT_EQ(pSub->Move(Item(m_pAlice.Get(), "$/A/Sub").Get()), kVssErrIntoItself);
    ASSERT_EQ(pSub->Move(Item(m_pAlice.Get(), "$/B").Get()), S_OK) << LastError();
    EXPECT_EQ(GetText(Item(m_pAlice.Get(), "$/B/Sub/f.txt").Get()), "f");
    CVssPtr<IVSSItem> pOld;
    EXPECT_EQ(m_pAlice->get_VSSItem("$/A/Sub", kVssFalse, pOld.Out()), kVssErrItemNotFound);
    // Both projects record the move in their own history: the source names the target, and the
    // target names the source.
    EXPECT_EQ(History(Item(m_pAlice.Get(), "$/A").Get(), kVssFlagHistIgnoreFiles)[0].second,
              "Moved Sub to $/B");
    EXPECT_EQ(History(Item(m_pAlice.Get(), "$/B").Get(), kVssFlagHistIgnoreFiles)[0].second,
              "Moved Sub from $/A");
    // Both project files follow: $/B lists Sub, $/A no longer does.
    auto records = [&](const std::string& strSpec) {
        std::string strPhys;
        QueryVss<IVssPhysicalName>(Item(m_pAdmin.Get(), strSpec).Get())->get_PhysicalName(&strPhys);
        // DecodeProjectFile parses the project file on disk. After the move, $/A holds no records
        // and $/B holds the one for Sub.
        std::vector<SProjectRecord> vecRecords;
        EXPECT_TRUE(DecodeProjectFile(
            ReadText(m_strDbFolder + "/data/" + strPhys.substr(0, 1) + "/" + strPhys + ".a"), vecRecords));
        return vecRecords.size();
    };
    EXPECT_EQ(records("$/A"), 0u);
    EXPECT_EQ(records("$/B"), 1u);
}

TEST_F(ItemsTest, RightsGuardEveryChange) {
    NewProject(m_pAdmin.Get(), "$/", "Lib");
    NewProject(m_pAdmin.Get(), "$/Lib", "Inner");
    AddFile(m_pAdmin.Get(), "$/Lib/Inner", "x.h", "x");
    const std::string strLocal = LocalFile("new.h", "n");
    struct SCase {
        int32_t nRights;
        bool bRead, bCheckout, bAdd, bDestroy;
    };
    // Each row grants "alice" one right besides read, and the expected columns say which operation
    // it allows. With no rights, even looking up the file is denied.
    const SCase cases[] = {
        {0, false, false, false, false},
        {kVssRightRead, true, false, false, false},
        {kVssRightRead | kVssRightCheckInOut, true, true, false, false},
        {kVssRightRead | kVssRightAddRenameRemove, true, false, true, false},
        {kVssRightRead | kVssRightDestroy, true, false, false, true},
    };
    auto expect = [](HRESULT hr, bool bAllowed, int32_t nRights, const char* pszWhat) {
        if (bAllowed) {
            EXPECT_EQ(hr, S_OK) << pszWhat << " with rights " << nRights << ": " << LastError();
        } else {
            EXPECT_EQ(hr, kVssErrAccessDenied) << pszWhat << " with rights " << nRights;
        }
    };
    for (const SCase& c : cases) {
        // Assigned on $/Lib, inherited by $/Lib/Inner.
        ASSERT_EQ(AdminSetProjectRights(m_strIni, "alice", "$/Lib", c.nRights), S_OK);
        CVssPtr<IVSSUser> pUser;
        ASSERT_EQ(m_pAlice->get_User("alice", pUser.Out()), S_OK);
        int32_t nSeen = -1;
        ASSERT_EQ(pUser->get_ProjectRights("$/Lib/Inner", &nSeen), S_OK);
        EXPECT_EQ(nSeen, c.nRights);

        CVssPtr<IVSSItem> pFile;
        expect(m_pAlice->get_VSSItem("$/Lib/Inner/x.h", kVssFalse, pFile.Out()), c.bRead, c.nRights, "read");
        if (c.bRead) {
            expect(pFile->Checkout("", strLocal, kVssFlagGetNo), c.bCheckout, c.nRights, "check out");
            // The undo runs whether or not the check-out succeeded, and its result is ignored, so
            // the next row starts with the file not checked out.
            pFile->UndoCheckout("", kVssFlagDelNo);
        }
        CVssPtr<IVSSItem> pAdded;
        if (c.bRead) {
            expect(Item(m_pAlice.Get(), "$/Lib/Inner")->Add(strLocal, "", 0, pAdded.Out()), c.bAdd, c.nRights,
                   "add");
            // An added file is destroyed by the administrator, so the next row's Add does not meet
            // an existing name.
            if (pAdded) {
                ASSERT_EQ(Item(m_pAdmin.Get(), "$/Lib/Inner/new.h")->Destroy(), S_OK);
            }
            expect(pFile->Destroy(), c.bDestroy, c.nRights, "destroy");
            // A destroyed x.h is added back, so the next row still has the file to act on.
            if (c.bDestroy) {
                AddFile(m_pAdmin.Get(), "$/Lib/Inner", "x.h", "x");
            }
        }
    }
    // Only the administrator changes rights.
    CVssPtr<IVSSUser> pBob;
    ASSERT_EQ(m_pAlice->get_User("bob", pBob.Out()), S_OK);
    // "alice" may read another user's rights but may not change them.
    EXPECT_EQ(pBob->put_ProjectRights("$/Lib", kVssRightsAll), kVssErrAccessDenied);
    EXPECT_EQ(static_cast<uint32_t>(kVssErrAccessDenied), 0x8004D749u);
    // A removed user's open session loses every right at once.
    ASSERT_EQ(AdminRemoveUser(m_strIni, "bob"), S_OK);
    CVssPtr<IVSSItem> pRoot;
    // The removed user's session is refused right away, even for a lookup of the root.
    EXPECT_EQ(m_pBob->get_VSSItem("$/", kVssFalse, pRoot.Out()), kVssErrAccessDenied);
}

}  // namespace
}  // namespace tlvv::vss::test
