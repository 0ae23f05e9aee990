// Temporary file names: the fixed patterns, and that they name files
// directly inside the temporary directory.
#include <fnmatch.h>
#include <gtest/gtest.h>

#include "service/vss/TempNames.h"

namespace tlvv {
namespace {

// The clean-up pattern matches by glob: the file identifier 4000000000 still fits the '*', request
// 18 differs in the fixed part, and request 1 gives "...43211_3", where the '_' after the request
// stops it from being taken as a prefix of 17.
TEST(TempNamesTest, TransferNamesAndTheirCleanUpPattern) {
    EXPECT_EQ(TransferTempFileName(4321, 17, 3), "~_~_~_tlvserver432117_3T2L3V~_.tmp");
    const std::string strPattern = TransferTempFilePattern(4321, 17);
    EXPECT_EQ(strPattern, "~_~_~_tlvserver432117_*T2L3V~_.tmp");
    EXPECT_EQ(fnmatch(strPattern.c_str(), TransferTempFileName(4321, 17, 4000000000u).c_str(), 0), 0);
    EXPECT_NE(fnmatch(strPattern.c_str(), TransferTempFileName(4321, 18, 3).c_str(), 0), 0);
    EXPECT_NE(fnmatch(strPattern.c_str(), TransferTempFileName(4321, 1, 3).c_str(), 0), 0);
}

// The 5th at 07:08:09 gives "05070809"; neither year nor month appears, and process 12 and thread
// 34 follow with no separator, so the name reads "0507080912" then "34".
TEST(TempNamesTest, TimestampedNameHoldsOnlyDigitsForTheTime) {
    platform::SDateParts parts;
    parts.nYear = 2024;
    parts.nMonth = 3;
    parts.nDay = 5;
    parts.nHour = 7;
    parts.nMinute = 8;
    parts.nSecond = 9;
    platform::AutomationDate date = 0;
    ASSERT_TRUE(platform::PartsToDate(parts, date));
    EXPECT_EQ(TimestampedTempFileName("same", date, 12, 34),
              "~_~_~_sametlvserver0507080912"
              "34T2L3V~_.tmp");
    // With an empty prefix nothing from the time or identifiers adds a '/', so the name stays a
    // single path component.
    EXPECT_EQ(TimestampedTempFileName("", date, 1, 2).find('/'), std::string::npos);
}

// A trailing slash on the directory is not doubled, and the root "/" joins to "/x.tmp" rather than
// "//x.tmp".
TEST(TempNamesTest, PathJoinsWithOneSlash) {
    EXPECT_EQ(TempFilePath("/srv/temp", "x.tmp"), "/srv/temp/x.tmp");
    EXPECT_EQ(TempFilePath("/srv/temp/", "x.tmp"), "/srv/temp/x.tmp");
    EXPECT_EQ(TempFilePath("/", "x.tmp"), "/x.tmp");
}

}  // namespace
}  // namespace tlvv
