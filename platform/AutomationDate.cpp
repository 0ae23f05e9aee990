/*
 * Converts between automation dates (a double counting days from 1899-12-30, with the time of day
 * as its fraction), calendar parts, local time_t values and two text forms. Every path goes
 * through integer day numbers: DaysFromCivil and CivilFromDays map dates to days since 1970, and
 * kEpochDays shifts those to the 1899 epoch. ComposeDate joins a day and a time of day into a
 * double, and DateToParts splits one. Text parsing walks a CTextCursor through the US form first
 * and the ISO form second, and both end in PartsToDate, which does all the range checking. Now()
 * adds a process-wide atomic offset to the real clock before converting.
 */
#include "platform/AutomationDate.h"

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>

namespace tlvv::platform {

namespace {

constexpr int64_t kMsPerDay = 86'400'000;
// These year bounds feed both the parts check and kMinDay/kMaxDay, so parts, dates and text all
// agree on one range.
constexpr int kMinYear = 100;
constexpr int kMaxYear = 9999;

// Atomic because a test may move the clock while other threads call Now(). It starts at zero, so
// by default the program sees the real clock.
std::atomic<int64_t> g_nClockOffsetSeconds{0};

// Day number relative to 1970-01-01 in the proleptic Gregorian calendar.
constexpr int64_t DaysFromCivil(int64_t nYear, int nMonth, int nDay) {
    // Years are counted from March so that the leap day is the last day of the year, which puts
    // January and February in the previous year. Example: 1899-12-30 gives era 4, year of era 299,
    // day of year 304, and a final result of -25569.
    nYear -= nMonth <= 2 ? 1 : 0;
    // Plain division truncates toward zero, so negative years are shifted to floor them into their
    // 400-year era.
    const int64_t nEra = (nYear >= 0 ? nYear : nYear - 399) / 400;
    const int64_t nYearOfEra = nYear - nEra * 400;
    const int64_t nDayOfYear = (153 * (nMonth > 2 ? nMonth - 3 : nMonth + 9) + 2) / 5 + nDay - 1;
    const int64_t nDayOfEra = nYearOfEra * 365 + nYearOfEra / 4 - nYearOfEra / 100 + nDayOfYear;
    // 146097 is the number of days in a 400-year cycle. The last constant moves the origin from
    // the March-based era start to 1970-01-01.
    return nEra * 146097 + nDayOfEra - 719468;
}

// Inverse of DaysFromCivil.
void CivilFromDays(int64_t nDays, int& nYearOut, int& nMonthOut, int& nDayOut) {
    // Undoes the origin shift of DaysFromCivil so the count starts at the March-based era start
    // again.
    nDays += 719468;
    const int64_t nEra = (nDays >= 0 ? nDays : nDays - 146096) / 146097;
    const int64_t nDayOfEra = nDays - nEra * 146097;
    // Removes the leap days already passed in the era before dividing by 365, which gives a year
    // of era from 0 to 399.
    const int64_t nYearOfEra = (nDayOfEra - nDayOfEra / 1460 + nDayOfEra / 36524 - nDayOfEra / 146096) / 365;
    const int64_t nDayOfYear = nDayOfEra - (365 * nYearOfEra + nYearOfEra / 4 - nYearOfEra / 100);
    const int64_t nMonthIndex = (5 * nDayOfYear + 2) / 153;
    nDayOut = static_cast<int>(nDayOfYear - (153 * nMonthIndex + 2) / 5 + 1);
    // Month index 0 is March, so indexes 10 and 11 are January and February. Those months belong
    // to the next calendar year, hence the +1 for the year.
    nMonthOut = static_cast<int>(nMonthIndex < 10 ? nMonthIndex + 3 : nMonthIndex - 9);
    nYearOut = static_cast<int>(nYearOfEra + nEra * 400 + (nMonthOut <= 2 ? 1 : 0));
}

// kEpochDays is -25569. The bounds become -657434 (100-01-01) and 2958465 (9999-12-31) in
// automation days.
constexpr int64_t kEpochDays = DaysFromCivil(1899, 12, 30);
constexpr int64_t kMinDay = DaysFromCivil(kMinYear, 1, 1) - kEpochDays;
constexpr int64_t kMaxDay = DaysFromCivil(kMaxYear, 12, 31) - kEpochDays;

bool IsLeapYear(int nYear) {
    return (nYear % 4 == 0 && nYear % 100 != 0) || nYear % 400 == 0;
}

int DaysInMonth(int nYear, int nMonth) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month must be 1..12. PartsToDate checks the month before it calls this, relying on the
    // short-circuit order of its conditions.
    return nMonth == 2 && IsLeapYear(nYear) ? 29 : kDays[nMonth - 1];
}

// Before the epoch the whole part counts days backwards while the fraction
// still runs forward through the day: day -1 at 06:00 is -1.25, not -0.75.
AutomationDate ComposeDate(int64_t nDay, int64_t nMsOfDay) {
    const double dFraction = static_cast<double>(nMsOfDay) / static_cast<double>(kMsPerDay);
    const auto dDay = static_cast<double>(nDay);
    // Day 0 counts as non-negative, so 18:00 on 1899-12-30 is 0.75. Day 2 at 12:00 is 2.5.
    return nDay >= 0 ? dDay + dFraction : dDay - dFraction;
}

int64_t MsOfDay(const SDateParts& parts) {
    // Example: 13:05:09.000 is (13*60+5)*60+9 = 47109 s, which is 47,109,000 ms.
    return ((static_cast<int64_t>(parts.nHour) * 60 + parts.nMinute) * 60 + parts.nSecond) * 1000 +
           parts.nMillisecond;
}

// Local calendar time of a time_t; the date may lie outside the valid range.
AutomationDate LocalDate(std::time_t t, int nMillisecond) {
    std::tm tmLocal{};
    if (localtime_r(&t, &tmLocal) == nullptr) {
        // Only for times far beyond any calendar: an out-of-range value.
        return static_cast<double>(t) / 86400.0 - static_cast<double>(kEpochDays);
    }
    SDateParts parts;
    parts.nYear = tmLocal.tm_year + 1900;
    parts.nMonth = tmLocal.tm_mon + 1;
    parts.nDay = tmLocal.tm_mday;
    parts.nHour = tmLocal.tm_hour;
    parts.nMinute = tmLocal.tm_min;
    parts.nSecond = tmLocal.tm_sec > 59 ? 59 : tmLocal.tm_sec;  // a leap second stays in its minute
    parts.nMillisecond = nMillisecond;
    // The millisecond comes in separately because a time_t holds only whole seconds.
    const int64_t nDay = DaysFromCivil(parts.nYear, parts.nMonth, parts.nDay) - kEpochDays;
    return ComposeDate(nDay, MsOfDay(parts));
}

// Reads the text forward; every step either consumes what it expects or
// leaves the position where it was.
class CTextCursor {
public:
    // The cursor keeps a reference, so the string must outlive it. Both parsers build their cursor
    // on a string that lives through the whole parse.
    explicit CTextCursor(const std::string& strText) : m_strText(strText) {}

