/*
 * Tests the host description in four ways: DescribeHost on the running machine, the locale taken
 * from an overridden LC_ALL, the lookup from locale names to identifiers, and os-release parsing
 * over one text full of edge cases. CScopedEnv changes one environment variable for a test's
 * scope, then restores it or removes it again.
 */
#include "platform/HostInfo.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace tlvv::platform {
namespace {

// Sets an environment variable for one test and puts the old value back.
class CScopedEnv {
public:
    CScopedEnv(const char* pszName, const char* pszValue) : m_strName(pszName) {
        // The old value is copied at once, because the pointer getenv returns need not stay valid
        // after setenv.
        const char* pszOld = std::getenv(pszName);
        m_bHadValue = pszOld != nullptr;
        if (m_bHadValue) {
            m_strOldValue = pszOld;
        }
        setenv(pszName, pszValue, 1);
    }
    ~CScopedEnv() {
        if (m_bHadValue) {
            setenv(m_strName.c_str(), m_strOldValue.c_str(), 1);
        } else {
            // A variable absent before the test is removed, so the test leaves no trace.
            unsetenv(m_strName.c_str());
        }
    }
    // Copying could restore the variable twice, so it is forbidden.
    CScopedEnv(const CScopedEnv&) = delete;
    CScopedEnv& operator=(const CScopedEnv&) = delete;

private:
    std::string m_strName;
    std::string m_strOldValue;
    bool m_bHadValue = false;
};

TEST(HostInfoTest, DescribesThisMachine) {
    const SHostDescription host = DescribeHost();
    // These hold only where os-release or uname supplies a name and release.
    EXPECT_FALSE(host.strOsName.empty());
    EXPECT_FALSE(host.strVersion.empty());
    EXPECT_FALSE(host.strLanguageName.empty());
    char szCode[8];
    // Same format as DescribeHost, so the code must match the identifier's four hex digits.
    std::snprintf(szCode, sizeof(szCode), "%04X", host.nLocaleId);
    EXPECT_EQ(host.strLanguageCode, szCode);
    for (const std::string* pText :
         {&host.strOsName, &host.strEdition, &host.strVersion, &host.strServicePack}) {
        // Text from the file and uname must not carry line breaks or tabs into the log.
        EXPECT_EQ(pText->find_first_of("\r\n\t"), std::string::npos) << *pText;
    }
}

TEST(HostInfoTest, LocaleComesFromTheEnvironment) {
    // Takes effect only while the process's LC_CTYPE is still "C" or "POSIX", since a selected
    // locale wins over the environment.
    CScopedEnv lcAll("LC_ALL", "fr_CA.UTF-8");
    const SHostDescription host = DescribeHost();
    EXPECT_EQ(host.nLocaleId, 0x0C0Cu);
    EXPECT_EQ(host.strLanguageName, "French");
    EXPECT_EQ(host.strLanguageCode, "0C0C");
}

TEST(HostInfoTest, LocaleNamesMapToIdentifiers) {
    struct SCase {
        const char* pszName;
        uint32_t nId;
        const char* pszLanguage;
    };
    // Cover an exact country match, codeset and modifier removal, the "-" separator, the
    // main-locale fallback, and the names that give the invariant identifier.
    const SCase cases[] = {
        {"en_US.UTF-8", 0x0409, "English"},
        {"en_GB", 0x0809, "English"},
        {"de_DE.UTF-8", 0x0407, "German"},
        {"de_AT@euro", 0x0C07, "German"},
        {"fr_FR.ISO-8859-15@euro", 0x040C, "French"},
        {"ja_JP.eucJP", 0x0411, "Japanese"},
        {"zh_TW.Big5", 0x0404, "Chinese"},
        {"pt-PT", 0x0816, "Portuguese"},
        // A language without its country takes the language's main locale.
        {"de_LU.UTF-8", 0x0407, "German"},
        {"en", 0x0409, "English"},
        {"es_AR", 0x0C0A, "Spanish"},
        {"C", 0x007F, "Invariant Language"},
        {"C.UTF-8", 0x007F, "Invariant Language"},
        {"POSIX", 0x007F, "Invariant Language"},
        {"", 0x007F, "Invariant Language"},
        {"xx_YY.UTF-8", 0x007F, "Invariant Language"},
        {"_US", 0x007F, "Invariant Language"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.pszName);
        const SLocaleFacts facts = LocaleIdForName(c.pszName);
        EXPECT_EQ(facts.nLocaleId, c.nId);
        EXPECT_EQ(facts.strLanguageName, c.pszLanguage);
    }
}

TEST(HostInfoTest, OsReleaseParsingSkipsMalformedLines) {
    // The first line is a comment even though it contains NAME=. "ID=debian\r" loses its CR, and
    // "=novalue" and "BAD KEY=x" are rejected.
    const std::string strText =
        "# comment NAME=\"Wrong\"\n"
        "NAME=\"Plain \\\"Quoted\\\" \\$HOME \\n\"\n"
        "ID=debian\r\n"
        "VERSION_ID='12'\n"
        "garbage line without equals\n"
        "=novalue\n"
        "BAD KEY=x\n"
        "UNTERMINATED=\"abc\n"
        "TRAILING=\"abc\" junk\n"
        "CONTROL=\"a\x01\x1b[2Jb\"\n"
        "REPEATED=first\n"
        "REPEATED=second\n"
        "EMPTY=\n"
        "  INDENTED=yes  \n"
        "LAST=no newline";
    struct SCase {
        const char* pszKey;
        const char* pszValue;
    };
    // UNTERMINATED and TRAILING lines are rejected, so they read as absent. CONTROL keeps "[2J"
    // once the control bytes are dropped, and REPEATED takes the later value.
    const SCase cases[] = {
        {"NAME", "Plain \"Quoted\" $HOME \\n"},
        {"ID", "debian"},
        {"VERSION_ID", "12"},
        {"UNTERMINATED", ""},
        {"TRAILING", ""},
        {"CONTROL", "a[2Jb"},
        {"REPEATED", "second"},
        {"EMPTY", ""},
        {"INDENTED", "yes"},
        {"LAST", "no newline"},
        {"MISSING", ""},
        {"name", ""},  // keys are case-sensitive
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.pszKey);
        EXPECT_EQ(OsReleaseValue(strText, c.pszKey), c.pszValue);
    }
}

}  // namespace
}  // namespace tlvv::platform
