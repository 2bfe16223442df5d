// The title's date and time library: proleptic Gregorian dates and day arithmetic,
// nanosecond durations, date-times with and without a zone offset and time periods,
// conversions from and to seconds since 1970, and the text writers and readers in the
// extended (2002-10-31T12:00:00) and basic (20021031T120000) forms.
//
// Date fields are read as unsigned 16-bit numbers, so the arithmetic serves 0001-01-01 to
// 65535-12-31. Results come back through a caller-supplied record that is also returned.
#pragma once

#include <cstdint>
#include <istream>
#include <ostream>

#include "title/startup_checks/title_memory.h"

namespace title::startup_checks {

struct Date {
  uint32_t year;
  uint32_t month;
  uint32_t day;
};

// Nanoseconds; a duration or a time of day.
using TimeDuration = int64_t;
using DayCount = int32_t;

inline constexpr TimeDuration kNanosPerSecond = 1000000000;
inline constexpr TimeDuration kNanosPerDay = 86400 * kNanosPerSecond;

struct DateTime {
  Date date;
  TimeDuration time_of_day;
};

struct DateTimeWithOffset {
  DateTime utc;
  uint8_t has_offset;
  TimeDuration offset;
};

struct TimePeriod {
  DateTime begin;
  DateTime end;  // not part of the period
};

// The C run-time library's broken-down time: seconds, minutes, hours, day of the month,
// month from 0, years since 1900, day of the week, day of the year, daylight-saving flag.
struct BrokenDownTime {
  int32_t seconds;
  int32_t minutes;
  int32_t hours;
  int32_t day_of_month;
  int32_t month;
  int32_t years_since_1900;
  int32_t day_of_week;
  int32_t day_of_year;
  int32_t daylight_saving;
};

// The system clock in calendar fields, UTC.
struct SystemTimeFields {
  uint16_t year;
  uint16_t month;
  uint16_t day_of_week;
  uint16_t day;
  uint16_t hour;
  uint16_t minute;
  uint16_t second;
  uint16_t milliseconds;
};

// The clock that SystemTimeMicroseconds reads: the host's system clock. Alone in
// system_time.cpp, so that a test program can link its own (testing/startup_checks/system_time.h).
SystemTimeFields QuerySystemTime();
// The host's system clock now, in calendar fields (UTC): what QuerySystemTime answers.
SystemTimeFields HostSystemTime();

// --- calendar dates ---------------------------------------------------------------------
bool IsLeapYear(int32_t year);
int32_t DayOfYear(uint16_t year, uint16_t month, uint16_t day);
Date* StoreDateFields(Date* date, uint16_t year, uint16_t month, uint16_t day);
int32_t DayNumberOf(const Date& date);
Date* DateFromDayNumber(Date* date, int32_t day_number);
Date* AddDaysToDate(Date* date, const DayCount& days);
Date* SubtractDaysFromDate(Date* date, const DayCount& days);
DayCount* DaysBetweenDates(DayCount* count, const Date& a, const Date& b);

// --- durations and date-times -----------------------------------------------------------
TimeDuration TimeOfDayToNanoseconds(int32_t hours, int32_t minutes, int32_t seconds, int64_t nanoseconds);
void NormalizeDateTime(DateTime* value);
DateTime* DateTimeFromDateAndTime(DateTime* result, const Date& date, TimeDuration time_of_day);
DateTime* AddDurationToDateTime(DateTime* result, const DateTime& value, TimeDuration duration);
DateTime* SubtractDurationFromDateTime(DateTime* result, const DateTime& value, TimeDuration duration);
DateTime* AddDaysToDateTime(DateTime* result, const DateTime& value, const DayCount& days);
DateTime* SubtractDaysFromDateTime(DateTime* result, const DateTime& value, const DayCount& days);
DateTime* DateTimeFromUnixSeconds(DateTime* result, int64_t seconds);
DateTime* DateTimeFromUnixMicroseconds(DateTime* result, int64_t microseconds);
int64_t UnixSecondsFromDateTime(const DateTime& value);
DateTime* DateTimeFromBrokenDown(DateTime* result, const BrokenDownTime& time);
int64_t* SystemTimeMicroseconds(int64_t* microseconds);
DateTime* ToLocalDateTime(DateTime* result, const DateTimeWithOffset& value);
DateTime* PeriodLast(DateTime* result, const TimePeriod& period);

// Seconds since 1970 of a broken-down UTC time; the low 32 bits of the count.
int32_t DateTimeToUnixSeconds(const BrokenDownTime* time);
// The full count behind DateTimeToUnixSeconds.
int64_t DateTimeToUnixSeconds64(const BrokenDownTime* time);
// UTC conversion of a 64-bit time value (-43200 to 32535291599; errno 22 otherwise);
// returns the output record, or null when the value is refused or the output is null.
BrokenDownTime* SecondsToCalendarTime(const int64_t* time, BrokenDownTime* out);

// --- text -------------------------------------------------------------------------------
enum DateTimeTextStyle : int32_t { Extended = 0, Basic = 1 };
enum DateTimeParseMode : int32_t { ParseExtended = 0, ParseBasic = 1, ParseEither = 2 };
inline constexpr int32_t ParseNoSign = 0x10;

void DateToText(const Date& date, std::ostream& stream, int32_t style);
void DurationToText(TimeDuration duration, std::ostream& stream, int32_t style);
void DateTimeWithOffsetToText(const DateTimeWithOffset& value, std::ostream& stream, int32_t style);

void ExpectSeparator(std::istream& stream, char separator, int32_t mode);
int32_t ReadDigits(std::istream& stream, int32_t* count, int32_t* value);
void ReadDate(Date* result, std::istream& stream, int32_t mode);
void ReadDuration(TimeDuration* result, std::istream& stream, int32_t mode);
void ReadDateTime(DateTime* result, std::istream& stream, int32_t mode);
void ReadDateTimeWithOffset(DateTimeWithOffset* result, std::istream& stream, int32_t mode);

Date* DateFromString(Date* result, const TitleString& text);
TimeDuration* DurationFromString(TimeDuration* result, const TitleString& text);
TimeDuration* DurationFromBasicString(TimeDuration* result, const TitleString& text);
DateTime* DateTimeFromString(DateTime* result, const TitleString& text);
DateTime* DateTimeFromBasicString(DateTime* result, const TitleString& text);

std::ostream& DateTimeToText(std::ostream& stream, const DateTime& value);
TitleString DateToString(const Date& value);
TitleString DurationToString(TimeDuration value);
TitleString DateTimeToString(const DateTime& value);
TitleString DateTimeToBasicString(const DateTime& value);
TitleString PeriodToString(const TimePeriod& value);
TitleString DateTimeWithOffsetToString(const DateTimeWithOffset& value);

}  // namespace title::startup_checks
