/*
 * Tests the automation date conversions against fixed tables of dates, parts, texts and time_t
 * values. Each test walks its table and uses SCOPED_TRACE, so a failing row names its case.
 * Sentinel output values check that failed conversions leave their outputs untouched.
 * CScopedTimeZone pins TZ for the local-time cases, and the clock-offset test moves the program's
 * clock and then restores it.
 */
#include "platform/AutomationDate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace tlvv::platform {
namespace {

// Fills the fields in declaration order, with the time parts defaulting to zero.
SDateParts Parts(int nYear, int nMonth, int nDay, int nHour = 0, int nMinute = 0, int nSecond = 0,
                 int nMillisecond = 0) {
    return SDateParts{nYear, nMonth, nDay, nHour, nMinute, nSecond, nMillisecond};
}

// Comparing parts as text shows every field of both values when an expectation fails.
std::string Describe(const SDateParts& p) {
    char sz[64];
    std::snprintf(sz, sizeof(sz), "%04d-%02d-%02d %02d:%02d:%02d.%03d", p.nYear, p.nMonth, p.nDay, p.nHour,
                  p.nMinute, p.nSecond, p.nMillisecond);
    return sz;
}

TEST(AutomationDateTest, PartsAndDatesConvertBothWays) {
    struct SCase {
        AutomationDate date;
        SDateParts parts;
    };
    const SCase cases[] = {
        {0.0, Parts(1899, 12, 30)},
        {1.0, Parts(1899, 12, 31)},
        {2.5, Parts(1900, 1, 1, 12)},
        // Before the epoch the whole part counts back, the fraction forward.
        {-1.0, Parts(1899, 12, 29)},
        {-1.25, Parts(1899, 12, 29, 6)},
        {-36522.75, Parts(1800, 1, 1, 18)},
        // 1900 is not a leap year; 2000 and 2024 are.
        {60.0, Parts(1900, 2, 28)},
        {61.0, Parts(1900, 3, 1)},
        {36585.0, Parts(2000, 2, 29)},
        {45351.125, Parts(2024, 2, 29, 3)},
        {-657434.0, Parts(100, 1, 1)},
        {2958465.0, Parts(9999, 12, 31)},
        {2958465.5, Parts(9999, 12, 31, 12)},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(Describe(c.parts));
        // Starts from a value no row expects, so a conversion that does not write its output is
        // caught.
        AutomationDate date = -99.0;
        ASSERT_TRUE(PartsToDate(c.parts, date));
        EXPECT_EQ(date, c.date);
        SDateParts parts;
        ASSERT_TRUE(DateToParts(c.date, parts));
        EXPECT_EQ(Describe(parts), Describe(c.parts));
        EXPECT_TRUE(IsValidDate(c.date));
    }
}

TEST(AutomationDateTest, DatesOutsideTheRangeAreInvalid) {
    const AutomationDate invalid[] = {
        2958466.0,          // 10000-01-01
        -657435.0,          // 99-12-31
        2958465.999999999,  // rounds up into year 10000
        std::numeric_limits<double>::quiet_NaN(),
        std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity(),
        1e300,
    };
    for (const AutomationDate date : invalid) {
        SCOPED_TRACE(date);
        SDateParts parts;
        EXPECT_FALSE(DateToParts(date, parts));
        EXPECT_FALSE(IsValidDate(date));
        EXPECT_EQ(DateToText(date), "");
        std::time_t t = 0;
        EXPECT_FALSE(DateToTime(date, t));
    }
}

TEST(AutomationDateTest, PartsOutOfRangeAreRefused) {
    const SDateParts refused[] = {
        Parts(2026, 13, 1),       Parts(2026, 0, 1),           Parts(2026, 1, 0),
        Parts(2026, 2, 30),       Parts(2023, 2, 29),          Parts(1900, 2, 29),
        Parts(2026, 4, 31),       Parts(2026, 1, 1, 24),       Parts(2026, 1, 1, -1),
        Parts(2026, 1, 1, 0, 60), Parts(2026, 1, 1, 0, 0, 60), Parts(2026, 1, 1, 0, 0, 0, 1000),
        Parts(99, 12, 31),        Parts(10000, 1, 1),
    };
    for (const SDateParts& parts : refused) {
        SCOPED_TRACE(Describe(parts));
        // The sentinel must survive, because PartsToDate writes only on success.
        AutomationDate date = 123.0;
        EXPECT_FALSE(PartsToDate(parts, date));
        EXPECT_EQ(date, 123.0);
    }
}

TEST(AutomationDateTest, SplittingRoundsToTheMillisecond) {
    struct SCase {
        AutomationDate date;
        SDateParts parts;
    };
    const SCase cases[] = {
        // A binary fraction just short of a full minute is that minute, not 59.999 s.
        {45000.0 + 60.0 / 86400.0 - 1e-11, Parts(2023, 3, 15, 0, 1, 0)},
        // Just short of midnight rounds into the next day.
        {45000.99999999999, Parts(2023, 3, 16)},
        {-1.99999999999, Parts(1899, 12, 30)},
        {45000.0 + 1.0 / 86400000.0, Parts(2023, 3, 15, 0, 0, 0, 1)},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(Describe(c.parts));
        SDateParts parts;
        ASSERT_TRUE(DateToParts(c.date, parts));
        EXPECT_EQ(Describe(parts), Describe(c.parts));
    }
}

TEST(AutomationDateTest, DateToTextUsesTheUsForm) {
    struct SCase {
        SDateParts parts;
        const char* pszText;
    };
    const SCase cases[] = {
        {Parts(2026, 12, 31, 13, 5, 9), "12/31/2026 1:05:09 PM"},
        {Parts(2027, 3, 5), "3/5/2027"},
        {Parts(2027, 3, 5, 0, 30), "3/5/2027 12:30:00 AM"},
        {Parts(2027, 3, 5, 12), "3/5/2027 12:00:00 PM"},
        {Parts(2027, 3, 5, 0, 0, 1), "3/5/2027 12:00:01 AM"},
        // Milliseconds never carry into the next second or day.
        {Parts(2027, 3, 5, 23, 59, 59, 999), "3/5/2027 11:59:59 PM"},
        {Parts(1899, 12, 29, 6), "12/29/1899 6:00:00 AM"},
        {Parts(100, 1, 1), "1/1/0100"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.pszText);
        AutomationDate date = 0;
        ASSERT_TRUE(PartsToDate(c.parts, date));
        EXPECT_EQ(DateToText(date), c.pszText);
    }
}

TEST(AutomationDateTest, TextRoundTripsToTheSecond) {
    // All samples have zero milliseconds, so the text holds every field and the doubles must come
    // back bit for bit.
    const SDateParts samples[] = {
        Parts(2026, 12, 31, 13, 5, 9),   Parts(2027, 3, 5),         Parts(1899, 12, 29, 6, 0, 1),
        Parts(1800, 7, 4, 23, 59, 59),   Parts(2024, 2, 29, 12, 0), Parts(100, 1, 1, 0, 0, 1),
        Parts(9999, 12, 31, 23, 59, 59),
    };
    for (const SDateParts& parts : samples) {
        SCOPED_TRACE(Describe(parts));
        AutomationDate date = 0;
        ASSERT_TRUE(PartsToDate(parts, date));
        AutomationDate back = -1;
        ASSERT_TRUE(TextToDate(DateToText(date), back));
        EXPECT_EQ(back, date);
    }
}

TEST(AutomationDateTest, TextParserAcceptsBothForms) {
    struct SCase {
        const char* pszText;
        SDateParts parts;
    };
    const SCase cases[] = {
        {"12/31/2026 1:05:09 PM", Parts(2026, 12, 31, 13, 5, 9)},
        {"3/5/2027", Parts(2027, 3, 5)},
        {"03/05/2027 12:00 am", Parts(2027, 3, 5, 0, 0)},
        {"3/5/2027 12:30:15 pM", Parts(2027, 3, 5, 12, 30, 15)},
        {"3/5/2027 11:59:59PM", Parts(2027, 3, 5, 23, 59, 59)},
        {"3/5/2027 13:45", Parts(2027, 3, 5, 13, 45)},
        {"  2/29/2024  ", Parts(2024, 2, 29)},
        {"2026-12-31", Parts(2026, 12, 31)},
        {"2026-12-31 23:59:59", Parts(2026, 12, 31, 23, 59, 59)},
        {"2026-12-31 07:08", Parts(2026, 12, 31, 7, 8)},
        {"0100-01-01 00:00:00", Parts(100, 1, 1)},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.pszText);
        AutomationDate date = -1;
        ASSERT_TRUE(TextToDate(c.pszText, date));
        SDateParts parts;
        ASSERT_TRUE(DateToParts(date, parts));
        EXPECT_EQ(Describe(parts), Describe(c.parts));
    }
}

