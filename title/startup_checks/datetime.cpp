/*
 * Does calendar arithmetic by turning a date into a day number, where 0001-01-01 is 1, and back
 * again. Day steps, day differences and the conversions to and from seconds since 1970 go through
 * that number. A date-time is a date plus nanoseconds within the day, so code that changes the
 * time of day calls NormalizeDateTime afterwards to carry whole days into the date.
 */
#include "title/startup_checks/datetime.h"

#include <cerrno>
#include <chrono>
#include <ctime>
#include <limits>

namespace title::startup_checks {
namespace {

// Days that come before the first of each month, for common years in row 0 and leap years in row
// 1.
constexpr int32_t kMonthStartTable[2][12] = {
    {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334},
    {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335},
};

// Negating in unsigned arithmetic also works for the lowest 64-bit value, whose signed negation
// would overflow.
uint64_t Magnitude(int64_t v) { return v < 0 ? uint64_t{0} - static_cast<uint64_t>(v) : static_cast<uint64_t>(v); }

int64_t WrappingAdd(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}

int32_t SaturateToInt32(int64_t v) {
  if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

}  // namespace

// --- calendar dates -----------------------------------------------------------------------

bool IsLeapYear(int32_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

// The day is not checked, so 30 February 2009 gives 31 + 30 = 61, the same as 2 March. A month
// outside 1 to 12 gives -1.
int32_t DayOfYear(uint16_t year, uint16_t month, uint16_t day) {
  if (month < 1 || month > 12) return -1;
  return kMonthStartTable[IsLeapYear(year) ? 1 : 0][month - 1] + day;
}

Date* StoreDateFields(Date* date, uint16_t year, uint16_t month, uint16_t day) {
  date->year = year;
  date->month = month;
  date->day = day;
  return date;
}

// Counts the days of the full years before this one, then adds the day of the year. For
// 1970-01-01, y1 is 1969 and the sum is 718685 + 492 - 19 + 4 + 1 = 719163.
int32_t DayNumberOf(const Date& date) {
  const int32_t y1 = static_cast<int32_t>(date.year & 0xFFFFu) - 1;
  return 365 * y1 + y1 / 4 - y1 / 100 + y1 / 400 +
         DayOfYear(static_cast<uint16_t>(date.year), static_cast<uint16_t>(date.month),
                   static_cast<uint16_t>(date.day));
}

Date* DateFromDayNumber(Date* date, int32_t day_number) {
  // 64-bit steps, so day numbers at the ends of the 32-bit range stay defined.
  const int64_t k = static_cast<int64_t>(day_number) - 1;
  const int64_t q400 = k / 146097;
  const int64_t r400 = k % 146097;
  // The last day of a 400-year cycle needs its own case: 146096 / 36524 is 4, which would land on
  // 1 January of the next cycle. Day number 146097 stops here as 0400-12-31.
  if (r400 == 146096) {
    date->year = static_cast<uint32_t>(400 * (q400 + 1));
    date->month = 12;
    date->day = 31;
    return date;
  }
  const int64_t q100 = r400 / 36524;
  const int64_t r100 = r400 % 36524;
  const int64_t q4 = r100 / 1461;
  const int64_t r4 = r100 % 1461;
  // The same trap at the end of a four-year cycle, where 1460 / 365 is 4. Day number 1461 has r4 =
  // 1460 and becomes 0004-12-31.
  if (r4 == 1460) {
    date->year = static_cast<uint32_t>(4 * (100 * q400 + 25 * q100 + q4 + 1));
    date->month = 12;
    date->day = 31;
    return date;
  }
  const int64_t q1 = r4 / 365;
  const int64_t r1 = r4 % 365;
  const int64_t year = 400 * q400 + 100 * q100 + 4 * q4 + q1 + 1;
  const int64_t day_of_year = r1 + 1;
  const int32_t* row = kMonthStartTable[IsLeapYear(static_cast<int32_t>(year)) ? 1 : 0];
  int index = 0;
  // Finds the latest month that starts before this day. The comparison is strict because the table
  // holds days before the month: day 31 stays in January, day 32 is 1 February.
  for (int i = 11; i >= 1; --i) {
    if (row[i] < day_of_year) {
      index = i;
      break;
    }
  }
  date->year = static_cast<uint32_t>(year);
  date->month = static_cast<uint32_t>(index + 1);
  date->day = static_cast<uint32_t>(day_of_year - row[index]);
  return date;
}

// The date is rebuilt from its day number even when days is 0, so an impossible date such as 30
// February comes out as a real one. The sum is formed in 64 bits and clamped.
Date* AddDaysToDate(Date* date, const DayCount& days) {
  return DateFromDayNumber(date, SaturateToInt32(static_cast<int64_t>(DayNumberOf(*date)) + days));
}

Date* SubtractDaysFromDate(Date* date, const DayCount& days) {
  return DateFromDayNumber(date, SaturateToInt32(static_cast<int64_t>(DayNumberOf(*date)) - days));
}

DayCount* DaysBetweenDates(DayCount* count, const Date& a, const Date& b) {
  *count = DayNumberOf(a) - DayNumberOf(b);
  return count;
}

// --- durations and date-times -------------------------------------------------------------

TimeDuration TimeOfDayToNanoseconds(int32_t hours, int32_t minutes, int32_t seconds, int64_t nanoseconds) {
  // One negative field makes the whole duration negative, and the sizes are added. Hours -1 with
  // minutes 30 give minus 90 minutes, not minus 30.
  const bool negative = hours < 0 || minutes < 0 || seconds < 0 || nanoseconds < 0;
  // Unsigned arithmetic: magnitudes beyond the 64-bit range wrap instead of overflowing.
  const uint64_t total =
      ((Magnitude(hours) * 60u + Magnitude(minutes)) * 60u + Magnitude(seconds)) * 1000000000u +
      Magnitude(nanoseconds);
  return static_cast<int64_t>(negative ? uint64_t{0} - total : total);
}

// Brings the time of day into the range from 0 to just under one day. The date is rewritten only
// when a day is carried or borrowed, so an impossible date with an ordinary time stays as it was.
void NormalizeDateTime(DateTime* value) {
  int64_t t = value->time_of_day;
  // Whole days are counted in 64 bits, which gives the same days as whole seconds in 32 bits
  // wherever those hold and stays right beyond them.
  if (t >= 0) {
    const int64_t days = t / kNanosPerDay;
    if (days > 0) {
      const DayCount d = static_cast<DayCount>(days);
      AddDaysToDate(&value->date, d);
      t -= days * kNanosPerDay;
    }
  } else {
    const int64_t days = -(t / kNanosPerDay);
    if (days > 0) {
      const DayCount d = static_cast<DayCount>(days);
      SubtractDaysFromDate(&value->date, d);
      t += days * kNanosPerDay;
    }
    // Less than a day is still owed, so one more day is borrowed. A time of minus one day and 1 ns
    // on 2010-01-02 ends as 2009-12-31, 1 ns before midnight.
    if (t < 0) {
      const DayCount one = 1;
      SubtractDaysFromDate(&value->date, one);
      t += kNanosPerDay;
    }
  }
  value->time_of_day = t;
}

DateTime* DateTimeFromDateAndTime(DateTime* result, const Date& date, TimeDuration time_of_day) {
  result->date = date;
  result->time_of_day = time_of_day;
  NormalizeDateTime(result);
  return result;
}

DateTime* AddDurationToDateTime(DateTime* result, const DateTime& value, TimeDuration duration) {
  // Working on a copy lets result and value be the same record.
  DateTime v = value;
  v.time_of_day = WrappingAdd(v.time_of_day, duration);
  NormalizeDateTime(&v);
  *result = v;
  return result;
}

DateTime* SubtractDurationFromDateTime(DateTime* result, const DateTime& value, TimeDuration duration) {
  DateTime v = value;
  v.time_of_day = static_cast<int64_t>(static_cast<uint64_t>(v.time_of_day) - static_cast<uint64_t>(duration));
  NormalizeDateTime(&v);
  *result = v;
  return result;
}

DateTime* AddDaysToDateTime(DateTime* result, const DateTime& value, const DayCount& days) {
  DateTime v = value;
  AddDaysToDate(&v.date, days);
  *result = v;
  return result;
}

DateTime* SubtractDaysFromDateTime(DateTime* result, const DateTime& value, const DayCount& days) {
  DateTime v = value;
  SubtractDaysFromDate(&v.date, days);
  *result = v;
  return result;
}

// Negative seconds are not converted: the result is then 1900-01-01 at midnight.
DateTime* DateTimeFromUnixSeconds(DateTime* result, int64_t seconds) {
  DateTime v{};
  StoreDateFields(&v.date, 1900, 1, 1);
  v.time_of_day = 0;
  if (seconds >= 0) {
    StoreDateFields(&v.date, 1970, 1, 1);
    const DayCount days = SaturateToInt32(seconds / 86400);
    AddDaysToDate(&v.date, days);
    v.time_of_day = (seconds % 86400) * kNanosPerSecond;
    NormalizeDateTime(&v);
  }
  *result = v;
  return result;
}

DateTime* DateTimeFromUnixMicroseconds(DateTime* result, int64_t microseconds) {
  const int64_t v = static_cast<int64_t>(static_cast<uint64_t>(microseconds) * 1000u);
  // Division truncates toward zero, so for -1 microsecond n is 0 and the remaining -1000 ns borrow
  // a day, giving the end of 1969-12-31.
  const int64_t n = v / kNanosPerSecond;
  DateTime t{};
  DateTimeFromUnixSeconds(&t, n);
  t.time_of_day = WrappingAdd(t.time_of_day, v - n * kNanosPerSecond);
  NormalizeDateTime(&t);
  *result = t;
  return result;
}

int64_t UnixSecondsFromDateTime(const DateTime& value) {
  Date epoch{};
  StoreDateFields(&epoch, 1970, 1, 1);
  DayCount days = 0;
  DaysBetweenDates(&days, value.date, epoch);
  if (days < 0) return -1;
  const int64_t s = value.time_of_day / kNanosPerSecond;
  const int64_t total = static_cast<int64_t>(days) * 86400 + s;
  // A time of day of 24 hours or more does not split back into the same days and seconds, so it
  // gives -1, as do dates before 1970.
  if (total / 86400 != days || total - (total / 86400) * 86400 != s) return -1;
  return total;
}

DateTime* DateTimeFromBrokenDown(DateTime* result, const BrokenDownTime& time) {
  // Month -1 becomes 0 and month 12 becomes 13. Neither is refused here; DayOfYear answers -1 for
  // both, whatever the day, which later means 30 December of the previous year.
  const uint32_t year = (static_cast<uint32_t>(time.years_since_1900) + 1900u) & 0xFFFFu;
  const uint32_t month = (static_cast<uint32_t>(time.month) + 1u) & 0xFFFFu;
  const uint32_t day = static_cast<uint32_t>(time.day_of_month) & 0xFFFFu;
  result->date = Date{year, month, day};
  result->time_of_day = TimeOfDayToNanoseconds(time.hours, time.minutes, time.seconds, 0);
  NormalizeDateTime(result);
  return result;
}

int64_t* SystemTimeMicroseconds(int64_t* microseconds) {
  const SystemTimeFields f = QuerySystemTime();
  BrokenDownTime t{};
  t.seconds = f.second;
  t.minutes = f.minute;
  t.hours = f.hour;
  t.day_of_month = f.day;
  t.month = static_cast<int32_t>(f.month) - 1;
  t.years_since_1900 = static_cast<int32_t>(f.year) - 1900;
  // The full seconds count, so the reading stays right after 2038-01-19 03:14:07.
  const int64_t s = DateTimeToUnixSeconds64(&t);
  *microseconds = s * 1000000 + static_cast<int64_t>(f.milliseconds) * 1000;
  return microseconds;
}

DateTime* ToLocalDateTime(DateTime* result, const DateTimeWithOffset& value) {
  DateTime v = value.utc;
  // Without an offset the stored date-time is returned as it is, not normalised.
  if (value.has_offset != 0) {
    v.time_of_day = WrappingAdd(v.time_of_day, value.offset);
    NormalizeDateTime(&v);
  }
  *result = v;
  return result;
}

DateTime* PeriodLast(DateTime* result, const TimePeriod& period) {
  DateTime v = period.end;
  // The end lies outside the period, so its last instant is 1 ns earlier.
  v.time_of_day = WrappingAdd(v.time_of_day, -1);
  NormalizeDateTime(&v);
  *result = v;
  return result;
}

int64_t DateTimeToUnixSeconds64(const BrokenDownTime* time) {
  DateTime v{};
  DateTimeFromBrokenDown(&v, *time);
  Date epoch{};
  StoreDateFields(&epoch, 1970, 1, 1);
  DayCount days = 0;
  DaysBetweenDates(&days, v.date, epoch);
  // Seconds straight from days and the (normalised, non-negative) time of day: the
  // nanosecond total of distant dates would not fit 64 bits. Division truncates toward zero.
  int64_t seconds = static_cast<int64_t>(days) * 86400 + v.time_of_day / kNanosPerSecond;
  if (seconds < 0 && v.time_of_day % kNanosPerSecond != 0) seconds += 1;
  return seconds;
}

int32_t DateTimeToUnixSeconds(const BrokenDownTime* time) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(DateTimeToUnixSeconds64(time))));
}

