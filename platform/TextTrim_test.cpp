/*
 * Checks both TrimLineEnd overloads and TrimTrailingSlashes against tables of inputs and expected
 * results.
 */
#include "platform/TextTrim.h"

#include <gtest/gtest.h>

namespace tlvv::platform {
namespace {

// Trailing CR and LF go in any mix and order, as "line\n\r\n" shows.
TEST(TextTrimTest, LineEndGoesAndNothingElse) {
    const struct {
        const char* pszText;
        const char* pszExpected;
    } kCases[] = {
        {"Access denied\r\n", "Access denied"},
        {"line\n\r\n", "line"},
        {"\r\n", ""},
        {"", ""},
        {"inner\r\nkept ", "inner\r\nkept "},  // only the end is trimmed, and only line ends
    };
    // The string and string_view overloads must give the same result on every case.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszText);
        std::string strText = c.pszText;
        TrimLineEnd(strText);
        EXPECT_EQ(strText, c.pszExpected);
        std::string_view strView = c.pszText;
        TrimLineEnd(strView);
        EXPECT_EQ(strView, c.pszExpected);
    }
}

TEST(TextTrimTest, TrailingSlashesGoDownToWhatMustStay) {
    const struct {
        const char* pszPath;
        std::size_t nKeep;
        const char* pszExpected;
    } kCases[] = {
        {"/var/tmp//", 0, "/var/tmp"},  {"a/b", 0, "a/b"},  {"///", 0, ""},
        {"///", 1, "/"},                {"/", 1, "/"},      {"/var/", 1, "/var"},
        {"$//", 2, "$/"},               {"$/a/", 2, "$/a"}, {"", 1, ""},
    };
    // nKeep is a floor, not a target: "///" trims to "" with 0 and to "/" with 1, and "" stays ""
    // because it is already shorter than 1.
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.pszPath) + " keep " + std::to_string(c.nKeep));
        std::string strPath = c.pszPath;
        TrimTrailingSlashes(strPath, c.nKeep);
        EXPECT_EQ(strPath, c.pszExpected);
    }
}

}  // namespace
}  // namespace tlvv::platform