    // Reads at most nMaxDigits digits, and no field is longer than four, so the value cannot
    // overflow an int. nOut is written only on success. Example: for "123/1" with 1..2 digits, the
    // cursor reads "12", sees '3' and fails, so "123" is never taken as month 12.
    bool Number(size_t nMinDigits, size_t nMaxDigits, int& nOut) {
        size_t nEnd = m_nPos;
        int nValue = 0;
        while (nEnd < m_strText.size() && nEnd - m_nPos < nMaxDigits && IsDigit(m_strText[nEnd])) {
            nValue = nValue * 10 + (m_strText[nEnd] - '0');
            ++nEnd;
        }
        if (nEnd - m_nPos < nMinDigits) {
            return false;
        }
        // More digits than allowed is a malformed field, not a shorter one.
        if (nEnd < m_strText.size() && IsDigit(m_strText[nEnd])) {
            return false;
        }
        m_nPos = nEnd;
        nOut = nValue;
        return true;
    }

    bool Char(char ch) {
        if (m_nPos < m_strText.size() && m_strText[m_nPos] == ch) {
            ++m_nPos;
            return true;
        }
        return false;
    }

    // Letters compared without regard to case.
    bool Word(const char* pszWord) {
        // Compares ASCII letters only. The position moves only when every letter of the word
        // matched.
        size_t nPos = m_nPos;
        for (const char* p = pszWord; *p != '\0'; ++p, ++nPos) {
            if (nPos >= m_strText.size() || ToUpper(m_strText[nPos]) != ToUpper(*p)) {
                return false;
            }
        }
        m_nPos = nPos;
        return true;
    }

