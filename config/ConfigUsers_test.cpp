/*
 * Exercises the store's user operations against a real configuration file in the fixture's scratch
 * directory. Each case writes the file text, builds a ConfigStore on it, loads it, calls one
 * operation, then checks both the returned record and what the system's profile reader finds under
 * [Users]. kDatabases supplies three lockout policies for the lock cases: thirty-minute locks,
 * locks disabled with -1, and security off. The last case drives one store from four threads at
 * once.
 */
#include <string>
#include <thread>
#include <vector>

#include "config/ConfigFileFormat.h"
#include "config/ConfigTestSupport.h"

namespace tlvv {
namespace {

using ConfigUsersTest = testing::CConfigTest;
using testing::MinutesAgo;

// Databases with the lockout settings the cases need.
const char kDatabases[] =
    "[Databases]\nDatabaseCount=3\n0=Thirty\n1=NoLockout\n2=Off\n"
    "[Thirty]\nEnableSecurity=1\nTimeLockedLong=30\nUserCount=1\nUser0_Name=u\n"
    "[NoLockout]\nEnableSecurity=1\nTimeLockedLong=-1\n"
    "[Off]\nEnableSecurity=0\nTimeLockedLong=30\n";

// Each case writes a user that is already locked, with a lock time and the database it was locked
// in, then fetches it. GetUser rereads the lock keys from the file, and ExpireLock clears a lock
// that has run out and writes the cleared keys back.
TEST_F(ConfigUsersTest, FetchingAUserEndsALockThatHasRunOut) {
    struct SCase {
        const char* pName;
        std::string strDatabase;
        std::string strLockedTime;
        bool bStaysLocked;
    };
    // Worked: a lock taken 31 minutes ago in Thirty has an elapsed time of 31, which is not below
    // 30, so it is cleared; at 29 it stays. A time that does not parse makes dateLocked invalid,
    // so ExpireLock returns before it measures any elapsed time.
    const SCase arrCases[] = {
        {"ran out after 30 minutes", "Thirty", MinutesAgo(31), false},
        {"not yet run out", "Thirty", MinutesAgo(29), true},
        {"locked by the administrator", "", MinutesAgo(60 * 24 * 365), true},
        {"database no longer exists", "Gone", MinutesAgo(0), false},
        {"lockout switched off", "NoLockout", MinutesAgo(0), false},
        {"time that does not parse", "Thirty", "not a date", true},
    };
    for (const SCase& c : arrCases) {
        SCOPED_TRACE(c.pName);
        WriteConfig(std::string(kDatabases) +
                    "[Users]\nUserCount=1\nUser0_Name=u\nu_Locked=1\nu_LockedTime=" + c.strLockedTime +
                    "\nu_DBLockedIn=" + c.strDatabase + "\n");
        ConfigStore store(m_strPath);
        LoadInto(store);
        UserEntry user;
        std::string strError;
        // The user is fetched as "U" while the file spells it "u"; the test expects the lookup to
        // find it regardless of case.
        ASSERT_TRUE(store.GetUser("U", user, strError)) << strError;
        EXPECT_EQ(user.nLocked, c.bStaysLocked ? 1 : 0);
        EXPECT_EQ(Key("Users", "u_Locked"), c.bStaysLocked ? "1" : "0");
        if (!c.bStaysLocked) {
            EXPECT_TRUE(user.dateLocked.IsNull());
            EXPECT_EQ(user.strLockedDatabase, "");
            // A cleared lock writes "0", the text "null" for the time and an empty database rather
            // than removing the keys.
            EXPECT_EQ(Key("Users", "u_LockedTime"), "null");
            EXPECT_EQ(Key("Users", "u_DBLockedIn"), "");
        } else {
            EXPECT_EQ(user.strLockedDatabase, c.strDatabase);
        }
    }
}

TEST_F(ConfigUsersTest, FetchReadsTheLockStateAfreshFromTheFile) {
    WriteConfig(std::string(kDatabases) + "[Users]\nUserCount=1\nUser0_Name=u\n");
    ConfigStore store(m_strPath);
    LoadInto(store);
    // The lock is written behind the loaded store's back, as the other program would; only a fetch
    // that rereads the file can see it.
    ASSERT_TRUE(platform::WritePrivateProfileString("Users", "u_Locked", "1", m_strPath));

    UserEntry user;
    std::string strError;
    ASSERT_TRUE(store.GetUser("u", user, strError));
    EXPECT_EQ(user.nLocked, 1);
    EXPECT_TRUE(user.dateLocked.IsNull());

    EXPECT_FALSE(store.GetUser("", user, strError));
    EXPECT_EQ(strError, "The user name can't be empty!");
    EXPECT_FALSE(store.GetUser("nobody", user, strError));
    EXPECT_EQ(strError, "The user nobody doesn't exist!");
}

TEST_F(ConfigUsersTest, LockingNeedsSecurityOnAndLockoutEnabled) {
    WriteConfig(std::string(kDatabases) + "[Users]\nUserCount=1\nUser0_Name=u\n");
    ConfigStore store(m_strPath);
    LoadInto(store);
    std::string strError;
    // Security off, lockout set to -1 and an unknown alias all return success without writing
    // anything, so the lock key stays absent.
    for (const char* pAlias : {"Off", "NoLockout", "Gone"}) {
        ASSERT_TRUE(store.LockUser(pAlias, "u", strError)) << pAlias;
        EXPECT_EQ(Key("Users", "u_Locked"), "<absent>") << pAlias;
    }

    // The alias is given in lower case; the lock records the found database's own spelling,
    // "Thirty".
    ASSERT_TRUE(store.LockUser("thirty", "u", strError)) << strError;
    EXPECT_EQ(Key("Users", "u_Locked"), "1");
    EXPECT_EQ(Key("Users", "u_DBLockedIn"), "Thirty");
    const ConfigDate date = configfile::ParseDate(Key("Users", "u_LockedTime"));
    ASSERT_TRUE(date.IsValid());
    EXPECT_NEAR(date.dValue, platform::Now(), 5.0 / (24 * 60 * 60));

    // Locked just now in a database whose locks last 30 minutes: still locked.
    UserEntry user;
    ASSERT_TRUE(store.GetUser("u", user, strError));
    EXPECT_EQ(user.nLocked, 1);
}

TEST_F(ConfigUsersTest, WritingALockStateLeavesAnInvalidTimeAsTheFileHasIt) {
    WriteConfig("[Users]\nUserCount=2\nUser0_Name=u\nUser1_Name=v\nu_Locked=1\nu_LockedTime=garbage\n");
    ConfigStore store(m_strPath);
    LoadInto(store);
    std::string strError;
    ASSERT_TRUE(store.WriteLockState("u", strError)) << strError;
    // An invalid time is left out of the written keys, so the file keeps its text.
    EXPECT_EQ(Key("Users", "u_LockedTime"), "garbage");
    ASSERT_TRUE(store.WriteLockState("v", strError)) << strError;
    EXPECT_EQ(Key("Users", "v_Locked"), "0");
    EXPECT_EQ(Key("Users", "v_LockedTime"), "null");
    EXPECT_FALSE(store.WriteLockState("w", strError));
}

TEST_F(ConfigUsersTest, RenamingOrDeletingAUserCarriesThroughDatabasesAndKeys) {
    WriteConfig(
        "[Users]\nUserCount=2\nUser0_Name=u\nUser1_Name=v\n"
        "[UserKeys]\nUserKeyCount=2\nUserKey_UserName0=u\nUserKey_ServerName0=s\n"
        "UserKey_UserName1=v\nUserKey_ServerName1=s\n"
        "[Databases]\nDatabaseCount=1\n0=db\n"
        "[db]\nEnableSecurity=1\nPasswordHistoryCount=1\nUserCount=2\nUser0_Name=u\nUser1_Name=v\n"
        "u_FirstLogin=" +
        MinutesAgo(10) + "\nu_PasswordHistory0=ABC\n");
    ConfigStore store(m_strPath);
    LoadInto(store);
    std::string strError;
    // The rename must carry u's place in db, its user key and the values the file holds under u
    // (first-login time, password history) over to the new name.
    ASSERT_TRUE(store.ChangeUser("u", testing::NamedUser("renamed", "", 1), strError)) << strError;
    // Deleting by "V" finds v regardless of case and drops it from db and from the keys.
    ASSERT_TRUE(store.DeleteUser("V", strError)) << strError;
    ASSERT_TRUE(store.Save(strError)) << strError;

    ConfigStore reloaded(m_strPath);
    LoadInto(reloaded);
    const DatabaseEntry database = reloaded.GetDatabases().at(0);
    ASSERT_EQ(database.vecUsers.size(), 1u);
    EXPECT_EQ(database.vecUsers[0].strUserName, "renamed");
    EXPECT_EQ(database.vecUsers[0].vecHistory, std::vector<std::string>{"ABC"});
    ASSERT_EQ(reloaded.GetUserKeys().size(), 1u);
    EXPECT_EQ(reloaded.GetUserKeys()[0].strUserName, "renamed");
}

TEST_F(ConfigUsersTest, ManyThreadsMayShareOneStore) {
    ConfigStore store(m_strPath);
    LoadInto(store);
    constexpr int kThreads = 4;
    constexpr int kUsersEach = 100;
    std::vector<std::thread> vecThreads;
    for (int t = 0; t < kThreads; ++t) {
        vecThreads.emplace_back([&store, t] {
            std::string strError;
            for (int n = 0; n < kUsersEach; ++n) {
                // Names stay distinct across threads because t is a single digit: "t1u10" can only
                // come from thread 1.
                const std::string strName = "t" + std::to_string(t) + "u" + std::to_string(n);
                EXPECT_TRUE(store.AddUser(testing::NamedUser(strName), strError)) << strError;
                EXPECT_TRUE(store.SetDatabaseUsers("Common", {strName}, strError)) << strError;
                UserEntry user;
                EXPECT_TRUE(store.GetUser(strName, user, strError)) << strError;
                // Other threads may have added more users, but this thread's own n + 1 are always
                // in by now.
                EXPECT_GE(store.GetUsers().size(), static_cast<std::size_t>(n + 1));
            }
        });
    }
    for (std::thread& thread : vecThreads) {
        thread.join();
    }
    EXPECT_EQ(store.GetUsers().size(), static_cast<std::size_t>(kThreads * kUsersEach));
}

}  // namespace
}  // namespace tlvv
