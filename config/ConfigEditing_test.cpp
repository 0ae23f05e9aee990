/*
 * Tests the editing methods of ConfigStore against a small file that SetUp writes and each test
 * loads into a fresh store. The file has two global users, one user key for alice on srv, and two
 * databases. Main carries a policy, one member with password history, two excluded file types and
 * two web projects; Second has only a path. Each test then calls editing methods and checks their
 * results, the error text in both the out parameter and GetLastError, and, for the root CA, the
 * files on disk and the keys a Save writes.
 */
#include <functional>
#include <string>
#include <vector>

#include "config/ConfigTestSupport.h"
#include "config/StoredSecrets.h"
#include "platform/FileSystem.h"

namespace tlvv {
namespace {

// Every test starts from the same file, written again before each test.
class ConfigEditingTest : public testing::CConfigTest {
protected:
    void SetUp() override {
        // The base fixture is set up first, then WriteConfig writes the file that the tests load.
        CConfigTest::SetUp();
        // Main's member list names only alice, though the global list also has bob. So bob can
        // join Main, and alice keeps her first-login date and the one history entry "AB" under a
        // PasswordHistoryCount of 2.
        WriteConfig(
            "[Users]\nUserCount=2\nUser0_Name=alice\nUser1_Name=bob\n"
            "[UserKeys]\nUserKeyCount=1\nUserKey_UserName0=alice\nUserKey_ServerName0=srv\n"
            "[Databases]\nDatabaseCount=2\n0=Main\n1=Second\n"
            "[Main]\nVSSatabaseName=/vss/main\nEnableSecurity=1\nPasswordHistoryCount=2\n"
            "UserCount=1\nUser0_Name=alice\nalice_FirstLogin=1/2/2024 3:04:05 PM\nalice_PasswordHistory0=AB\n"
            "ExcludedFileTypeCount=2\nExcludedFileType0=.obj\nExcludedFileType1=.exe\n"
            "WebProjectCount=2\nWebProject_VSSProject0=$/web\nWebProject_DeployPath0=/srv/web\n"
            "WebProject_VSSProject1=$/web2\nWebProject_DeployPath1=/srv/web2\n"
            "[Second]\nVSSatabaseName=/vss/second\n");
    }
};

// Each case is a call that must be refused. Its message must reach both the out parameter and
// GetLastError. Once all cases have run, the databases, users and keys must equal snapshots taken
// before the first one.
TEST_F(ConfigEditingTest, EveryRefusalHasItsTextAndChangesNothing) {
    ConfigStore store(m_strPath);
    LoadInto(store);
    DatabaseEntry entry;
    const DatabaseEntry second = testing::NamedDatabase("Second");
    const DatabaseEntry renamed = testing::NamedDatabase("Renamed");
    const UserEntry bob = testing::NamedUser("bob");
    const UserEntry someone = testing::NamedUser("someone");
    PasswordPolicy policy;
    UserKeyEntry key;
    const WebProjectEntry web{"$/web", "/srv/web"};
    const WebProjectEntry web2{"$/web2", "/srv/web2"};
    const WebProjectEntry none{"$/none", "/srv/none"};

    using Operation = std::function<bool(std::string&)>;
    // The cases run only in the loop below, one after another on the same store. Several use a
    // different letter case from the loaded data ("MAIN", "ALICE", ".OBJ", "$/WEB", "ALICE-SRV")
    // to show that clashes are found without regard to case. "users" is refused because it names a
    // section of the file.
    const std::vector<std::pair<Operation, std::string>> vecCases = {
        {[&](auto& e) { return store.AddDatabase("MAIN", "/p", e); },
         "The database \"MAIN\" already exists!"},
        {[&](auto& e) { return store.AddDatabase("users", "/p", e); },
         "The database alias \"users\" is reserved by the configuration file!"},
        {[&](auto& e) { return store.DeleteDatabase("Gone", e); }, "The database Gone does't exist!"},
        {[&](auto& e) { return store.GetDatabase("", &entry, e); }, "The database is invalid!"},
        {[&](auto& e) { return store.GetDatabase("Main", nullptr, e); },
         "The parameter \"ptlvDatabase\" is invalid!"},
        {[&](auto& e) { return store.GetDatabase("Gone", &entry, e); },
         "The old database Gone doesn't exist!"},
        {[&](auto& e) { return store.ChangeDatabase("", renamed, e); }, "The old database is invalid!"},
        {[&](auto& e) { return store.ChangeDatabase("Main", second, e); },
         "The database \"Second\" already exists!"},
        {[&](auto& e) { return store.ChangeDatabase("Gone", renamed, e); },
         "The old database Gone doesn't exist!"},
        {[&](auto& e) { return store.GetDatabasePolicy("Gone", policy, e); },
         "The database Gone does't exist!"},
        {[&](auto& e) { return store.SetDatabasePolicy("Gone", policy, e); },
         "The database Gone does't exist!"},
        {[&](auto& e) { return store.SetDatabaseUsers("Gone", {}, e); }, "The database Gone doesn't exist!"},
        {[&](auto& e) {
             // bob exists and ghost does not. The whole call is refused, so Main still lists only
             // alice when the snapshots are compared.
             return store.SetDatabaseUsers("Main", {"bob", "ghost"}, e);
         },
         "The user ghost doesn't exist!"},

        {[&](auto& e) { return store.AddUser(testing::NamedUser("ALICE"), e); },
         "The user \"ALICE\" already exists!"},
        {[&](auto& e) { return store.ChangeUser("", bob, e); }, "The user name can't be empty!"},
        {[&](auto& e) { return store.ChangeUser("nobody", someone, e); },
         "The old user nobody doesn't exist!"},
        {[&](auto& e) { return store.ChangeUser("alice", bob, e); }, "The user \"bob\" already exists!"},
        {[&](auto& e) { return store.DeleteUser("nobody", e); }, "The user nobody doesn't exist!"},

        {[&](auto& e) { return store.AddExcludedFileType("", ".a", e); }, "The database is invalid!"},
        {[&](auto& e) { return store.AddExcludedFileType("Main", "", e); },
         "The Excluded File Type is invalid!"},
        {[&](auto& e) { return store.AddExcludedFileType("Gone", ".a", e); },
         "The database Gone doesn't exist!"},
        {[&](auto& e) { return store.AddExcludedFileType("Main", ".OBJ", e); },
         "The Excluded File Type \".OBJ\" already exists!"},
        {[&](auto& e) { return store.DeleteExcludedFileType("Main", "", e); },
         "The excluded file type is invalid!"},
        {[&](auto& e) { return store.DeleteExcludedFileType("Main", ".zzz", e); },
         "The excluded file type .zzz doesn't exist!"},
        {[&](auto& e) { return store.ChangeExcludedFileType("Main", "", ".a", e); },
         "The old excluded file type is invalid!"},
        {[&](auto& e) { return store.ChangeExcludedFileType("Main", ".obj", "", e); },
         "The new excluded file type is invalid!"},
        {[&](auto& e) { return store.ChangeExcludedFileType("Main", ".zzz", ".a", e); },
         "The old excluded file type .zzz doesn't exist!"},
        {[&](auto& e) { return store.ChangeExcludedFileType("Main", ".obj", ".EXE", e); },
         "The Excluded File Type \".EXE\" already exists!"},

        {[&](auto& e) { return store.AddWebProject("Gone", web, e); }, "The database Gone doesn't exist!"},
        {[&](auto& e) {
             // Same deploy path, and a VSS project that differs from "$/web" only in case: this
             // counts as the same project. The recasing test shows that a different deploy path
             // makes a new one.
             return store.AddWebProject("Main", {"$/WEB", "/srv/web"}, e);
         },
         "The web project already exists!"},
        {[&](auto& e) { return store.DeleteWebProject("Main", none, e); }, "The web project doesn't exist!"},
        {[&](auto& e) { return store.ChangeWebProject("Main", none, web, e); },
         "The old web project doesn't exist!"},
        {[&](auto& e) { return store.ChangeWebProject("Main", web, web2, e); },
         "The new web project already exists!"},

        {[&](auto& e) { return store.AddUserKey(testing::KeyFor("ALICE", "SRV"), e); },
         "The blowfish user key \"ALICE-SRV\" exists already."},
        {[&](auto& e) { return store.ChangeUserKey(testing::KeyFor("bob", "srv"), e); },
         "The blowfish user key doesn't exist!"},
        {[&](auto& e) { return store.DeleteUserKey("alice", "other", e); },
         "The blowfish user key doesn't exist!"},
        {[&](auto& e) { return store.GetUserKey("bob", "srv", key, e); },
         "The blowfish user key doesn't exist!"},
    };

    // The snapshots come after the cases are built but before any runs, because the lambdas do
    // nothing until called.
    const auto vecDatabases = store.GetDatabases();
    const auto vecUsers = store.GetUsers();
    const auto vecKeys = store.GetUserKeys();
    for (const auto& [operation, strExpected] : vecCases) {
        std::string strError;
        // Streaming the expected text names the failing case in the test output.
        EXPECT_FALSE(operation(strError)) << strExpected;
        EXPECT_EQ(strError, strExpected);
        EXPECT_EQ(store.GetLastError(), strExpected);
    }
    // These comparisons depend on the entry types having equality operators, so a refused call
    // that altered any field would show here.
    EXPECT_EQ(store.GetDatabases(), vecDatabases);
    EXPECT_EQ(store.GetUsers(), vecUsers);
    EXPECT_EQ(store.GetUserKeys(), vecKeys);
}

// Renaming an entry to its own name in another case is not a clash with itself. Lookups by alias,
// file type and user name ignore case.
TEST_F(ConfigEditingTest, NamesCompareWithoutCaseSoRecasingIsNoClash) {
    ConfigStore store(m_strPath);
    LoadInto(store);
    std::string strError;
    DatabaseEntry entry;
    ASSERT_TRUE(store.GetDatabase("main", &entry, strError));
    entry.strAlias = "MAIN";
    EXPECT_TRUE(store.ChangeDatabase("Main", entry, strError)) << strError;
    // The renamed database keeps its place at index 0 and now has the new spelling, while its path
    // is unchanged.
    EXPECT_EQ(store.GetDatabaseList().at(0), (std::pair<std::string, std::string>{"MAIN", "/vss/main"}));
    EXPECT_EQ(store.GetDatabasePath("main"), "/vss/main");
    // An alias that is not there gives an empty path, not a failure.
    EXPECT_EQ(store.GetDatabasePath("gone"), "");

    // ".OBJ" clashes when added as a new type but not when it replaces ".obj" itself, so the entry
    // being changed is left out of the clash check.
    EXPECT_TRUE(store.ChangeExcludedFileType("main", ".obj", ".OBJ", strError)) << strError;
    EXPECT_TRUE(store.AddWebProject("Main", {"$/web", "/srv/other"}, strError)) << strError;
    std::vector<WebProjectEntry> vecProjects;
    ASSERT_TRUE(store.GetWebProjects("Main", vecProjects, strError));
    // Two loaded projects plus the one with a new deploy path makes 3.
    EXPECT_EQ(vecProjects.size(), 3u);
    EXPECT_TRUE(store.ChangeUser("alice", testing::NamedUser("Alice", "now capitalised", 1), strError))
        << strError;
}

// SetDatabaseUsers replaces the member list. Members who stay keep their password data, and
// newcomers start with none.
TEST_F(ConfigEditingTest, SettingDatabaseUsersKeepsThePasswordDataOfThoseWhoStay) {
    ConfigStore store(m_strPath);
    LoadInto(store);
    std::string strError;
    // "BOB" and "bob" fold to one name, so the result has 2 members in order of first appearance.
    // The expected spelling is "bob", as in the global user list, not the "BOB" that was passed.
    ASSERT_TRUE(store.SetDatabaseUsers("Main", {"BOB", "alice", "bob"}, strError)) << strError;
    const DatabaseEntry main = store.GetDatabases().at(0);
    ASSERT_EQ(main.vecUsers.size(), 2u);
    EXPECT_EQ(main.vecUsers[0].strUserName, "bob");
    EXPECT_TRUE(main.vecUsers[0].dateFirstLogin.IsNull());
    EXPECT_EQ(main.vecUsers[1].strUserName, "alice");
    // alice's history "AB" survives the replacement, and bob's first login stays null.
    EXPECT_EQ(main.vecUsers[1].vecHistory, std::vector<std::string>{"AB"});

    std::vector<std::string> vecNames;
    ASSERT_TRUE(store.GetDatabaseUsers("Main", vecNames, strError));
    EXPECT_EQ(vecNames, (std::vector<std::string>{"bob", "alice"}));
}

// A root CA is added and saved, then deleted. Deletion removes both files, empties the entry, and
// makes the next Save write a count of 0 with no CA0 keys.
TEST_F(ConfigEditingTest, DeletingTheRootCADeletesItsFilesAndTheNextSaveWritesNoCA) {
    ConfigStore store(m_strPath);
    LoadInto(store);
    const std::string strCert = m_strDir + "/root.crt";
    const std::string strKey = m_strDir + "/root.key";
    // The certificate text starts with a 36-character identifier followed by CRLF. GetRootCA reads
    // exactly those first 36 bytes.
    WriteText(strCert, "11111111-2222-3333-4444-555555555555\r\ncert");
    WriteText(strKey, "key");
    store.AddRootCA(RootCAEntry{strCert, strKey, 9});
    std::string strError;
    ASSERT_TRUE(store.Save(strError)) << strError;
    EXPECT_EQ(Key("Certificate", "CACount"), "1");
    EXPECT_EQ(Key("Certificate", "CA0_Cert"), strCert);

    RootCAEntry ca;
    std::string strIdentifier;
    // Asking for the identifier reads the certificate file, so the file must exist at this point.
    ASSERT_TRUE(store.GetRootCA(ca, &strIdentifier, strError));
    EXPECT_EQ(strIdentifier, "11111111-2222-3333-4444-555555555555");

    // Both files must be gone from disk once DeleteRootCA succeeds.
    ASSERT_TRUE(store.DeleteRootCA(strError)) << strError;
    EXPECT_FALSE(platform::PathExists(strCert));
    EXPECT_FALSE(platform::PathExists(strKey));
    // With no CA left, GetRootCA still succeeds, giving an empty entry and an empty identifier.
    ASSERT_TRUE(store.GetRootCA(ca, &strIdentifier, strError));
    EXPECT_EQ(ca.strCertPath, "");
    EXPECT_EQ(strIdentifier, "");
    ASSERT_TRUE(store.Save(strError)) << strError;
    EXPECT_EQ(Key("Certificate", "CACount"), "0");
    // The expected "<absent>" means the second Save wrote no CA0_Cert key at all.
    EXPECT_EQ(Key("Certificate", "CA0_Cert"), "<absent>");
}

// User keys are matched on the user and server pair, ignoring case.
TEST_F(ConfigEditingTest, UserKeysAreFoundByUserAndServerName) {
    ConfigStore store(m_strPath);
    LoadInto(store);
    std::string strError;
    UserKeyEntry changed{"ALICE", "SRV", ConfigDate::Null(), 1, UserKey{5}};
    // ChangeUserKey finds alice/srv through the upper-case names and replaces the whole entry, so
    // GetUserKey then returns an entry equal to changed.
    ASSERT_TRUE(store.ChangeUserKey(changed, strError)) << strError;
    UserKeyEntry entry;
    ASSERT_TRUE(store.GetUserKey("alice", "srv", entry, strError));
    EXPECT_EQ(entry, changed);
    // alice/srv2 is a different pair from alice/srv, so adding it is no clash.
    ASSERT_TRUE(store.AddUserKey(testing::KeyFor("alice", "srv2"), strError)) << strError;
    // Deleting with mixed-case names removes alice/srv and leaves only srv2.
    ASSERT_TRUE(store.DeleteUserKey("Alice", "Srv", strError)) << strError;
    ASSERT_EQ(store.GetUserKeys().size(), 1u);
    EXPECT_EQ(store.GetUserKeys()[0].strServerName, "srv2");
}

}  // namespace
}  // namespace tlvv
