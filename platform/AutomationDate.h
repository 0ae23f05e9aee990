// Automation dates: days since 30 December 1899 00:00 as a double, the
// fraction being the time of day, always in local time.
//
// Text form ("user-default locale"): US English "M/D/YYYY h:mm:ss AM", the
// time left out when it is exactly midnight. The parser takes that form (with
// or without the time, AM/PM in any letter case) and ISO "YYYY-MM-DD" with an
// optional " HH:MM:SS". Every "now" of the program comes through Now(), so
// tests can move the clock without sleeping.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace tlvv::platform {

using AutomationDate = double;

// Value meaning "no date"; written as "null" in the configuration file.
constexpr AutomationDate kNullDate = 0.0;

struct SDateParts {
    int nYear = 1899;  // 100..9999
    int nMonth = 12;   // 1..12
    int nDay = 30;     // 1..31
    int nHour = 0;
    int nMinute = 0;
    int nSecond = 0;
    int nMillisecond = 0;
};

// Valid automation dates lie between 1 January 100 and 31 December 9999.
bool IsValidDate(AutomationDate date);

// Calendar conversions (no time zone involved). Return false for parts out
// of range or a date out of the valid range.
bool PartsToDate(const SDateParts& parts, AutomationDate& dateOut);
bool DateToParts(AutomationDate date, SDateParts& partsOut);

// Local time <-> automation date.
AutomationDate TimeToDate(std::time_t t);
bool DateToTime(AutomationDate date, std::time_t& tOut);

// Current local time, honouring the test offset below.
AutomationDate Now();

// Moves the program's clock by the given number of seconds (cumulative
// offset, process-wide, thread-safe). For tests only.
void SetClockOffsetSecondsForTests(int64_t nSeconds);

// Date to text in the user-default locale; "" for an invalid date.
std::string DateToText(AutomationDate date);

// Text to date; false (and dateOut untouched) when the text does not parse.
bool TextToDate(const std::string& strText, AutomationDate& dateOut);

// Current system time as a Windows file time: 100-ns intervals since
// 1 January 1601 UTC.
uint64_t CurrentFileTime();

}  // namespace tlvv::platform