TEST(AutomationDateTest, TextParserRejectsMalformedText) {
    const char* rejected[] = {
        "",
        "   ",
        "null",
        "13/1/2026",
        "0/1/2026",
        "2/30/2026",
        "2/29/2023",
        "1/1/26",
        "1/1/20260",
        "123/1/2026",
        "1/1/0099",
        "1/1/2026 25:00",
        "1/1/2026 24:00",
        "1/1/2026 13:00 PM",
        "1/1/2026 0:30 AM",
        "1/1/2026 1:60",
        "1/1/2026 1:5",
        "1/1/2026 1:05:60 PM",
        "1/1/2026 1:05:09 PMx",
        "1/1/2026 x",
        "1/1/2026x",
        "1/1/2026 1:05:09 AM PM",
        "2026-13-01",
        "2026-1-01",
        "2026-12-31T",
        "2026-12-31 24:00",
        "2026-12-31 12:00 PM",
        "2026/12/31",
        "12/31/2026\n",
    };
    for (const char* pszText : rejected) {
        SCOPED_TRACE(pszText);
        AutomationDate date = 42.0;
        // The sentinel must survive every rejected text.
        EXPECT_FALSE(TextToDate(pszText, date));
        EXPECT_EQ(date, 42.0);
    }
    // Text after an embedded NUL is still text.
    AutomationDate date = 42.0;
    // The length is given explicitly so the string keeps the NUL and the text after it, which must
    // then fail the end-of-text check.
    EXPECT_FALSE(TextToDate(std::string("3/5/2027\0 1:00", 14), date));
}

