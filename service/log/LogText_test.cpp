/*
 * Pins the exact bytes the log text functions build. It covers the start header with full and
 * empty host facts, and event lines across alias, subject and outcome combinations. It also covers
 * escaping of control bytes, cutting of long client values and their copies in descriptions,
 * repeat lines, and the invalid-date timestamp. Every expectation is a literal string, so any
 * change to a separator, field order, mark or escape fails a comparison. Table tests use
 * SCOPED_TRACE so a failure names its row.
 */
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
    // A value-initialized host has empty strings and locale 0, which is why the expected block
    // shows "Local  0".
    EXPECT_EQ(ComposeStartHeader("T", "Product 6.2", platform::SHostDescription{}), strEmpty);
}

// One event-line row. The loop adds the "T" timestamp and its TAB in front of strExpected.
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
    // The forging row puts TABs and line breaks in every field. The expected text shows them as
    // two-character escapes while the real separators stay single TABs. The NUL row passes an
    // explicit length so the NUL survives and comes out as "\x00". Its 0xE9 byte, backslashes and
    // inner double quotes pass unchanged.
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

TEST(LogTextTest, CutKeepsAtMostTheLimitAndSaysHowLongTheFieldWas) {
    // A two-byte sequence placed at bytes 255 and 256, so the 256-byte limit falls between its two
    // bytes.
    const std::string strEAcute = "\xC3\xA9";
    const struct {
        const char* pszName;
        std::string strField;
        std::string strExpected;
    } cases[] = {
        {"short", "alice", "alice"},
        {"exactly the limit", std::string(256, 'a'), std::string(256, 'a')},
        {"one byte over", std::string(257, 'a'), std::string(256, 'a') + "...[cut, 257 bytes]"},
        {"a megabyte", std::string(1 << 20, 'n'), std::string(256, 'n') + "...[cut, 1048576 bytes]"},
        {"a UTF-8 character across the limit goes whole", std::string(255, 'a') + strEAcute + "zz",
         std::string(255, 'a') + "...[cut, 259 bytes]"},
        {"bytes that are not UTF-8 are cut at the limit", std::string(300, '\x80'),
         std::string(256, '\x80') + "...[cut, 300 bytes]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        // Every row uses the default limit of 256 bytes.
        EXPECT_EQ(CutLogField(c.strField), c.strExpected);
    }
}

// A hostile name cannot make a line long: the fields, the copies of them in
// the description and the description itself are cut, before escaping (so an
// escape is never split).
TEST(LogTextTest, EventLineCutsClientValuesWhereverTheyAppear) {
    // 48 << 20 is 50331648 bytes, the length the mark must report.
    const std::string strUser(48 << 20, 'u');
    const std::string strAlias(5000, 'a');
    const std::string strUserCut = std::string(256, 'u') + "...[cut, 50331648 bytes]";
    const std::string strAliasCut = std::string(256, 'a') + "...[cut, 5000 bytes]";
    // The alias (5000) is shorter than the user name, so the user's copies are cut first. Every
    // copy, in fields and description alike, becomes the same cut form.
    EXPECT_EQ(ComposeEventLine("T", strAlias, strUser, "Login", false,
                               "User " + strUser + " can't access the Database alias " + strAlias),
              "T\tDatabase: '" + strAliasCut + "'\t" + strUserCut + "\tLogin\tFailed\t\"User " + strUserCut +
                  " can't access the Database alias " + strAliasCut + "\"\t\r\n");

    // Client text the line does not know as a field: the description's cap.
    EXPECT_EQ(
        ComposeEventLine("T", "", "TLVV Service", "Check DB", false, std::string(3000, 'd')),
        "T\tTLVV Service\tCheck DB\tFailed\t\"" + std::string(2048, 'd') + "...[cut, 3000 bytes]\"\t\r\n");
    // Control bytes are escaped after the cut: 256 of them, whole escapes.
    const std::string strEscaped = ComposeEventBody("", std::string(300, '\x01'), "Get", true, "");
    std::string strExpected;
    for (int i = 0; i < 256; ++i) {
        strExpected += "\\x01";
    }
    // A successful body has no description field and ends in a TAB with no CRLF.
    EXPECT_EQ(strEscaped, strExpected + "...[cut, 300 bytes]\tGet\tSuccessful\t");
}

TEST(LogTextTest, RepeatLineAddsTheCountToTheBody) {
    const std::string strBody = ComposeEventBody("", "TLVV Service", "Check DB", false, "not signed in");
    // A line rebuilt from the stored body must equal the line written directly.
    EXPECT_EQ(ComposeLine("T", strBody),
              ComposeEventLine("T", "", "TLVV Service", "Check DB", false, "not signed in"));
    // Exactly one repeat takes the singular "time".
    EXPECT_EQ(ComposeRepeatLine("T", strBody, 1),
              "T\tTLVV Service\tCheck DB\tFailed\t\"not signed in\"\trepeated 1 time\t\r\n");
    EXPECT_EQ(ComposeRepeatLine("T", strBody, 29999),
              "T\tTLVV Service\tCheck DB\tFailed\t\"not signed in\"\trepeated 29999 times\t\r\n");
}

TEST(LogTextTest, TimestampOfInvalidDateSaysSo) {
    // Dates far outside the convertible range, in either direction, are expected to give the fixed
    // text.
    EXPECT_EQ(FormatLogTimestamp(-1.0e9), kInvalidDateTimeText);
    EXPECT_EQ(FormatLogTimestamp(1.0e9), kInvalidDateTimeText);
    const std::string strValid = FormatLogTimestamp(45351.5);  // 29 February 2024, noon
    EXPECT_NE(strValid, kInvalidDateTimeText);
    // Timestamps go into lines unescaped, so a valid one must hold no TAB, CR or LF that could
    // split a field or line.
    EXPECT_EQ(strValid.find_first_of("\t\r\n"), std::string::npos);
}

}  // namespace
}  // namespace tlvv
