/*
 * Tests the password rules in two ways. The complexity classifier is tested alone, while the
 * store's new-password check, change recording, login check and manager-password change each run
 * against a file built by PolicyFile or written inline. Every store is loaded from the fixture's
 * file. Results are read back through the store's getters, or from the file with Key, which
 * returns "<absent>" for a missing key.
 */
#include <algorithm>
#include <cctype>
#include <string>

#include "config/ConfigFileFormat.h"
#include "config/ConfigTestSupport.h"
#include "config/StoredSecrets.h"

namespace tlvv {
namespace {

using ConfigPasswordRulesTest = testing::CConfigTest;
using testing::MinutesAgo;

// Used to express day spans to MinutesAgo, which takes minutes.
constexpr double kMinutesPerDay = 24 * 60;

// Lets a test store a history digest in lower-case hexadecimal, to show that the history
// comparison ignores the case of the hex digits.
std::string Lower(std::string strText) {
    std::transform(strText.begin(), strText.end(), strText.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return strText;
}

// "Strict": every rule on, three passwords remembered, 30 days' age.
// "Open": security off. "Never": passwords never expire.
std::string PolicyFile(const std::string& strFirstLogin, const std::string& strHistory) {
    // "outsider" is a global user but a member of no database, which gives the no-access cases.
    // strFirstLogin becomes u's first-login date in Strict, and "null" is read as no date.
    // strHistory is appended as raw lines in that section.
    return "[Users]\nUserCount=2\nUser0_Name=u\nUser1_Name=outsider\n"
           "[Databases]\nDatabaseCount=3\n0=Strict\n1=Open\n2=Never\n"
           "[Strict]\nEnableSecurity=1\nPasswordComplexity=1\nPasswordMinLength=8\nPasswordMaxDay=30\n"
           "PasswordHistoryCount=3\nUserCount=1\nUser0_Name=u\nu_FirstLogin=" +
           strFirstLogin + "\n" + strHistory +
           "[Open]\nEnableSecurity=0\nPasswordComplexity=1\nPasswordMinLength=8\nUserCount=1\nUser0_Name=u\n"
           "[Never]\nEnableSecurity=1\nPasswordMaxDay=-1\nUserCount=1\nUser0_Name=u\n";
}

TEST(PasswordComplexity, ThreeOfTheFourClassesAreNeeded) {
    // "ab{}" has only lower case and punctuation, so 2 classes. "a1" plus a non-ASCII byte also
    // counts only 2, because that byte belongs to no class.
    const std::pair<const char*, bool> arrCases[] = {
        {"abc123", false}, {"Abc123", true},    {"abc12!", true}, {"ABC!!!", false},
        {"aB!", true},     {"", false},         {"a1~", true},    {"a1\"", true},
        {"A1.", true},     {"abcdEFGH", false}, {"ab{}", false},  {"a1\xE9", false},
    };
    for (const auto& [pPassword, bPasses] : arrCases) {
        EXPECT_EQ(PasswordMeetsComplexity(pPassword), bPasses) << pPassword;
    }
}

TEST_F(ConfigPasswordRulesTest, NewPasswordChecksRunInOrderAgainstTheHistoryInTheFile) {
    // The first-login date is an hour old, so it is valid but plays no part in these checks.
    WriteConfig(PolicyFile(MinutesAgo(60), ""));
    ConfigStore store(m_strPath);
    LoadInto(store);
    // Remembered after the load, in lower-case hexadecimal.
    ASSERT_TRUE(platform::WritePrivateProfileString("Strict", "u_PasswordHistory0",
                                                    Lower(HistoryDigest("Old-pass1")).c_str(), m_strPath));

    struct SCase {
        const char* pAlias;
        const char* pUser;
        const char* pPassword;
        const char* pRefusal;  // null: accepted
    };
    // "abcdefg123" has enough length but is refused for complexity first. "Ab1!" meets complexity
    // but is short. The lower-case "strict" and upper-case "U" still match, so alias and user
    // lookups ignore case.
    const SCase arrCases[] = {
        {"Strict", "u", "abcdefg123", "Your password must contain capitals, numbers or punctuation!"},
        {"Strict", "u", "Ab1!", "Your password must be at least 8 characters!"},
        {"Strict", "u", "Old-pass1", "Your password cannot repeat any of your previous 3 passwords!"},
        {"Strict", "u", "old-PASS1", nullptr},  // other letter case, other digest
        {"strict", "U", "New-pass1", nullptr},
        {"Open", "u", "x", nullptr},
        {"Gone", "u", "New-pass1", "The database Gone doesn't exist!"},
    };
    for (const SCase& c : arrCases) {
        std::string strError;
        EXPECT_EQ(store.CheckNewPassword(c.pAlias, c.pUser, c.pPassword, strError), c.pRefusal == nullptr)
            << c.pPassword;
        EXPECT_EQ(strError, c.pRefusal ? c.pRefusal : "") << c.pPassword;
    }
    // A user without access is refused with no text at all (not even one
    // left in the caller's string); the reason is the store's last error.
    std::string strError = "an earlier text";
    EXPECT_FALSE(store.CheckNewPassword("Strict", "outsider", "New-pass1", strError));
    EXPECT_EQ(strError, "");
    EXPECT_EQ(store.GetLastError(), "User \"outsider\" cann't access database \"Strict\".");
}

TEST_F(ConfigPasswordRulesTest, RecordingAChangeKeepsTheNewestHistoryAndDatesThePassword) {
    WriteConfig(PolicyFile("null", ""));
    ConfigStore store(m_strPath);
    LoadInto(store);
    std::string strError;
    // With 3 passwords remembered, four changes drop "One-pass1" and keep Two, Three and Four at
    // indexes 0 to 2.
    for (const char* pPassword : {"One-pass1", "Two-pass1", "Three-pass1", "Four-pass1"}) {
        ASSERT_TRUE(store.RecordPasswordChange("Strict", "u", pPassword, strError)) << strError;
    }
    EXPECT_EQ(Key("Strict", "u_PasswordHistory0"), HistoryDigest("Two-pass1"));
    EXPECT_EQ(Key("Strict", "u_PasswordHistory2"), HistoryDigest("Four-pass1"));
    EXPECT_EQ(Key("Strict", "u_PasswordHistory3"), "<absent>");
    const ConfigDate date = configfile::ParseDate(Key("Strict", "u_FirstLogin"));
    ASSERT_TRUE(date.IsValid());
    // The stored date must be within 5 seconds of now, expressed as a fraction of a day.
    EXPECT_NEAR(date.dValue, platform::Now(), 5.0 / (24 * 60 * 60));

    // The recorded password is now refused; one that dropped out is not.
    EXPECT_FALSE(store.CheckNewPassword("Strict", "u", "Four-pass1", strError));
    EXPECT_TRUE(store.CheckNewPassword("Strict", "u", "One-pass1", strError)) << strError;

    // Security is off for Open, so the change is accepted and nothing is written, not even a date.
    ASSERT_TRUE(store.RecordPasswordChange("Open", "u", "x", strError));
    EXPECT_EQ(Key("Open", "u_FirstLogin"), "<absent>");
    EXPECT_FALSE(store.RecordPasswordChange("Strict", "outsider", "x", strError));
    // Unlike CheckNewPassword, this refusal leaves its text in the caller's string.
    EXPECT_EQ(strError, "User \"outsider\" cann't access database \"Strict\".");
}

TEST_F(ConfigPasswordRulesTest, LoginCheckGivesTheDaysLeftOrWhyThePasswordMustChange) {
    struct SCase {
        const char* pName;
        const char* pAlias;
        const char* pUser;
        std::string strFirstLogin;
        const char* pPassword;
        int nResult;
        const char* pMessage;
    };
    const std::string strExpired = "Your password has been expired, you must change it now!";
    // "10 days minus an hour" keeps the days left at 20.04 rather than just under 20, which would
    // truncate to 19.
    const SCase arrCases[] = {
        {"set 10 days ago", "Strict", "u", MinutesAgo(10 * kMinutesPerDay - 60), "Good-pass1", 20, ""},
        {"set 31 days ago", "Strict", "u", MinutesAgo(31 * kMinutesPerDay), "Good-pass1", -3,
         strExpired.c_str()},
        {"never set", "Strict", "u", "null", "Good-pass1", -2, strExpired.c_str()},
        {"too simple", "Strict", "u", MinutesAgo(60), "goodpass", -2,
         "Your password must contain capitals, numbers or punctuation! You must change it now!"},
        {"too short", "Strict", "u", MinutesAgo(60), "Go-1", -2,
         "Your password must be at least 8 characters! You must change it now!"},
        {"never expires", "Never", "u", "null", "x", -1, ""},
        {"security off", "Open", "u", "null", "x", -1, ""},
        {"empty alias", "", "u", "null", "x", -4, ""},
        {"unknown alias", "Gone", "u", "null", "x", -4, "The database Gone doesn't exist!"},
        {"no access", "Strict", "outsider", "null", "x", -6,
         "User \"outsider\" cann't access database \"Strict\"."},
    };
    for (const SCase& c : arrCases) {
        SCOPED_TRACE(c.pName);
        // Each case rewrites the file and loads a fresh store, so no case sees another's date or
        // history.
        WriteConfig(PolicyFile(c.strFirstLogin, ""));
        ConfigStore store(m_strPath);
        LoadInto(store);
        std::string strMessage;
        EXPECT_EQ(store.CheckLoginPolicy(c.pAlias, c.pUser, c.pPassword, strMessage), c.nResult);
        EXPECT_EQ(strMessage, c.pMessage);
    }
}

TEST_F(ConfigPasswordRulesTest, ManagerPasswordChangeNeedsTheOldPassword) {
    ConfigStore store(m_strPath);
    LoadInto(store);
    std::string strError;
    // Nothing set yet: no password matches until a save stores the empty one's digest.
    EXPECT_FALSE(store.ChangeManagerPassword("", "first", strError));
    ASSERT_TRUE(store.Save(strError)) << strError;
    ASSERT_TRUE(store.ChangeManagerPassword("", "first", strError)) << strError;
    EXPECT_EQ(store.GetManagerDigest(), DigestText("first"));

    // "First" differs from "first" only in letter case and is refused, leaving the digest
    // unchanged.
    EXPECT_FALSE(store.ChangeManagerPassword("First", "second", strError));
    EXPECT_EQ(strError, "The input old password is invalid!");
    EXPECT_EQ(store.GetManagerDigest(), DigestText("first"));

    ASSERT_TRUE(store.ChangeManagerPassword("first", "second", strError));
    EXPECT_EQ(store.GetManagerDigest(), DigestText("second"));
}

// The held digest decides; one that is too short to be a digest, an empty
// one above all, lets no password through.
TEST_F(ConfigPasswordRulesTest, ManagerPasswordChecksTheHeldDigest) {
    const std::string strEmptyDigest = DigestText("");
    // The lower-cased digest is refused (last case), so the held digest must match in its letter
    // case, unlike the password history.
    std::string strLower = DigestText("admin");
    for (char& c : strLower) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    const struct {
        const char* pszName;
        std::string strHeld;
        const char* pszOld;
        bool bMatches;
    } kCases[] = {
        {"empty digest, empty password", "", "", false},
        {"empty digest, some password", "", "admin", false},
        {"31 characters of the empty password's digest", strEmptyDigest.substr(0, 31), "", false},
        {"the empty password's digest", strEmptyDigest, "", true},
        {"digest with more after the 32 characters", DigestText("admin") + "tail", "admin", true},
        {"wrong password", DigestText("admin"), "Admin", false},
        {"digest in other letter case", strLower, "admin", false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszName);
        WriteConfig("[Login]\nSMPassword=" + c.strHeld + "\n");
        ConfigStore store(m_strPath);
        LoadInto(store);
        std::string strError;
        EXPECT_EQ(store.ChangeManagerPassword(c.pszOld, "next", strError), c.bMatches);
        // On a refusal the held digest stays exactly as it was loaded.
        EXPECT_EQ(store.GetManagerDigest(), c.bMatches ? DigestText("next") : c.strHeld);
        EXPECT_EQ(strError, c.bMatches ? "" : "The input old password is invalid!");
    }
}

}  // namespace
}  // namespace tlvv
