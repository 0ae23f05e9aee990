#include "service/log/LogText.h"

#include <gtest/gtest.h>

#include <string>

namespace tlvv {
namespace {

TEST(LogTextTest, StartHeaderLayoutIsExact) {
    platform::SHostDescription host;
    host.strOsName = "Debian GNU/Linux 12 (bookworm)";
    host.strEdition = "Server";
    host.strVersion = "6.1.0-18-amd64";
    host.strServicePack = "#1 SMP PREEMPT_DYNAMIC Debian 6.1.76-1 (2024-02-01)";
    host.nLocaleId = 1033;
    host.strLanguageName = "English";
    host.strLanguageCode = "0409";

    // clang-format off
    const std::string strFull =
        "2/29/2024 1:02:03 PM\tProduct 6.2\r\n\r\n"
        "2/29/2024 1:02:03 PM\tCurrentCulture:English\r\n\r\n"
        "2/29/2024 1:02:03 PM\tServer Information:\r\n"
        "2/29/2024 1:02:03 PM\tOperating System: Debian GNU/Linux 12 (bookworm)  Server\r\n"
        "2/29/2024 1:02:03 PM\tOS Version: 6.1.0-18-amd64\r\n"
        "2/29/2024 1:02:03 PM\t#1 SMP PREEMPT_DYNAMIC Debian 6.1.76-1 (2024-02-01)\r\n"
        "2/29/2024 1:02:03 PM\tLocal  1033\t\r\n"
        "2/29/2024 1:02:03 PM\tOSLanguage 0x0409\r\n\r\n";
    // Missing facts leave their fixed text and separators in place.
    const std::string strEmpty =
        "T\tProduct 6.2\r\n\r\n"
        "T\tCurrentCulture:\r\n\r\n"
        "T\tServer Information:\r\n"
        "T\tOperating System:   \r\n"
        "T\tOS Version: \r\n"
        "T\t\r\n"
        "T\tLocal  0\t\r\n"
        "T\tOSLanguage 0x\r\n\r\n";
    // clang-format on
    EXPECT_EQ(ComposeStartHeader("2/29/2024 1:02:03 PM", "Product 6.2", host), strFull);
    EXPECT_EQ(ComposeStartHeader("T", "Product 6.2", platform::SHostDescription{}), strEmpty);
}

struct SEventCase {
    const char* pszName;
    std::string strAlias;
    std::string strSubject;
    std::string strAction;
    bool bSuccess;
    std::string strDescription;
    std::string strExpected;  // everything after "T\t"
};

TEST(LogTextTest, EventLineLayouts) {
    const SEventCase cases[] = {
        {"alias and subject, failed", "Main", "bob", "Check Out", false, "File is locked",
         "Database: 'Main'\tbob\tCheck Out\tFailed\t\"File is locked\"\t\r\n"},
        {"no alias, success ignores the description", "", "TLVV Service", "Stop Server", true,
         "Server stopped.", "TLVV Service\tStop Server\tSuccessful\t\r\n"},
        {"alias and subject, success", "Main", "bob", "Get", true, "",
         "Database: 'Main'\tbob\tGet\tSuccessful\t\r\n"},
        {"no alias, no subject: action follows the timestamp", "", "", "Check Port", false, "No port",
         "Check Port\tFailed\t\"No port\"\t\r\n"},
        {"failed with empty description keeps the quotes", "", "u", "A", false, "",
         "u\tA\tFailed\t\"\"\t\r\n"},
        {"line breaks and tabs cannot forge lines or fields", "db\tx", "bob\r\n1/1/2024\tTLVV Service",
         "Get\nLogin", false, "a\r\nb\tc",
         "Database: 'db\\tx'\tbob\\r\\n1/1/2024\\tTLVV Service\tGet\\nLogin\tFailed\t\"a\\r\\nb\\tc\"\t\r\n"},
        {"other control bytes as hex; high bytes, quotes and backslashes pass", "", std::string("n\0m", 3),
         "x\x1b\x7f", false, "C:\\dir\\\"f\xe9\"",
         "n\\x00m\tx\\x1B\\x7F\tFailed\t\"C:\\dir\\\"f\xe9\"\"\t\r\n"},
    };
    for (const SEventCase& c : cases) {
        SCOPED_TRACE(c.pszName);
        EXPECT_EQ(ComposeEventLine("T", c.strAlias, c.strSubject, c.strAction, c.bSuccess, c.strDescription),
                  "T\t" + c.strExpected);
    }
}

TEST(LogTextTest, TimestampOfInvalidDateSaysSo) {
    EXPECT_EQ(FormatLogTimestamp(-1.0e9), kInvalidDateTimeText);
    EXPECT_EQ(FormatLogTimestamp(1.0e9), kInvalidDateTimeText);
    const std::string strValid = FormatLogTimestamp(45351.5);  // 29 February 2024, noon
    EXPECT_NE(strValid, kInvalidDateTimeText);
    EXPECT_EQ(strValid.find_first_of("\t\r\n"), std::string::npos);
}

}  // namespace
}  // namespace tlvv