    // Returns the number of blanks skipped so a caller can require at least one.
    size_t Spaces() {
        const size_t nStart = m_nPos;
        while (m_nPos < m_strText.size() && (m_strText[m_nPos] == ' ' || m_strText[m_nPos] == '\t')) {
            ++m_nPos;
        }
        return m_nPos - nStart;
    }

    bool AtEnd() const { return m_nPos == m_strText.size(); }

private:
    static bool IsDigit(char ch) { return ch >= '0' && ch <= '9'; }
    static char ToUpper(char ch) { return ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch; }

    const std::string& m_strText;
    size_t m_nPos = 0;
};

// "h:mm" or "h:mm:ss", optionally followed by AM/PM when bAllowMeridiem.
bool ParseTime(CTextCursor& cursor, bool bAllowMeridiem, SDateParts& parts) {
    // The hour has one or two digits and the minute exactly two. Ranges other than the 1..12
    // meridiem hour are checked later by PartsToDate, so "25:00" passes here and is refused there.
    if (!cursor.Number(1, 2, parts.nHour) || !cursor.Char(':') || !cursor.Number(2, 2, parts.nMinute)) {
        return false;
    }
    // Seconds are optional, so they start at zero.
    parts.nSecond = 0;
    // A second colon commits to seconds: "1:05:" fails instead of stopping after the minute.
    if (cursor.Char(':') && !cursor.Number(2, 2, parts.nSecond)) {
        return false;
    }
    if (!bAllowMeridiem) {
        return true;
    }
    // Blanks before the meridiem are optional, which accepts "11:59:59PM".
    cursor.Spaces();
    const bool bAm = cursor.Word("AM");
    const bool bPm = !bAm && cursor.Word("PM");
    if (!bAm && !bPm) {
        return true;  // a 24-hour time
    }
    // With AM or PM only hours 1..12 are allowed, so "0:30 AM" and "13:00 PM" are refused.
    if (parts.nHour < 1 || parts.nHour > 12) {
        return false;
    }
    // Example: 12 AM becomes 0, 12 PM stays 12, and 1 PM becomes 13.
    parts.nHour = (parts.nHour % 12) + (bPm ? 12 : 0);
    return true;
}

// "M/D/YYYY[ h:mm[:ss][ AM|PM]]"
bool ParseUsText(const std::string& strText, SDateParts& parts) {
    CTextCursor cursor(strText);
    if (!cursor.Number(1, 2, parts.nMonth) || !cursor.Char('/') || !cursor.Number(1, 2, parts.nDay) ||
        !cursor.Char('/') || !cursor.Number(4, 4, parts.nYear)) {
        return false;
    }
    // A date alone is accepted, and the time fields keep their defaults of zero.
    if (cursor.AtEnd()) {
        return true;
    }
    // At least one blank must separate the date from the time, so "1/1/2026x" fails.
    if (cursor.Spaces() == 0 || !ParseTime(cursor, true, parts)) {
        return false;
    }
    // Anything left after the time, such as a second meridiem, rejects the whole text.
    return cursor.AtEnd();
}

// "YYYY-MM-DD[ HH:MM[:SS]]" (a 'T' may stand for the space)
bool ParseIsoText(const std::string& strText, SDateParts& parts) {
    CTextCursor cursor(strText);
    if (!cursor.Number(4, 4, parts.nYear) || !cursor.Char('-') || !cursor.Number(2, 2, parts.nMonth) ||
        !cursor.Char('-') || !cursor.Number(2, 2, parts.nDay)) {
        return false;
    }
    if (cursor.AtEnd()) {
        return true;
    }
    // Exactly one space or a 'T' is allowed here. ISO times take no meridiem.
    if (!cursor.Char(' ') && !cursor.Char('T')) {
        return false;
    }
    return ParseTime(cursor, false, parts) && cursor.AtEnd();
}

}  // namespace

