/*
 * Tests ConfigStore::Save on real files in the fixture's directory. Each test writes a file, loads
 * it into a store, edits through the store's operations and saves. It then reads the result back
 * through a fresh store, or one key at a time with Key, which gives "<absent>" for a missing key.
 * The cases cover a round trip of every record kind, section order, values written by a second
 * store after the first one loaded, history trimming, read-only files and the scratch copy, failed
 * saves that leave the file as it was, and ambiguous entries that outlive a save.
 */
#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "config/ConfigFileFormat.h"
#include "config/ConfigTestSupport.h"
#include "config/StoredSecrets.h"
#include "platform/FileSystem.h"

namespace tlvv {
namespace {

using ConfigSaveTest = testing::CConfigTest;
using testing::MinutesAgo;

// A file as the server leaves it: password dates, histories and locks (and
// the manager's empty password, as every save without one writes it).
std::string ServerWrittenFile(const std::string& strLockedAt) {
    // alice is locked in Main at the given time, bob by the administrator (empty DBLockedIn), and
    // dave in Main 45 minutes ago. That is past Main's TimeLockedLong of 30, so a server reading
    // dave finds the lock over. In Main, alice has a date and two digests, as many as a history
    // count of 2 keeps; bob's date is "null".
    return "[Login]\nSMPassword=" + DigestText("") +
           "\n"
           "[Users]\n"
           "UserCount=4\n"
           "User0_Name=alice\nUser0_Description=Alice A.\nUser0_Active=1\n"
           "User1_Name=bob\nUser1_Active=0\n"
           "User2_Name=carol\nUser2_Active=1\n"
           "User3_Name=dave\n"
           "alice_Locked=1\nalice_LockedTime=" +
           strLockedAt +
           "\nalice_DBLockedIn=Main\n"
           "bob_Locked=1\nbob_LockedTime=" +
           strLockedAt +
           "\nbob_DBLockedIn=\n"
           "dave_Locked=1\ndave_LockedTime=" +
           testing::MinutesAgo(45) +
           "\ndave_DBLockedIn=Main\n"
           "[Databases]\nDatabaseCount=1\n0=Main\n"
           "[Main]\n"
           "VSSatabaseName=/vss/main/srcsafe.ini\n"
           "EnableSecurity=1\nPasswordComplexity=1\nPasswordMinLength=8\nPasswordMaxDay=30\n"
           "PasswordHistoryCount=2\nPasswordTryNumber=3\nTimeLockedLong=30\n"
           "UserCount=2\n"
           "User0_Name=alice\nalice_FirstLogin=" +
           strLockedAt +
           "\n"
           "alice_PasswordHistory0=" +
           HistoryDigest("one") +
           "\n"
           "alice_PasswordHistory1=" +
           HistoryDigest("two") +
           "\n"
           "User1_Name=bob\nbob_FirstLogin=null\n";
}

TEST_F(ConfigSaveTest, EveryKindOfValueSurvivesSaveAndLoad) {
    WriteConfig(ServerWrittenFile(MinutesAgo(5)));
    ConfigStore store(m_strPath);
    LoadInto(store);

    std::string strError;
    // Every field differs from its default, so any setting that failed to survive the round trip
    // would show up.
    store.SetGeneralSettings(GeneralSettings{"192.0.2.7", 1001, 1002, 1003, 0, 1, "/var/tmp/tlvv", 250});
    store.SetMemorySettings(MemorySettings{0, 1, 512, 1, 2048, "/var/cache/tlvv"});
    LogSwitches switches;
    int nToggle = 0;
    for (const auto& [pKey, pSwitch] : configfile::kLogSwitchKeys) {
        // Alternating 0 and 1 in table order makes two neighbouring switches written under each
        // other's keys fail the comparison.
        switches.*pSwitch = nToggle++ % 2;
    }
    store.SetLogSwitches(switches);
    ASSERT_TRUE(store.AddDatabase("Second", "/vss/second/srcsafe.ini", strError)) << strError;
    // The -1 values (passwords never expire, no lockout) check that negative policy numbers come
    // back as written.
    ASSERT_TRUE(store.SetDatabasePolicy("Second", PasswordPolicy{1, 0, 4, -1, 5, 2, -1}, strError));
    // alice is now a member of both Main and Second.
    ASSERT_TRUE(store.SetDatabaseUsers("Second", {"carol", "alice"}, strError)) << strError;
    ASSERT_TRUE(store.AddExcludedFileType("Second", ".obj", strError));
    ASSERT_TRUE(store.AddWebProject("Second", {"$/site", "/srv/site"}, strError));
    const ConfigDate dateLocked = configfile::ParseDate(MinutesAgo(90));
    // An empty lock database marks erin as locked by the administrator, 90 minutes back.
    ASSERT_TRUE(store.AddUser(UserEntry{"erin", "Erin E.", 1, 1, dateLocked, ""}, strError));
    // One key never expires and has a null date; the other has a real expiry. The 0xFF and 0xEE
    // bytes check that high bytes survive enciphering.
    ASSERT_TRUE(
        store.AddUserKey(UserKeyEntry{"alice", "srv1", ConfigDate::Null(), 1, UserKey{1, 2, 3}}, strError));
    platform::AutomationDate dExpire = 0;
    ASSERT_TRUE(platform::PartsToDate(platform::SDateParts{2027, 3, 5}, dExpire));
    ASSERT_TRUE(store.AddUserKey(
        UserKeyEntry{"erin", "srv2", ConfigDate::Of(dExpire), 0, UserKey{0xFF, 0, 0xEE}}, strError));
    WriteText(m_strDir + "/ca.crt", std::string(40, 'c'));
    WriteText(m_strDir + "/ca.key", "k");
    // A negative serial checks that the signed number comes back unchanged.
    store.AddRootCA(RootCAEntry{m_strDir + "/ca.crt", m_strDir + "/ca.key", -12345});
    // The old password is empty because the file holds the digest of the empty password.
    ASSERT_TRUE(store.ChangeManagerPassword("", "manager pw", strError)) << strError;

    ASSERT_TRUE(store.Save(strError)) << strError;

    ConfigStore reloaded(m_strPath);
    LoadInto(reloaded);
    // Whole-record comparisons cover the file's own entries as well as the edits.
    EXPECT_EQ(reloaded.GetGeneralSettings(), store.GetGeneralSettings());
    EXPECT_EQ(reloaded.GetMemorySettings(), store.GetMemorySettings());
    EXPECT_EQ(reloaded.GetLogSwitches(), switches);
    EXPECT_EQ(reloaded.GetDatabases(), store.GetDatabases());
    EXPECT_EQ(reloaded.GetUsers(), store.GetUsers());
    EXPECT_EQ(reloaded.GetUserKeys(), store.GetUserKeys());
    EXPECT_EQ(reloaded.GetManagerDigest(), DigestText("manager pw"));
    RootCAEntry ca;
    ASSERT_TRUE(reloaded.GetRootCA(ca, nullptr, strError));
    EXPECT_EQ(ca, (RootCAEntry{m_strDir + "/ca.crt", m_strDir + "/ca.key", -12345}));

    // The file's own values came through, not just the edits.
    const DatabaseEntry main = reloaded.GetDatabases().at(0);
    // Main's policy is exactly as the file gave it, untouched by the edits to Second.
    EXPECT_EQ(main.policy, (PasswordPolicy{1, 1, 8, 30, 2, 3, 30}));
    EXPECT_EQ(main.vecUsers.at(0).vecHistory,
              (std::vector<std::string>{HistoryDigest("one"), HistoryDigest("two")}));
    EXPECT_TRUE(main.vecUsers.at(0).dateFirstLogin.IsValid());
    EXPECT_TRUE(main.vecUsers.at(1).dateFirstLogin.IsNull());
    // Index 1 is bob, locked by the administrator, so his lock database stays empty.
    EXPECT_EQ(reloaded.GetUsers().at(1).strLockedDatabase, "");
    // The second key added is written at index 1 with its expiry as date text.
    EXPECT_EQ(Key("UserKeys", "UserKey_ExpireTime1"), "3/5/2027");
}

TEST_F(ConfigSaveTest, FileIsWrittenInSectionOrderForTheProfileReader) {
    // The file has a section the save does not write (ZipMessage) and two listed databases with no
    // sections of their own.
    WriteConfig(
        "[ZipMessage]\nZipMsg=0\nMinPackageSize=4096\n[Databases]\nDatabaseCount=2\n0=First\n1=Second\n");
    ConfigStore store(m_strPath);
    LoadInto(store);
    // ZipMsg is read at load, even though the save will drop its section.
    EXPECT_EQ(store.GetZipMsg(), 0);
    std::string strError;
    ASSERT_TRUE(store.Save(strError)) << strError;

    EXPECT_EQ(Key("Version", "ConfigureVersion"), "5.2");
    // BuildDocument writes no ZipMessage section, so the value is gone from the saved file.
    EXPECT_EQ(Key("ZipMessage", "ZipMsg"), "<absent>");
    EXPECT_EQ(Key("Login", "SMPassword"), DigestText(""));
    // Values the file lacked come out as the load's defaults: port 8877 and 1000 connections.
    EXPECT_EQ(Key("General Setting", "UnSecurityPort"), "8877");
    EXPECT_EQ(Key("General Setting", "MaxConnections"), "1000");
    EXPECT_EQ(Key("Databases", "1"), "Second");
    // A listed database without a section gets one on save, with no members.
    EXPECT_EQ(Key("Second", "UserCount"), "0");
    EXPECT_EQ(Key("System Log", "IsLogChangepassword"), "0");
    EXPECT_EQ(Key("Certificate", "CACount"), "0");

    std::vector<std::string> vecSections;
    std::istringstream text(ReadText(m_strPath));
    // Collects the section headers in file order; each header line starts with '[' and the name
    // ends before the first ']'.
    for (std::string strLine; std::getline(text, strLine);) {
        if (!strLine.empty() && strLine[0] == '[') {
            vecSections.push_back(strLine.substr(1, strLine.find(']') - 1));
        }
    }
    EXPECT_EQ(vecSections,
              (std::vector<std::string>{"Version", "Certificate", "General Setting", "Memory", "Login",
                                        "Databases", "First", "Second", "Users", "UserKeys", "System Log"}));
}

// The manager loads first, the server then changes the file, and the manager saves last. The save
// must keep the server's changes while still applying the manager's own edits.
TEST_F(ConfigSaveTest, ValuesTheServerWroteAfterTheLoadSurviveTheSave) {
    WriteConfig(ServerWrittenFile(MinutesAgo(5)));
    ConfigStore manager(m_strPath);
    LoadInto(manager);

    // The server, in the meantime: a password change, a lock, an unlock.
    {
        // The server store exists only inside this block, so it has finished with the file before
        // the manager goes on.
        ConfigStore server(m_strPath);
        LoadInto(server);
        std::string strError;
        // bob's password change gives him a date and a first history entry, which the manager's
        // model never saw.
        ASSERT_TRUE(server.RecordPasswordChange("Main", "bob", "Bob-pass1", strError)) << strError;
        // carol is not a member of Main in the file, yet the lock still records Main as its
        // database.
        ASSERT_TRUE(server.LockUser("Main", "carol", strError)) << strError;
        UserEntry dave;
        ASSERT_TRUE(server.GetUser("dave", dave, strError)) << strError;
        // dave's 45-minute-old lock is past Main's 30 minutes, so the read reports him unlocked,
        // and after the save the file says so too.
        ASSERT_EQ(dave.nLocked, 0);
    }
    // The date the server wrote, kept for comparison after the manager's save.
    const std::string strBobDate = Key("Main", "bob_FirstLogin");
    ASSERT_NE(strBobDate, "null");

    // The administrator ends bob's lock, renames the database and saves.
    std::string strError;
    UserEntry bob;
    ASSERT_TRUE(manager.GetUser("bob", bob, strError));
    ASSERT_EQ(bob.nLocked, 1);
    bob.nLocked = 0;
    bob.dateLocked = ConfigDate::Null();
    // The manager's model still holds bob's lock from its load; this edit is what ends it.
    ASSERT_TRUE(manager.ChangeUser("bob", bob, strError));
    DatabaseEntry database;
    ASSERT_TRUE(manager.GetDatabase("Main", &database, strError));
    database.strAlias = "Prime";
    // After the rename, the save has to find the server's values under the file's old section
    // name, Main.
    ASSERT_TRUE(manager.ChangeDatabase("Main", database, strError)) << strError;
    ASSERT_TRUE(manager.Save(strError)) << strError;

    // bob's date and history reach Prime from the file, although the manager's model held neither.
    EXPECT_EQ(Key("Prime", "bob_FirstLogin"), strBobDate);
    EXPECT_EQ(Key("Prime", "bob_PasswordHistory0"), HistoryDigest("Bob-pass1"));
    EXPECT_EQ(Key("Prime", "alice_PasswordHistory1"), HistoryDigest("two"));
    // carol's lock and dave's unlock were made by the server, and alice's lock was never touched.
    // bob's unlock is the manager's own edit, and it wins over the lock the file still held.
    EXPECT_EQ(Key("Users", "carol_Locked"), "1");
    EXPECT_EQ(Key("Users", "carol_DBLockedIn"), "Main");
    EXPECT_EQ(Key("Users", "dave_Locked"), "0");
    EXPECT_EQ(Key("Users", "alice_Locked"), "1");
    EXPECT_EQ(Key("Users", "bob_Locked"), "0");
}

TEST_F(ConfigSaveTest, LoweringTheHistoryCountKeepsTheNewestPasswords) {
    WriteConfig(ServerWrittenFile(MinutesAgo(5)));
    ConfigStore store(m_strPath);
    LoadInto(store);
    std::string strError;
    PasswordPolicy policy;
    ASSERT_TRUE(store.GetDatabasePolicy("Main", policy, strError));
    // Lowering the count from 2 to 1 with two stored digests keeps only the newer one, so "two"
    // moves to index 0 and index 1 is no longer written.
    policy.nPasswordHistoryCount = 1;
    ASSERT_TRUE(store.SetDatabasePolicy("Main", policy, strError));
    ASSERT_TRUE(store.Save(strError)) << strError;
    EXPECT_EQ(Key("Main", "alice_PasswordHistory0"), HistoryDigest("two"));
    EXPECT_EQ(Key("Main", "alice_PasswordHistory1"), "<absent>");
}

TEST_F(ConfigSaveTest, ReadOnlyFileIsMadeWritableAndTheOldOneKeptAsScratchCopy) {
    WriteConfig("[General Setting]\nServerIP=old\n");
    // 0444 makes the file read-only for everyone, so the save must make it writable before backing
    // it up.
    ASSERT_EQ(::chmod(m_strPath.c_str(), 0444), 0);
    ConfigStore store(m_strPath);
    LoadInto(store);
    GeneralSettings general = store.GetGeneralSettings();
    general.strServerIP = "new";
    store.SetGeneralSettings(general);
    std::string strError;
    ASSERT_TRUE(store.Save(strError)) << strError;
    EXPECT_EQ(Key("General Setting", "ServerIP"), "new");
    // The scratch copy holds the file exactly as it was before the save.
    EXPECT_EQ(ReadText(store.GetScratchPath()), "[General Setting]\nServerIP=old\n");
    EXPECT_EQ(platform::FileNamePart(store.GetScratchPath()).front(), '~');

    // The next load, and the store's end, delete the scratch copy.
    LoadInto(store);
    EXPECT_FALSE(platform::PathExists(store.GetScratchPath()));
}

TEST_F(ConfigSaveTest, FailedSaveLeavesTheFileAsItWas) {
    const std::string strOriginal = "[General Setting]\nServerIP=old\n";
    WriteConfig(strOriginal);
    ConfigStore store(m_strPath);
    LoadInto(store);
    std::string strError;

    // The backup cannot be made: something else occupies the scratch copy's name.
    ASSERT_TRUE(platform::CreateDirectory(store.GetScratchPath()));
    WriteText(store.GetScratchPath() + "/x", "x");
    EXPECT_FALSE(store.Save(strError));
    // The copy onto a directory fails, and the save stops before the configuration file is read or
    // written.
    EXPECT_EQ(strError, "Access is denied.");
    EXPECT_EQ(ReadText(m_strPath), strOriginal);
    // Removing the obstacle leaves the alias as the only cause of the second failure.
    DeleteDirectoryTree(store.GetScratchPath());

    // An alias the file cannot hold as a section name.
    ASSERT_TRUE(store.AddDatabase("Bad]Alias", "/vss", strError));
    EXPECT_FALSE(store.Save(strError));
    EXPECT_EQ(strError, "Error to write database!Bad]Alias");
    // The same message is kept as the store's last error.
    EXPECT_EQ(store.GetLastError(), strError);
    EXPECT_EQ(ReadText(m_strPath), strOriginal);
}

// What an administrator's file may hold that the editing operations would
// refuse to create: loading and saving keeps it all, lookups take the first,
// and the store names it for the start-up warning.
TEST_F(ConfigSaveTest, AmbiguousEntriesSurviveLoadAndSave) {
    // Shared pieces: a global user list holding alice, and a Main section whose one member is
    // alice.
    const std::string strUsers = "[Users]\nUserCount=1\nUser0_Name=alice\n";
    const std::string strMain =
        "[Main]\nVSSatabaseName=/vss/main/srcsafe.ini\nUserCount=1\nUser0_Name=alice\n";
    const struct {
        const char* pszName;
        std::string strFile;
        std::vector<std::string> vecAliases;        // the database list, in order
        std::vector<std::string> vecKeyServers;     // the user keys' servers, in order
        std::function<void(ConfigStore&)> fnCheck;  // lookups and the file after the save
        const char* pszNamed;                       // what AmbiguousEntries names
    } kCases[] = {
        {"alias repeated in another letter case",
         strUsers + "[Databases]\nDatabaseCount=2\n0=Main\n1=MAIN\n" + strMain,
         {"Main", "MAIN"},
         {},
         [&](ConfigStore& store) {
             // Aliases compare through NamesEqual, so "main" and "MAIN" both reach the first
             // entry, Main.
             EXPECT_EQ(store.GetDatabasePath("main"), "/vss/main/srcsafe.ini");
             std::vector<std::string> vecUsers;
             std::string strError;
             ASSERT_TRUE(store.GetDatabaseUsers("MAIN", vecUsers, strError)) << strError;
             EXPECT_EQ(vecUsers, std::vector<std::string>{"alice"});
             // A third spelling of the same alias is refused by the same comparison.
             EXPECT_FALSE(store.AddDatabase("main", "/vss/x", strError));
             EXPECT_EQ(strError, "The database \"main\" already exists!");
             // The repeat did not write its empty settings over the first one's.
             EXPECT_EQ(Key("Main", "VSSatabaseName"), "/vss/main/srcsafe.ini");
             EXPECT_EQ(Key("Main", "UserCount"), "1");
         },
         "Database alias \"MAIN\" repeats an earlier alias"},
        {"alias named like a section of the file",
         strUsers + "[Databases]\nDatabaseCount=2\n0=Main\n1=users\n" + strMain,
         {"Main", "users"},
         {},
         [&](ConfigStore& store) {
             // It has no settings: above all, the global user list is not its member list.
             EXPECT_EQ(store.GetDatabasePath("users"), "");
             std::vector<std::string> vecUsers;
             std::string strError;
             ASSERT_TRUE(store.GetDatabaseUsers("users", vecUsers, strError)) << strError;
             EXPECT_TRUE(vecUsers.empty());
             EXPECT_FALSE(store.AddDatabase("Memory", "/vss/x", strError));
             EXPECT_EQ(strError, "The database alias \"Memory\" is reserved by the configuration file!");
             // Nothing of a database was mixed into the section of that name.
             EXPECT_EQ(Key("Users", "VSSatabaseName"), "<absent>");
             // The Users section keeps its own count of 1, from the global list.
             EXPECT_EQ(Key("Users", "UserCount"), "1");
         },
         "Database alias \"users\" is the name of a section"},
        {"second key for the same user and server",
         strUsers + "[UserKeys]\nUserKeyCount=3\n" +
             "UserKey_UserName0=alice\nUserKey_ServerName0=srv\nUserKey_key0=" + EncipherUserKey(UserKey{1}) +
             "\nUserKey_UserName1=ALICE\nUserKey_ServerName1=SRV\nUserKey_key1=" +
             EncipherUserKey(UserKey{2}) +
             "\nUserKey_UserName2=alice\nUserKey_ServerName2=other\nUserKey_key2=" +
             EncipherUserKey(UserKey{3}) + "\n",
         {"Common"},
         {"srv", "SRV", "other"},
         [&](ConfigStore& store) {
             UserKeyEntry entry;
             std::string strError;
             // Both names differ in case from the stored ones, and the lookup still returns the
             // first key, {1}, not the repeat.
             ASSERT_TRUE(store.GetUserKey("Alice", "Srv", entry, strError)) << strError;
             EXPECT_EQ(entry.key, UserKey{1});
             // A new key for a user and server pair that already has one is refused.
             EXPECT_FALSE(store.AddUserKey(testing::KeyFor("alice", "srv"), strError));
             EXPECT_FALSE(strError.empty());
             // The repeat is still written at its own index after the save.
             EXPECT_EQ(Key("UserKeys", "UserKey_key1"), EncipherUserKey(UserKey{2}));
         },
         "User key of \"ALICE\" for server \"SRV\" repeats an earlier key"},
    };
    // Each case runs on its own file: load and save inside an inner scope, then load the saved
    // file afresh and check it.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszName);
        WriteConfig(c.strFile);
        {
            ConfigStore store(m_strPath);
            LoadInto(store);
            std::string strError;
            // The save must succeed despite the ambiguity.
            ASSERT_TRUE(store.Save(strError)) << strError;
        }
        ConfigStore store(m_strPath);
        LoadInto(store);
        std::vector<std::string> vecAliases;
        for (const auto& [strAlias, strPath] : store.GetDatabaseList()) {
            vecAliases.push_back(strAlias);
        }
        // Both lists keep every entry in file order, the repeats included.
        EXPECT_EQ(vecAliases, c.vecAliases);
        std::vector<std::string> vecKeyServers;
        for (const UserKeyEntry& entry : store.GetUserKeys()) {
            vecKeyServers.push_back(entry.strServerName);
        }
        EXPECT_EQ(vecKeyServers, c.vecKeyServers);
        const std::vector<std::string> vecNamed = store.AmbiguousEntries();
        // Exactly one entry is named per case. rfind at position 0 is a prefix test, so the
        // message may go on past the expected text.
        ASSERT_EQ(vecNamed.size(), 1u);
        EXPECT_EQ(vecNamed[0].rfind(c.pszNamed, 0), 0u) << vecNamed[0];
        // The checks run on the reloaded store, after the save, so Key reads the saved file.
        c.fnCheck(store);
    }
}

}  // namespace
}  // namespace tlvv
