/*
 * Checks how loading a ConfigStore from its settings file fills the model. Each test writes a file
 * through the fixture (WriteConfig, WriteText), builds a store on m_strPath, fills it with
 * LoadInto, and reads it back through the getters. The cases cover several things: load-time
 * defaults when no file exists, and entries dropped for being empty, repeated or unknown. They
 * also cover when a root CA is taken, numbers parsed the way the C library reads them with
 * clamping and a 299-character cut, huge counts, a failed load that keeps the earlier model, and a
 * file time that changes only on refresh.
 */
#include <string>

#include "config/ConfigTestSupport.h"
#include "config/StoredSecrets.h"
#include "platform/FileSystem.h"

namespace tlvv {
namespace {

using ConfigLoadTest = testing::CConfigTest;

TEST_F(ConfigLoadTest, AbsentFileGivesEveryDefault) {
    // The store is built but not loaded yet, so every getter returns a value-initialised struct.
    ConfigStore store(m_strPath);
    // Before any load: ports 0, write-log and default memory on.
    EXPECT_EQ(store.GetGeneralSettings(), GeneralSettings{});
    // A value-initialised GeneralSettings has port 0 while a load gives 8877, so the later checks
    // show that LoadInto itself supplied the defaults.
    EXPECT_EQ(store.GetGeneralSettings().nUnSecurityPort, 0);
    EXPECT_EQ(store.GetMemorySettings().nUseDefaultMemorySetting, 1);
    // With no file on disk, the time recorded at construction is 0.
    EXPECT_EQ(store.GetRecordedFileTime(), 0u);

    // Loading with no file still succeeds and replaces the empty model with the load-time defaults
    // below.
    LoadInto(store);
    const GeneralSettings general = store.GetGeneralSettings();
    EXPECT_EQ(general.strServerIP, "All IPs");
    EXPECT_EQ(general.nUnSecurityPort, 8877);
    EXPECT_EQ(general.nSecurityPort, 8878);
    EXPECT_EQ(general.nSSLPort, 8879);
    EXPECT_EQ(general.nWriteLog, 1);
    EXPECT_EQ(general.nOverWriteLog, 0);
    EXPECT_EQ(general.strTempPath, "");
    EXPECT_EQ(general.nMaxConnections, 1000);

    const MemorySettings memory = store.GetMemorySettings();
    EXPECT_EQ(memory.nUseDefaultMemorySetting, 1);
    EXPECT_EQ(memory.nUseFixedMemory, 0);
    EXPECT_EQ(memory.nMemorySize, 0);
    EXPECT_EQ(memory.nCacheFile, 1);
    EXPECT_EQ(memory.nCacheSize, 0);
    EXPECT_EQ(memory.strCachePath, "");

    EXPECT_EQ(store.GetLogSwitches(), LogSwitches{});
    EXPECT_EQ(store.GetZipMsg(), 1);
    EXPECT_EQ(store.GetMinPackageSize(), 0);
    EXPECT_EQ(store.GetManagerDigest(), "");
    EXPECT_TRUE(store.GetUsers().empty());
    EXPECT_TRUE(store.GetUserKeys().empty());

    // Even with no [Databases] section, the load supplies exactly one database with a fixed alias
    // and path.
    const auto vecDatabases = store.GetDatabases();
    ASSERT_EQ(vecDatabases.size(), 1u);
    EXPECT_EQ(vecDatabases[0].strAlias, "Common");
    EXPECT_EQ(vecDatabases[0].strVssPath,
              "C:\\Program Files\\Microsoft Visual Studio\\Common\\VSS\\srcsafe.ini");
    EXPECT_EQ(vecDatabases[0].policy, PasswordPolicy{});
    EXPECT_TRUE(vecDatabases[0].vecUsers.empty());

    RootCAEntry ca;
    // The identifier starts as "x" so that the check below shows GetRootCA clears it when no CA is
    // configured, while still returning true.
    std::string strIdentifier = "x";
    std::string strError;
    EXPECT_TRUE(store.GetRootCA(ca, &strIdentifier, strError));
    EXPECT_EQ(ca, RootCAEntry{});
    EXPECT_EQ(strIdentifier, "");
}

TEST_F(ConfigLoadTest, EntriesThatBreakTheRulesAreDropped) {
    // The same enciphered key is used for every entry. A lower-cased copy of its text is also
    // made; entry 4 carries that copy, and since only 2 keys survive, that entry is rejected.
    const std::string strKey = EncipherUserKey(UserKey{7});
    std::string strLowerKey = strKey;
    for (char& c : strLowerKey) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    // Survivors expected from this file: users 0, 3 and 4; keys 0 and 5 (key 1 names no user, key
    // 2 has no server, key 3 has a cut key, key 4 has the lowered key); 4 of the 5 database
    // aliases. For Main, the members alice and bob remain, the types .obj and .exe remain, and one
    // web project remains. The CA files do not exist.
    WriteConfig(
        "[Users]\n"
        "UserCount=5\n"
        "User0_Name=alice\n"
        "User1_Name=\n"       // empty: dropped
        "User2_Name=ALICE\n"  // repeated in other case: dropped
        "User3_Name=bob\n"
        "User4_Name=carol\n"
        "[UserKeys]\n"
        "UserKeyCount=6\n"
        "UserKey_UserName0=alice\nUserKey_ServerName0=srv\nUserKey_key0=" +
        strKey +
        "\n"
        "UserKey_UserName1=deleted\nUserKey_ServerName1=srv\nUserKey_key1=" +
        strKey +
        "\n"
        "UserKey_UserName2=bob\nUserKey_ServerName2=\nUserKey_key2=" +
        strKey +
        "\n"
        "UserKey_UserName3=bob\nUserKey_ServerName3=srv\nUserKey_key3=" +
        strKey.substr(0, 20) +
        "\n"
        "UserKey_UserName4=carol\nUserKey_ServerName4=srv\nUserKey_key4=" +
        strLowerKey +
        "\n"
        "UserKey_UserName5=carol\nUserKey_ServerName5=other\nUserKey_key5=\n"
        "[Databases]\n"
        "DatabaseCount=5\n"
        "0=Main\n"
        "1=\n"       // empty alias: skipped
        "2=MAIN\n"   // repeats Main: kept, but it has no section of its own
        "3=Users\n"  // names a section of the file's own: kept the same way
        "4=Second\n"
        "[Main]\n"
        "VSSatabaseName=/vss/main/srcsafe.ini\n"
        "UserCount=4\n"
        "User0_Name=alice\n"
        "User1_Name=ghost\n"  // not a user
        "User2_Name=Alice\n"  // listed twice
        "User3_Name=bob\n"
        "ExcludedFileTypeCount=3\n"
        "ExcludedFileType0=.obj\nExcludedFileType1=\nExcludedFileType2=.exe\n"
        "WebProjectCount=3\n"
        "WebProject_VSSProject0=$/web\nWebProject_DeployPath0=/srv/web\n"
        "WebProject_VSSProject1=$/half\n"
        "WebProject_DeployPath2=/srv/orphan\n"
        "[Second]\n"
        "VSSatabaseName=/vss/second/srcsafe.ini\n"
        "[Certificate]\n"
        "CACount=1\nCA0_SN=5\nCA0_Cert=" +
        m_strDir + "/missing.crt\nCA0_PrvKey=" + m_strDir + "/missing.key\n");
    ConfigStore store(m_strPath);
    LoadInto(store);

    const auto vecUsers = store.GetUsers();
    ASSERT_EQ(vecUsers.size(), 3u);
    EXPECT_EQ(vecUsers[0].strName, "alice");
    EXPECT_EQ(vecUsers[1].strName, "bob");
    EXPECT_EQ(vecUsers[2].strName, "carol");

    const auto vecKeys = store.GetUserKeys();
    ASSERT_EQ(vecKeys.size(), 2u);
    EXPECT_EQ(vecKeys[0].strUserName, "alice");
    EXPECT_EQ(vecKeys[0].key, UserKey{7});
    EXPECT_EQ(vecKeys[1].strServerName, "other");  // an empty key value is a key of its own

    const auto vecDatabases = store.GetDatabases();
    ASSERT_EQ(vecDatabases.size(), 4u);
    const DatabaseEntry& main = vecDatabases[0];
    EXPECT_EQ(main.strAlias, "Main");
    ASSERT_EQ(main.vecUsers.size(), 2u);
    EXPECT_EQ(main.vecUsers[0].strUserName, "alice");
    EXPECT_EQ(main.vecUsers[1].strUserName, "bob");
    EXPECT_EQ(main.vecExcludedTypes, (std::vector<std::string>{".obj", ".exe"}));
    // A web project is kept only when both its VSS project and its deploy path are present at the
    // same index; index 1 lacks the path and index 2 lacks the project.
    EXPECT_EQ(main.vecWebProjects, (std::vector<WebProjectEntry>{{"$/web", "/srv/web"}}));
    // Ambiguous aliases are kept as the list names them, without settings:
    // "Users" does not take the global user list for its members.
    EXPECT_EQ(vecDatabases[1], testing::NamedDatabase("MAIN"));
    EXPECT_EQ(vecDatabases[2], testing::NamedDatabase("Users"));
    EXPECT_EQ(vecDatabases[3].strAlias, "Second");

    RootCAEntry ca;
    std::string strError;
    // A null identifier pointer is accepted. Because the CA files are missing, the entry is not
    // taken: the call still succeeds, but the certificate path stays empty.
    EXPECT_TRUE(store.GetRootCA(ca, nullptr, strError));
    EXPECT_EQ(ca.strCertPath, "");
}

TEST_F(ConfigLoadTest, RootCAIsTakenWhenBothFilesExistAndItsIdentifierIsTheFirst36Bytes) {
    const std::string strCert = m_strDir + "/ca.crt";
    const std::string strKey = m_strDir + "/ca.key";
    const std::string strUuid = "0f8fad5b-d9cb-469f-a165-70867728950e";
    // The certificate starts with a 36-character identifier followed by CRLF, so the identifier is
    // exactly the first 36 bytes and excludes the line break.
    WriteText(strCert, strUuid + "\r\n-----BEGIN CERTIFICATE-----\n");
    WriteText(strKey, "key");
    WriteConfig("[Certificate]\nCACount=1\nCA0_SN=77\nCA0_Cert=" + strCert + "\nCA0_PrvKey=" + strKey + "\n");
    ConfigStore store(m_strPath);
    LoadInto(store);

    RootCAEntry ca;
    std::string strIdentifier;
    std::string strError;
    ASSERT_TRUE(store.GetRootCA(ca, &strIdentifier, strError)) << strError;
    EXPECT_EQ(ca, (RootCAEntry{strCert, strKey, 77}));
    EXPECT_EQ(strIdentifier, strUuid);

    // A certificate too short to hold an identifier.
    WriteText(strCert, "short");
    LoadInto(store);
    EXPECT_FALSE(store.GetRootCA(ca, &strIdentifier, strError));
    EXPECT_EQ(strError, "Unknow certificate file.");
    EXPECT_EQ(strIdentifier, "");
}

// Each number is read up to the first non-digit, so "12abc" gives 12, "25x" gives 25 and "junk"
// gives 0. A leading space is skipped, so " -5" gives -5. Values beyond the field's range clamp:
// int32 fields go to INT32_MAX or INT32_MIN, and the 16-bit password length 70000 becomes
// INT16_MAX. A 320-character description keeps 299.
TEST_F(ConfigLoadTest, ValuesAreReadAsTheCLibraryWouldAndCutAt299Characters) {
    const std::string strLong(320, 'd');
    WriteConfig(
        "[General Setting]\nUnSecurityPort=12abc\nSecurityPort=junk\nSSLPort= -5\nMaxConnections=25x\n"
        "[Memory]\nMemorySize=99999999999999\nCacheSize=-99999999999999\n"
        "[Users]\nUserCount=1\nUser0_Name=u\nUser0_Description=" +
        strLong +
        "\n"
        "[Databases]\nDatabaseCount=1\n0=db\n"
        "[db]\nPasswordMinLength=70000\nTimeLockedLong=-1\n");
    ConfigStore store(m_strPath);
    LoadInto(store);
    EXPECT_EQ(store.GetGeneralSettings().nUnSecurityPort, 12);
    EXPECT_EQ(store.GetGeneralSettings().nSecurityPort, 0);
    EXPECT_EQ(store.GetGeneralSettings().nSSLPort, -5);
    EXPECT_EQ(store.GetGeneralSettings().nMaxConnections, 25);
    EXPECT_EQ(store.GetMemorySettings().nMemorySize, INT32_MAX);
    EXPECT_EQ(store.GetMemorySettings().nCacheSize, INT32_MIN);
    EXPECT_EQ(store.GetUsers().at(0).strDescription, strLong.substr(0, 299));
    EXPECT_EQ(store.GetDatabases().at(0).policy.nPasswordMinLength, INT16_MAX);
    EXPECT_EQ(store.GetDatabases().at(0).policy.nTimeLockedLong, -1);
}

// The counts claim far more entries than the file holds; the load still ends, keeping only the
// single user and database actually present.
TEST_F(ConfigLoadTest, HostileCountsAreCapped) {
    WriteConfig("[Users]\nUserCount=2147483647\nUser0_Name=u\n[Databases]\nDatabaseCount=2000000000\n0=db\n");
    ConfigStore store(m_strPath);
    LoadInto(store);
    EXPECT_EQ(store.GetUsers().size(), 1u);
    EXPECT_EQ(store.GetDatabases().size(), 1u);
}

TEST_F(ConfigLoadTest, UnreadableFileFailsAndKeepsTheModel) {
    WriteConfig("[General Setting]\nServerIP=10.1.2.3\n");
    ConfigStore store(m_strPath);
    LoadInto(store);

    // A path that exists but cannot be read as a file.
    ASSERT_TRUE(platform::DeleteFile(m_strPath));
    ASSERT_TRUE(platform::CreateDirectory(m_strPath));
    std::string strError;
    EXPECT_FALSE(store.Load(&strError));
    EXPECT_NE(strError.find(m_strPath), std::string::npos) << strError;
    EXPECT_EQ(store.GetLastError(), strError);
    // The failed load leaves the model from the earlier successful load in place, and the store's
    // last error equals the returned text.
    EXPECT_EQ(store.GetGeneralSettings().strServerIP, "10.1.2.3");

    // Without a receiver for the message nothing is done.
    EXPECT_FALSE(store.Load(nullptr));
}

TEST_F(ConfigLoadTest, RecordedFileTimeChangesOnlyOnRefresh) {
    WriteConfig("[Version]\nConfigureVersion=5.2\n");
    ConfigStore store(m_strPath);
    // The file time is recorded by the constructor itself; no load has happened yet.
    const uint64_t nFirst = store.GetRecordedFileTime();
    EXPECT_NE(nFirst, 0u);

    platform::SFileTimes times;
    // The units are 100-nanosecond ticks, so 10,000,000 is one second.
    times.nLastWrite = nFirst + 10'000'000;  // one second later
    ASSERT_TRUE(platform::SetFileTimes(m_strPath, times));
    // Changing the file's write time on disk does not touch the recorded value until
    // RefreshFileTime is called.
    EXPECT_EQ(store.GetRecordedFileTime(), nFirst);
    store.RefreshFileTime();
    EXPECT_EQ(store.GetRecordedFileTime(), nFirst + 10'000'000);
}

}  // namespace
}  // namespace tlvv