bool IsValidDate(AutomationDate date) {
    SDateParts parts;
    // Validity means only that DateToParts succeeds, so a value that rounds up into year 10000 is
    // invalid.
    return DateToParts(date, parts);
}

bool PartsToDate(const SDateParts& parts, AutomationDate& dateOut) {
    // Every range check lives here. DaysInMonth runs only once the month is known to be 1..12,
    // because the || conditions short-circuit. On failure dateOut keeps its old value.
    if (parts.nYear < kMinYear || parts.nYear > kMaxYear || parts.nMonth < 1 || parts.nMonth > 12 ||
        parts.nDay < 1 || parts.nDay > DaysInMonth(parts.nYear, parts.nMonth) || parts.nHour < 0 ||
        parts.nHour > 23 || parts.nMinute < 0 || parts.nMinute > 59 || parts.nSecond < 0 ||
        parts.nSecond > 59 || parts.nMillisecond < 0 || parts.nMillisecond > 999) {
        return false;
    }
    const int64_t nDay = DaysFromCivil(parts.nYear, parts.nMonth, parts.nDay) - kEpochDays;
    dateOut = ComposeDate(nDay, MsOfDay(parts));
    return true;
}

bool DateToParts(AutomationDate date, SDateParts& partsOut) {
    // The bounds keep every conversion below in range; the exact check follows.
    if (!std::isfinite(date) || date <= static_cast<double>(kMinDay - 1) ||
        date >= static_cast<double>(kMaxDay + 1)) {
        return false;
    }
    // The fraction is taken as a magnitude, matching ComposeDate's forward-running time before the
    // epoch. A value between -1 and 0 truncates to 0 and so reads as day 0.
    const double dWhole = std::trunc(date);
    const double dFraction = std::fabs(date - dWhole);
    // Rounding to the millisecond keeps 0.999999 s artefacts of the binary
    // fraction out of the seconds; a time that rounds up to midnight moves to
    // the next day.
    const int64_t nMs = std::llround(dFraction * static_cast<double>(kMsPerDay));
    // Example: 45000.99999999999 gives about 86,399,999.999 ms, which rounds to 86,400,000. The
    // day becomes 45001 and the time 00:00:00.000.
    const int64_t nDay = static_cast<int64_t>(dWhole) + nMs / kMsPerDay;
    const int64_t nMsOfDay = nMs % kMsPerDay;
    // This is the exact check after rounding: 2958465.999999999 lands on day 2958466, beyond
    // kMaxDay.
    if (nDay < kMinDay || nDay > kMaxDay) {
        return false;
    }
    SDateParts parts;
    CivilFromDays(nDay + kEpochDays, parts.nYear, parts.nMonth, parts.nDay);
    // Example: 47,109,000 ms splits into 13 h, 5 min, 9 s and 0 ms.
    parts.nHour = static_cast<int>(nMsOfDay / 3'600'000);
    parts.nMinute = static_cast<int>(nMsOfDay / 60'000 % 60);
    parts.nSecond = static_cast<int>(nMsOfDay / 1000 % 60);
    parts.nMillisecond = static_cast<int>(nMsOfDay % 1000);
    // partsOut is written only on success.
    partsOut = parts;
    return true;
}

AutomationDate TimeToDate(std::time_t t) {
    // A time_t has whole seconds, so the millisecond is always 0.
    return LocalDate(t, 0);
}

bool DateToTime(AutomationDate date, std::time_t& tOut) {
    SDateParts parts;
    if (!DateToParts(date, parts)) {
        errno = EINVAL;
        return false;
    }
    std::tm tmLocal{};
    tmLocal.tm_year = parts.nYear - 1900;
    tmLocal.tm_mon = parts.nMonth - 1;
    tmLocal.tm_mday = parts.nDay;
    tmLocal.tm_hour = parts.nHour;
    tmLocal.tm_min = parts.nMinute;
    tmLocal.tm_sec = parts.nSecond;
    tmLocal.tm_isdst = -1;  // let the time zone rules decide
    tmLocal.tm_wday = -1;   // mktime sets it on success; -1 is also a valid result time
    // mktime applies the local zone and its daylight-saving rules. The date's milliseconds are
    // dropped.
    const std::time_t t = std::mktime(&tmLocal);
    if (tmLocal.tm_wday == -1) {
        errno = EOVERFLOW;
        return false;
    }
    // tOut keeps its old value on any failure.
    tOut = t;
    return true;
}

AutomationDate Now() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    // The offset is added before the local conversion, so the date and any daylight-saving change
    // follow the moved clock. Milliseconds are truncated from the nanoseconds.
    const std::time_t t = ts.tv_sec + static_cast<std::time_t>(g_nClockOffsetSeconds.load());
    return LocalDate(t, static_cast<int>(ts.tv_nsec / 1'000'000));
}