// Pins the local time zone for a test and restores the previous one.
class CScopedTimeZone {
public:
    // Remembers whether TZ was set at all, so the destructor can unset it rather than leave it
    // empty.
    explicit CScopedTimeZone(const char* pszZone) {
        const char* pszOld = std::getenv("TZ");
        m_bHadZone = pszOld != nullptr;
        if (m_bHadZone) {
            m_strOldZone = pszOld;
        }
        setenv("TZ", pszZone, 1);
        // tzset makes localtime_r and mktime read the new zone.
        tzset();
    }
    ~CScopedTimeZone() {
        if (m_bHadZone) {
            setenv("TZ", m_strOldZone.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }
    CScopedTimeZone(const CScopedTimeZone&) = delete;
    CScopedTimeZone& operator=(const CScopedTimeZone&) = delete;

private:
    bool m_bHadZone = false;
    std::string m_strOldZone;
};

TEST(AutomationDateTest, TimeConversionsUseLocalTime) {
    struct SCase {
        const char* pszZone;
        std::time_t t;
        AutomationDate date;
    };
    const SCase cases[] = {
        {"UTC0", 0, 25569.0},
        {"UTC0", 43200, 25569.5},
        {"EST5", 0, 25569.0 - 5.0 / 24.0},                // 1969-12-31 19:00 local
        {"JST-9", 6 * 3600, 25569.0 + 15.0 / 24.0},       // 1970-01-01 15:00 local
        {"UTC0", -2209161600 - 86400 + 6 * 3600, -1.25},  // 1899-12-29 06:00
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(std::string(c.pszZone) + " " + std::to_string(c.t));
        CScopedTimeZone zone(c.pszZone);
        EXPECT_DOUBLE_EQ(TimeToDate(c.t), c.date);
        // Starts at 1 because 0 is a valid result in several rows.
        std::time_t t = 1;
        ASSERT_TRUE(DateToTime(c.date, t));
        EXPECT_EQ(t, c.t);
    }
}

TEST(AutomationDateTest, NowFollowsTheTestOffset) {
    const AutomationDate before = Now();
    // Offsets add up, so the second call restores the clock. EXPECT is used instead of ASSERT so a
    // failure cannot skip the restore.
    SetClockOffsetSecondsForTests(10 * 86400);
    const AutomationDate moved = Now();
    SetClockOffsetSecondsForTests(-10 * 86400);
    const AutomationDate after = Now();

    // Generous margins: a daylight-saving change inside the ten days moves
    // local time by an hour, and the machine may pause between calls.
    EXPECT_NEAR(moved - before, 10.0, 2.0 / 24.0);
    EXPECT_NEAR(after - before, 0.0, 2.0 / 24.0);
    // Checks that without an offset Now() matches the system clock to within an hour.
    EXPECT_NEAR(before, TimeToDate(std::time(nullptr)), 1.0 / 24.0);
}

TEST(AutomationDateTest, CurrentFileTimeCountsFrom1601) {
    constexpr uint64_t kTicksPerSecond = 10'000'000;
    constexpr int64_t kSecondsFrom1601To1970 = 11'644'473'600;
    const auto nUnixSeconds =
        static_cast<int64_t>(CurrentFileTime() / kTicksPerSecond) - kSecondsFrom1601To1970;
    // An hour of slack allows for a slow machine, while an error in the 1601 offset would be off
    // by centuries.
    EXPECT_NEAR(static_cast<double>(nUnixSeconds), static_cast<double>(std::time(nullptr)), 3600.0);
}

}  // namespace
}  // namespace tlvv::platform