BrokenDownTime* SecondsToCalendarTime(const int64_t* time, BrokenDownTime* out) {
  const int64_t value = *time;
  // Only this range check sets errno here; the null output test further down returns null without
  // touching it.
  if (value < -43200 || value > 32535291599) {
    errno = EINVAL;
    return nullptr;
  }
  const time_t t = static_cast<time_t>(value);
  std::tm tm{};
  if (gmtime_r(&t, &tm) == nullptr) return nullptr;
  if (out == nullptr) return nullptr;
  *out = BrokenDownTime{tm.tm_sec, tm.tm_min, tm.tm_hour, tm.tm_mday, tm.tm_mon,
                        tm.tm_year, tm.tm_wday, tm.tm_yday, tm.tm_isdst};
  return out;
}

SystemTimeFields HostSystemTime() {
  const auto now = std::chrono::system_clock::now();
  const int64_t ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  // Rounds down for times before 1970, so the milliseconds stay within 0 to 999: -1 ms gives
  // second -1 and 999 ms.
  const int64_t secs = ms >= 0 ? ms / 1000 : (ms - 999) / 1000;
  const time_t t = static_cast<time_t>(secs);
  std::tm tm{};
  gmtime_r(&t, &tm);
  SystemTimeFields f{};
  f.year = static_cast<uint16_t>(tm.tm_year + 1900);
  f.month = static_cast<uint16_t>(tm.tm_mon + 1);
  f.day_of_week = static_cast<uint16_t>(tm.tm_wday);
  f.day = static_cast<uint16_t>(tm.tm_mday);
  f.hour = static_cast<uint16_t>(tm.tm_hour);
  f.minute = static_cast<uint16_t>(tm.tm_min);
  f.second = static_cast<uint16_t>(tm.tm_sec);
  f.milliseconds = static_cast<uint16_t>(ms - secs * 1000);
  return f;
}

}  // namespace title::startup_checks