void SetClockOffsetSecondsForTests(int64_t nSeconds) {
    // Offsets add up, so a test undoes its move by passing the negative amount.
    g_nClockOffsetSeconds.fetch_add(nSeconds);
}

std::string DateToText(AutomationDate date) {
    SDateParts parts;
    if (!DateToParts(date, parts)) {
        return {};
    }
    char szText[64];
    // %04d pads the year to four digits, so year 100 prints as "0100". The parser demands a
    // four-digit year, so the padding is needed for text to round-trip.
    int nLength = std::snprintf(szText, sizeof(szText), "%d/%d/%04d", parts.nMonth, parts.nDay, parts.nYear);
    // Milliseconds are dropped, not rounded, so a time never spills into the next day.
    if (parts.nHour != 0 || parts.nMinute != 0 || parts.nSecond != 0) {
        // Maps the 24-hour clock to a 12-hour one: 0 shows as 12 AM, 12 as 12 PM and 13 as 1 PM.
        const int nHour12 = parts.nHour % 12 == 0 ? 12 : parts.nHour % 12;
        nLength +=
            std::snprintf(szText + nLength, sizeof(szText) - static_cast<size_t>(nLength), " %d:%02d:%02d %s",
                          nHour12, parts.nMinute, parts.nSecond, parts.nHour < 12 ? "AM" : "PM");
    }
    return std::string(szText, static_cast<size_t>(nLength));
}

bool TextToDate(const std::string& strText, AutomationDate& dateOut) {
    // Surrounding blanks are not part of the value.
    const size_t nFirst = strText.find_first_not_of(" \t");
    if (nFirst == std::string::npos) {
        return false;
    }
    const size_t nLast = strText.find_last_not_of(" \t");
    const std::string strTrimmed = strText.substr(nFirst, nLast - nFirst + 1);

    SDateParts parts;
    if (!ParseUsText(strTrimmed, parts)) {
        // A failed US parse may already have written the month or day. Resetting gives the ISO
        // parse its defaults, which a date-only ISO text keeps for the time fields.
        parts = SDateParts{};
        if (!ParseIsoText(strTrimmed, parts)) {
            return false;
        }
    }
    // Range checks happen only here, and dateOut is untouched when they fail.
    return PartsToDate(parts, dateOut);
}

uint64_t CurrentFileTime() {
    // Seconds from 1601-01-01 to 1970-01-01.
    constexpr int64_t kUnixEpochInFileTimeSeconds = 11'644'473'600;
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    // One tick is 100 ns, which makes 10,000,000 ticks per second. This reads the real clock and
    // ignores the test offset used by Now().
    return static_cast<uint64_t>(ts.tv_sec + kUnixEpochInFileTimeSeconds) * 10'000'000u +
           static_cast<uint64_t>(ts.tv_nsec / 100);
}

}  // namespace tlvv::platform
