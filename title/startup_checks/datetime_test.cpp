/*
 * Tests the date and time library from day numbers up to the text readers and writers, mostly with
 * tables that set inputs beside expected results. Small helpers build and compare the records. The
 * reader tests start from a preset value, so a failed read can be seen to leave it alone. Two
 * tests go wide: one walks the day numbers up to the end of year 65535, the other writes 2000
 * generated values and reads them back.
 */
#include "testing/startup_checks/system_time.h"
#include "title/startup_checks/datetime.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <ctime>
#include <string>

namespace title::startup_checks {
namespace {

// Nothing is checked here, so tests can also build impossible dates such as 2009-02-30.
Date D(uint32_t y, uint32_t m, uint32_t d) { return Date{y, m, d}; }

bool SameDate(const Date& a, const Date& b) { return a.year == b.year && a.month == b.month && a.day == b.day; }

// Used for failure messages in place of DateToString, so an error in the writer under test cannot
// confuse the report of another test.
std::string Text(const Date& d) {
  return std::to_string(d.year) + "-" + std::to_string(d.month) + "-" + std::to_string(d.day);
}

TEST(CalendarDates, LeapYearsAndDaysOfTheYear) {
  // 1900 and 2100 divide by 100 but not by 400, so they are common years; 2000 divides by 400 and
  // is a leap year.
  for (int32_t y : {1900, 2100, 2009}) EXPECT_FALSE(IsLeapYear(y)) << y;
  for (int32_t y : {2000, 2004, 2008}) EXPECT_TRUE(IsLeapYear(y)) << y;
  // 59 days come before March in a common year and 60 in a leap year, hence 60 and 61 for the
  // first of March.
  EXPECT_EQ(DayOfYear(2009, 3, 1), 60);
  EXPECT_EQ(DayOfYear(2008, 3, 1), 61);
  EXPECT_EQ(DayOfYear(2009, 12, 31), 365);
  EXPECT_EQ(DayOfYear(2008, 12, 31), 366);
  EXPECT_EQ(DayOfYear(2008, 0, 1), -1);
  EXPECT_EQ(DayOfYear(2008, 13, 1), -1);
}

TEST(CalendarDates, DayNumbersAtCycleEnds) {
  // 1461 and 146097 are the last days of the first four-year and 400-year cycles, which
  // DateFromDayNumber handles in branches of their own. The numbers after them check that the next
  // cycle starts on 1 January.
  const struct {
    int32_t n;
    Date date;
  } cases[] = {{1, D(1, 1, 1)},       {1461, D(4, 12, 31)},    {1462, D(5, 1, 1)},
               {146097, D(400, 12, 31)}, {146098, D(401, 1, 1)}, {719163, D(1970, 1, 1)}};
  for (const auto& c : cases) {
    Date d{};
    DateFromDayNumber(&d, c.n);
    EXPECT_TRUE(SameDate(d, c.date)) << c.n << " gave " << Text(d);
    EXPECT_EQ(DayNumberOf(c.date), c.n);
  }
}

// Every day from 0001-01-01 to 65535-12-31 converts to its day number and back; the day
// numbers agree with the C library's timegm on the first of every month, and consecutive
// day numbers walk the calendar one day at a time.
TEST(CalendarDates, ExhaustiveDayNumberRoundTrip) {
  const int32_t last = DayNumberOf(D(65535, 12, 31));
  Date expected = D(1, 1, 1);
  // Month lengths are written out here instead of being taken from the library's table, so a wrong
  // table entry shows up. Only the leap-year rule is shared, and timegm checks that independently.
  const auto month_length = [](uint32_t y, uint32_t m) -> uint32_t {
    static const uint32_t lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeapYear(static_cast<int32_t>(y)) ? 29u : lengths[m - 1];
  };
  int32_t mismatches = 0;
  // The variable expected is stepped by hand at the end of each pass and must stay in line with n,
  // so a new check has to come before that step.
  for (int32_t n = 1; n <= last; ++n) {
    Date d{};
    DateFromDayNumber(&d, n);
    if (!SameDate(d, expected) || DayNumberOf(d) != n) {
      // Only the first few mismatches are printed, because a broken conversion could fail on
      // millions of days. The count goes on and decides the result after the loop.
      if (++mismatches < 5) ADD_FAILURE() << n << " gave " << Text(d) << ", expected " << Text(expected);
    }
    if (expected.day == 1) {
      std::tm tm{};
      tm.tm_year = static_cast<int>(expected.year) - 1900;
      tm.tm_mon = static_cast<int>(expected.month) - 1;
      tm.tm_mday = 1;
      const int64_t seconds = static_cast<int64_t>(timegm(&tm));
      // 719163 is the day number of 1970-01-01. The time is midnight, so the division is exact for
      // years before 1970 too: n = 1 comes from -719162 + 719163.
      if (seconds / 86400 + 719163 != n && ++mismatches < 5) ADD_FAILURE() << "timegm differs at " << n;
    }
    // Moves expected on by one day, carrying into the month and then the year.
    if (++expected.day > month_length(expected.year, expected.month)) {
      expected.day = 1;
      if (++expected.month > 12) {
        expected.month = 1;
        ++expected.year;
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(CalendarDates, DayArithmetic) {
  const DayCount one = 1, minus_one = -1, zero = 0;
  Date d = D(2008, 2, 28);
  EXPECT_TRUE(SameDate(*AddDaysToDate(&d, one), D(2008, 2, 29)));
  d = D(2009, 2, 28);
  EXPECT_TRUE(SameDate(*AddDaysToDate(&d, one), D(2009, 3, 1)));
  d = D(2009, 12, 31);
  EXPECT_TRUE(SameDate(*AddDaysToDate(&d, one), D(2010, 1, 1)));
  d = D(2010, 1, 1);
  EXPECT_TRUE(SameDate(*SubtractDaysFromDate(&d, one), D(2009, 12, 31)));
  d = D(2010, 1, 1);
  EXPECT_TRUE(SameDate(*AddDaysToDate(&d, minus_one), D(2009, 12, 31)));
  d = D(2009, 2, 30);
  // Adding zero days still goes through the day number: 30 February 2009 is day 61 of the year,
  // which is 2 March.
  EXPECT_TRUE(SameDate(*AddDaysToDate(&d, zero), D(2009, 3, 2)));
  DayCount count = 0;
  // The result is the first date minus the second, so swapping them only changes the sign.
  EXPECT_EQ(*DaysBetweenDates(&count, D(2010, 10, 27), D(1970, 1, 1)), 14909);
  EXPECT_EQ(*DaysBetweenDates(&count, D(1970, 1, 1), D(2010, 10, 27)), -14909);
  // Sums beyond the 32-bit day range stay defined.
  const DayCount huge = 2147483647;
  // No result is compared; the calls only have to finish without overflowing. 2000-01-01 is day
  // number 730120, so the first sum passes the 32-bit limit and is clamped to 2147483647.
  d = D(2000, 1, 1);
  AddDaysToDate(&d, huge);
  d = D(2000, 1, 1);
  SubtractDaysFromDate(&d, huge);
}

DateTime DT(uint32_t y, uint32_t m, uint32_t d, int64_t tod) { return DateTime{D(y, m, d), tod}; }

// Compares field by field, so a time of day that was not carried into the date counts as different
// even when it means the same instant.
bool Same(const DateTime& a, const DateTime& b) { return SameDate(a.date, b.date) && a.time_of_day == b.time_of_day; }

constexpr int64_t kHour = 3600 * kNanosPerSecond;

TEST(DateTimes, DurationsAndNormalisation) {
  EXPECT_EQ(TimeOfDayToNanoseconds(1, 2, 3, 4), 3723000000004);
  // One negative field turns the whole duration negative: minus 1 h 30 min is -5400 s. The next
  // case gives minus 1 s and 500 ns in the same way.
  EXPECT_EQ(TimeOfDayToNanoseconds(-1, 30, 0, 0), -5400000000000);
  EXPECT_EQ(TimeOfDayToNanoseconds(0, 0, -1, 500), -1000000500);
  TimeOfDayToNanoseconds(2147483647, 2147483647, 2147483647, 9223372036854775807);  // wraps, defined

  DateTime r{};
  EXPECT_TRUE(Same(*DateTimeFromDateAndTime(&r, D(2009, 12, 31), 25 * kHour), DT(2010, 1, 1, kHour)));
  // One nanosecond before midnight on New Year's Day has to borrow a day across both the month and
  // the year.
  EXPECT_TRUE(Same(*SubtractDurationFromDateTime(&r, DT(2010, 1, 1, 0), 1), DT(2009, 12, 31, kNanosPerDay - 1)));
  // Minus exactly one day takes off one day and leaves midnight. One nanosecond more, in the next
  // case, must take a second day.
  EXPECT_TRUE(Same(*DateTimeFromDateAndTime(&r, D(2010, 1, 2), -kNanosPerDay), DT(2010, 1, 1, 0)));
  EXPECT_TRUE(Same(*DateTimeFromDateAndTime(&r, D(2010, 1, 2), -kNanosPerDay - 1),
                   DT(2009, 12, 31, kNanosPerDay - 1)));
  const DayCount one = 1;
  EXPECT_TRUE(Same(*AddDaysToDateTime(&r, DT(2008, 2, 28, 12 * kHour), one), DT(2008, 2, 29, 12 * kHour)));
  TimePeriod p{DT(2002, 1, 1, 0), DT(2002, 1, 2, 0)};
  EXPECT_TRUE(Same(*PeriodLast(&r, p), DT(2002, 1, 1, kNanosPerDay - 1)));
  // 23:30 UTC plus one hour crosses midnight, so the local date is the following day.
  DateTimeWithOffset v{DT(2010, 10, 27, 23 * kHour + 30 * 60 * kNanosPerSecond), 1, kHour};
  EXPECT_TRUE(Same(*ToLocalDateTime(&r, v), DT(2010, 10, 28, 30 * 60 * kNanosPerSecond)));
  // The offset value stays in the record; clearing the flag alone must make it ignored.
  v.has_offset = 0;
  EXPECT_TRUE(Same(*ToLocalDateTime(&r, v), v.utc));
  // Times of day far beyond 2^31 seconds still normalise whole days away.
  DateTimeFromDateAndTime(&r, D(2000, 1, 1), 100000LL * kNanosPerDay + 5);
  // 100000 days are 8640000000 seconds, more than 32 bits hold, while the nanosecond total still
  // fits in 64 bits. Only the extra 5 ns may remain.
  EXPECT_EQ(r.time_of_day, 5);
}

TEST(DateTimes, UnixSecondsBothWays) {
  DateTime r{};
  EXPECT_TRUE(Same(*DateTimeFromUnixSeconds(&r, 0), DT(1970, 1, 1, 0)));
  // 1288155671 is 14909 × 86400 + 18071, and 18071 s is 5 h and 71 s.
  EXPECT_TRUE(Same(*DateTimeFromUnixSeconds(&r, 1288155671), DT(2010, 10, 27, (5 * 3600 + 71) * kNanosPerSecond)));
  EXPECT_TRUE(Same(*DateTimeFromUnixSeconds(&r, -1), DT(1900, 1, 1, 0)));
  EXPECT_EQ(UnixSecondsFromDateTime(DT(2010, 10, 27, (5 * 3600 + 71) * kNanosPerSecond)), 1288155671);
  // This is the answer for dates before 1970, not a count of seconds, although the two happen to
  // agree for the last second of 1969.
  EXPECT_EQ(UnixSecondsFromDateTime(DT(1969, 12, 31, kNanosPerDay - kNanosPerSecond)), -1);
  EXPECT_TRUE(Same(*DateTimeFromUnixMicroseconds(&r, 1288155671LL * 1000000 + 1),
                   DT(2010, 10, 27, (5 * 3600 + 71) * kNanosPerSecond + 1000)));
  // Unlike -1 second, which gives the 1900 value, -1 microsecond truncates to second 0 and then
  // borrows a day.
  EXPECT_TRUE(Same(*DateTimeFromUnixMicroseconds(&r, -1), DT(1969, 12, 31, kNanosPerDay - 1000)));
}

// The day of the week, day of the year and daylight-saving flag stay 0, since the conversion to
// seconds does not read them.
BrokenDownTime Tm(int s, int mi, int h, int d, int mo, int y) { return BrokenDownTime{s, mi, h, d, mo, y, 0, 0, 0}; }

TEST(DateTimes, BrokenDownTimeToSeconds) {
  // Out-of-range fields carry over: hour 24 is the next midnight, hour -1 on 2 January is 23:00 on
  // the first, and second 60 completes the minute. The last row is 2147483648 seconds, whose low
  // 32 bits read as the lowest signed value.
  const struct {
    BrokenDownTime tm;
    int32_t seconds;
  } cases[] = {
      {Tm(0, 0, 0, 1, 0, 70), 0},
      {Tm(13, 28, 7, 18, 6, 106), 1153207693},
      {Tm(59, 59, 23, 31, 11, 69), -1},
      {Tm(0, 0, 24, 18, 6, 106), 1153267200},
      {Tm(0, 0, -1, 2, 0, 70), 82800},
      {Tm(60, 59, 0, 1, 0, 70), 3600},
      {Tm(0, 60, 0, 1, 0, 70), 3600},
      {Tm(0, 0, 0, 15, 12, 106), 1135900800},  // month 12: 2005-12-30
      {Tm(0, 0, 0, 3, -1, 106), 1135900800},   // month -1: 2005-12-30 too
      {Tm(8, 14, 3, 19, 0, 138), -2147483647 - 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DateTimeToUnixSeconds(&c.tm), c.seconds) << c.seconds;
  }
  DateTime r{};
  // Hour 24 on the last day of 2009 rolls the day, the month and the year over together.
  EXPECT_TRUE(Same(*DateTimeFromBrokenDown(&r, Tm(0, 0, 24, 31, 11, 109)), DT(2010, 1, 1, 0)));
  // The full count carries on past 2038.
  const BrokenDownTime later = Tm(8, 14, 3, 19, 0, 138);
  EXPECT_EQ(DateTimeToUnixSeconds64(&later), 2147483648LL);
}

TEST(DateTimes, SecondsToCalendarTime) {
  BrokenDownTime out{};
  const int64_t t = 1153207693;
  ASSERT_EQ(SecondsToCalendarTime(&t, &out), &out);
  EXPECT_EQ(out.seconds, 13);
  // Days of the week count from Sunday as 0, so 2 is a Tuesday. The day of the year counts from 0
  // as well: 18 July is the 199th day and reads 198.
  EXPECT_EQ(out.day_of_week, 2);
  EXPECT_EQ(out.day_of_year, 198);
  const int64_t zero = 0;
  SecondsToCalendarTime(&zero, &out);
  EXPECT_EQ(out.day_of_week, 4);
  // One second below the lowest accepted value, -43200.
  const int64_t early = -43201;
  // Cleared first, so that the 22 checked below must come from this call.
  errno = 0;
  EXPECT_EQ(SecondsToCalendarTime(&early, &out), nullptr);
  EXPECT_EQ(errno, 22);
  EXPECT_EQ(SecondsToCalendarTime(&t, nullptr), nullptr);
}

TEST(DateTimes, SystemClockIsInjectedAndRightAfter2038) {
  // The third field is the day of the week, so this is 4 March 2040, 12:34:56.789. The weekday is
  // left at 0 because the conversion does not use it.
  test::startup_checks::SetSystemTimeQuery([] { return SystemTimeFields{2040, 3, 0, 4, 12, 34, 56, 789}; });
  int64_t us = 0;
  SystemTimeMicroseconds(&us);
  test::startup_checks::SetSystemTimeQuery(nullptr);
  std::tm tm{};
  tm.tm_year = 140;
  tm.tm_mon = 2;
  tm.tm_mday = 4;
  tm.tm_hour = 12;
  tm.tm_min = 34;
  tm.tm_sec = 56;
  // timegm gives an independent count of the seconds, and the 789 ms are added as 789000
  // microseconds. The count is above 2147483647, so a result cut to 32 bits would fail here.
  EXPECT_EQ(us, static_cast<int64_t>(timegm(&tm)) * 1000000 + 789000);
}

// --- text -----------------------------------------------------------------------------

TEST(DateTimeText, WritersInBothStyles) {
  EXPECT_EQ(DateToString(D(2002, 10, 31)), "2002-10-31");
  EXPECT_EQ(DurationToString(5 * kNanosPerSecond), "00:00:05");
  EXPECT_EQ(DurationToString(5 * kNanosPerSecond + 1), "00:00:05.000000001");
  EXPECT_EQ(DurationToString(-kNanosPerSecond), "-00:00:01");
  // Hours are not wrapped at 24, and from 100 hours on they take a third digit.
  EXPECT_EQ(DurationToString(30 * kHour), "30:00:00");
  EXPECT_EQ(DurationToString(100 * kHour), "100:00:00");
  // The lowest 64-bit value has no positive counterpart in a signed type, so a writer that simply
  // negates it would fail here.
  EXPECT_EQ(DurationToString(-9223372036854775807LL - 1), "-2562047:47:16.854775808");
  EXPECT_EQ(DateTimeToString(DT(2002, 10, 31, 0)), "2002-10-31T00:00:00");
  EXPECT_EQ(DateTimeToString(DT(2002, 10, 31, 1)), "2002-10-31T00:00:00.000000001");
  EXPECT_EQ(DateTimeToBasicString(DT(2002, 10, 31, 12 * kHour)), "20021031T120000");
  EXPECT_EQ(PeriodToString(TimePeriod{DT(2002, 1, 1, 0), DT(2002, 1, 2, 0)}),
            "[2002-01-01T00:00:00/2002-01-02T00:00:00)");
  DateTimeWithOffset v{DT(2010, 10, 27, 23 * kHour + 30 * 60 * kNanosPerSecond), 1, kHour};
  // The writer prints local time, UTC plus the offset, so 23:30 at +01:00 appears as 00:30 on the
  // next day.
  EXPECT_EQ(DateTimeWithOffsetToString(v), "2010-10-28T00:30:00+01:00");
  v.offset = -(5 * kHour + 30 * 60 * kNanosPerSecond);
  EXPECT_EQ(DateTimeWithOffsetToString(v), "2010-10-27T18:00:00-05:30");
  TitleOStringStream basic;
  DateTimeWithOffsetToText(v, basic, Basic);
  EXPECT_EQ(basic.str(), "20101027T180000-0530");
  // The offset is still minus 5 h 30 min here; without the flag no suffix may be written and the
  // time must stay in UTC.
  v.has_offset = 0;
  EXPECT_EQ(DateTimeWithOffsetToString(v), DateTimeToString(v.utc));
}

TEST(DateTimeText, ReadersByMode) {
  // A refused text must leave the 1900-01-01 preset in place. In extended mode a one-digit month
  // or day is accepted, as in 2002-1-5.
  const struct {
    const char* text;
    int32_t mode;
    bool ok;
    Date date;
  } dates[] = {
      {"2002-10-31", ParseExtended, true, D(2002, 10, 31)}, {"2002-10-31", ParseEither, true, D(2002, 10, 31)},
      {"20021031", ParseBasic, true, D(2002, 10, 31)},      {"20021031", ParseEither, true, D(2002, 10, 31)},
      {"20021031", ParseExtended, false, D(1900, 1, 1)},    {"2002-10-31", ParseBasic, false, D(1900, 1, 1)},
      {"2002-1-5", ParseExtended, true, D(2002, 1, 5)},     {"", ParseEither, false, D(1900, 1, 1)},
  };
  for (const auto& c : dates) {
    SCOPED_TRACE(c.text);
    Date d = D(1900, 1, 1);
    TitleIStringStream in{TitleString(c.text)};
    ReadDate(&d, in, c.mode);
    EXPECT_EQ(!in.fail(), c.ok);
    EXPECT_TRUE(SameDate(d, c.date)) << Text(d);
  }
  {
    TitleIStringStream in{TitleString("2002-10-31")};
    Date d{};
    ReadDate(&d, in, ParseBasic);
    // The refused read left the stream failed, and get would return end of file until the state is
    // cleared.
    in.clear();
    EXPECT_EQ(in.get(), '-');  // the separator stays in the stream
  }
  // A point with no digits after it counts as no fraction. Minutes and seconds have no upper limit
  // of 59: 00:99:99 is 99 × 60 + 99 = 6039 s.
  const struct {
    const char* text;
    int32_t mode;
    int64_t nanos;
  } durations[] = {
      {"02:03:04.5", ParseExtended, 7384500000000},
      {"02:03:04.000000001", ParseExtended, 7384000000001},
      {"02:03:04.", ParseExtended, 7384000000000},
      {"-00:00:01", ParseExtended, -1000000000},
      {"00:99:99", ParseExtended, (99 * 60 + 99) * kNanosPerSecond},
  };
  for (const auto& c : durations) {
    SCOPED_TRACE(c.text);
    TimeDuration t = 0;
    TitleIStringStream in{TitleString(c.text)};
    ReadDuration(&t, in, c.mode);
    EXPECT_EQ(t, c.nanos);
    EXPECT_FALSE(in.fail());
  }
  // A requested count of 129 must be refused even though the text has only three digits: the
  // stream fails, -1 comes back and the count is set to 0.
  int32_t count = 129, value = 0;
  TitleIStringStream in{TitleString("123")};
  EXPECT_EQ(ReadDigits(in, &count, &value), -1);
  EXPECT_EQ(count, 0);
  EXPECT_TRUE(in.fail());
  TitleIStringStream in2{TitleString("123")};
  // With a count of 2, reading must stop after two digits and leave the third in the stream.
  count = 2;
  EXPECT_EQ(ReadDigits(in2, &count, &value), 1);
  EXPECT_EQ(value, 12);
  EXPECT_EQ(in2.get(), '3');
}

TEST(DateTimeText, DateTimesAndZoneSuffixes) {
  // The offset is taken off to get UTC: 12:00 at +09:00 is 03:00, and 00:30 at -01:00 is 01:30.
  // Month 13 and day 45 are stored as read, since a time of 0 carries no day and the date is never
  // rebuilt.
  const struct {
    const char* text;
    bool ok;
    DateTime utc;
    uint8_t has_offset;
    int64_t offset;
  } cases[] = {
      {"2002-10-31T12:00:00Z", true, DT(2002, 10, 31, 12 * kHour), 1, 0},
      {"2002-10-31T12:00:00+09:00", true, DT(2002, 10, 31, 3 * kHour), 1, 9 * kHour},
      {"2002-10-31T00:30:00-01:00", true, DT(2002, 10, 31, kHour + 30 * 60 * kNanosPerSecond), 1, -kHour},
      {"2002-10-31T12:00:00", true, DT(2002, 10, 31, 12 * kHour), 0, 0},
      {"2002-10-31 12:00:00+x", true, DT(2002, 10, 31, 12 * kHour), 0, 0},
      {"2002-10-31T-00:00:01", false, DT(1900, 1, 1, 0), 0, 0},
      {"2002-10-31", false, DT(1900, 1, 1, 0), 0, 0},
      {"2002-13-45T00:00:00", true, DT(2002, 13, 45, 0), 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    DateTimeWithOffset v{DT(1900, 1, 1, 0), 0, 0};
    TitleIStringStream in{TitleString(c.text)};
    ReadDateTimeWithOffset(&v, in, ParseEither);
    EXPECT_EQ(!in.fail(), c.ok);
    EXPECT_TRUE(SameDate(v.utc.date, c.utc.date)) << Text(v.utc.date);
    EXPECT_EQ(v.utc.time_of_day, c.utc.time_of_day);
    EXPECT_EQ(v.has_offset, c.has_offset);
    EXPECT_EQ(v.offset, c.offset);
  }
}

// The extended mode needs every "-" and ":" and the basic mode refuses them, also in the time
// of a date-time (read without a sign) and in its zone offset (whose unreadable rest is
// forgiven: the date-time stands, without an offset).
TEST(DateTimeText, ExtendedAndBasicReaders) {
  constexpr int64_t kMinute = 60 * kNanosPerSecond;
  // 12:34:56 is 45296 s; the tables below give their expected times relative to it.
  const int64_t t = 12 * kHour + 34 * kMinute + 56 * kNanosPerSecond;
  const DateTime kPreset = DT(1900, 1, 1, 0);
  const struct {
    const char* text;
    int32_t mode;
    bool ok;
    DateTime utc;
    uint8_t has_offset;
    int64_t offset;
  } date_times[] = {
      {"2002-10-31T12:34:56", ParseExtended, true, DT(2002, 10, 31, t), 0, 0},
      {"2002-10-31 12:34:56Z", ParseExtended, true, DT(2002, 10, 31, t), 1, 0},
      {"2002-10-31T12:34:56+09:30", ParseExtended, true, DT(2002, 10, 31, t - 9 * kHour - 30 * kMinute), 1,
       9 * kHour + 30 * kMinute},
      {"2002-10-31T12:34:56.25-01:00", ParseExtended, true, DT(2002, 10, 31, t + kHour + kNanosPerSecond / 4), 1,
       -kHour},
      {"2002-10-31T123456", ParseExtended, false, kPreset, 0, 0},
      {"2002-10-31T12:3456", ParseExtended, false, kPreset, 0, 0},
      {"2002-10-31T1234:56", ParseExtended, false, kPreset, 0, 0},
      {"20021031T12:34:56", ParseExtended, false, kPreset, 0, 0},
      {"2002-10-31T-12:34:56", ParseExtended, false, kPreset, 0, 0},
      {"2002-10-31T12:34:56+0930", ParseExtended, true, DT(2002, 10, 31, t), 0, 0},
      {"20021031T123456", ParseBasic, true, DT(2002, 10, 31, t), 0, 0},
      {"20021031 123456Z", ParseBasic, true, DT(2002, 10, 31, t), 1, 0},
      {"20021031T123456+0930", ParseBasic, true, DT(2002, 10, 31, t - 9 * kHour - 30 * kMinute), 1,
       9 * kHour + 30 * kMinute},
      {"20021031T123456.5-0100", ParseBasic, true, DT(2002, 10, 31, t + kHour + kNanosPerSecond / 2), 1, -kHour},
      {"20021031T12:34:56", ParseBasic, false, kPreset, 0, 0},
      {"20021031T1234:56", ParseBasic, false, kPreset, 0, 0},
      {"20021031T12:3456", ParseBasic, false, kPreset, 0, 0},
      {"2002-10-31T123456", ParseBasic, false, kPreset, 0, 0},
      {"20021031T-123456", ParseBasic, false, kPreset, 0, 0},
      {"20021031T123456+09:30", ParseBasic, true, DT(2002, 10, 31, t), 0, 0},
  };
  for (const auto& c : date_times) {
    SCOPED_TRACE(testing::Message() << c.text << " in mode " << c.mode);
    DateTimeWithOffset v{kPreset, 0, 0};
    TitleIStringStream in{TitleString(c.text)};
    ReadDateTimeWithOffset(&v, in, c.mode);
    EXPECT_EQ(!in.fail(), c.ok);
    EXPECT_TRUE(Same(v.utc, c.utc)) << Text(v.utc.date) << " " << v.utc.time_of_day;
    EXPECT_EQ(v.has_offset, c.has_offset);
    EXPECT_EQ(v.offset, c.offset);
    // The date-time reader alone takes the same texts and refuses the same.
    DateTime local = kPreset;
    TitleIStringStream again{TitleString(c.text)};
    // This reader yields no offset, so a zone suffix after the time must not make it fail.
    ReadDateTime(&local, again, c.mode);
    EXPECT_EQ(!again.fail(), c.ok);
  }
  // ParseNoSign is a bit added to the mode. With it, extended mode must refuse the leading minus
  // that it otherwise accepts.
  const struct {
    const char* text;
    int32_t mode;
    bool ok;
    int64_t nanos;  // the preset 1 on failure
  } durations[] = {
      {"123456", ParseBasic, true, t},
      {"-123456", ParseBasic, true, -t},
      {"123456.5", ParseBasic, true, t + kNanosPerSecond / 2},
      {"12:34:56", ParseBasic, false, 1},
      {"1234:56", ParseBasic, false, 1},
      {"123456", ParseExtended, false, 1},
      {"12:3456", ParseExtended, false, 1},
      {"-12:34:56", ParseExtended | ParseNoSign, false, 1},
  };
  for (const auto& c : durations) {
    SCOPED_TRACE(testing::Message() << c.text << " in mode " << c.mode);
    // The preset is 1 and not 0, so an untouched value can be told from a duration that was read
    // or reset to zero.
    TimeDuration d = 1;
    TitleIStringStream in{TitleString(c.text)};
    ReadDuration(&d, in, c.mode);
    EXPECT_EQ(!in.fail(), c.ok);
    EXPECT_EQ(d, c.nanos);
  }
}

TEST(DateTimeText, StringConversionsWithDefaults) {
  Date d{};
  // Text after a complete date is ignored, but a leading space is not skipped: the next case gives
  // the default of 1900-01-01.
  EXPECT_TRUE(SameDate(*DateFromString(&d, TitleString("2002-10-31xyz")), D(2002, 10, 31)));
  EXPECT_TRUE(SameDate(*DateFromString(&d, TitleString(" 2002-10-31")), D(1900, 1, 1)));
  TimeDuration t = 1;
  EXPECT_EQ(*DurationFromString(&t, TitleString("12:34:56")), 45296000000000);
  // The previous call left 45296 s in t, so the 0 shows that a refused text overwrites the old
  // value with the default.
  EXPECT_EQ(*DurationFromString(&t, TitleString("123456")), 0);
  EXPECT_EQ(*DurationFromString(&t, TitleString("01:00:00.25")), 3600250000000);
  EXPECT_EQ(*DurationFromBasicString(&t, TitleString("123456")), 45296000000000);
  EXPECT_EQ(*DurationFromBasicString(&t, TitleString("12:34:56")), 0);
  DateTime r{};
  // The general reader takes extended and basic forms, and a space in place of the T.
  for (const char* text : {"2002-10-31T12:00:00", "2002-10-31 12:00:00", "20021031T120000"}) {
    EXPECT_TRUE(Same(*DateTimeFromString(&r, TitleString(text)), DT(2002, 10, 31, 12 * kHour))) << text;
  }
  // A date without a time is refused as a whole: the result is the 1900 default, not the date at
  // midnight.
  EXPECT_TRUE(Same(*DateTimeFromString(&r, TitleString("2002-10-31")), DT(1900, 1, 1, 0)));
  EXPECT_TRUE(Same(*DateTimeFromBasicString(&r, TitleString("20021031T120000.5")),
                   DT(2002, 10, 31, 12 * kHour + kNanosPerSecond / 2)));
  EXPECT_TRUE(Same(*DateTimeFromBasicString(&r, TitleString("2002-10-31T12:00:00")), DT(1900, 1, 1, 0)));
}

// Extended and basic texts of date-times read back to the same value.
TEST(DateTimeText, WriteThenReadRoundTrips) {
  // A fixed seed makes the generator produce the same sequence on each run, so a failure can be
  // repeated.
  uint64_t seed = 12345;
  const auto next = [&seed] {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    // The low bits of such a generator repeat after short periods, which would show in the
    // remainders taken below, so they are dropped.
    return seed >> 17;
  };
  for (int i = 0; i < 2000; ++i) {
    // Years 1000 to 9999 have exactly four digits, and days up to 28 exist in each month, so the
    // values are real dates that must come back unchanged, down to the nanosecond.
    const DateTime v = DT(1000 + static_cast<uint32_t>(next() % 9000), 1 + static_cast<uint32_t>(next() % 12),
                          1 + static_cast<uint32_t>(next() % 28), static_cast<int64_t>(next() % kNanosPerDay));
    DateTime back{};
    DateTimeFromString(&back, DateTimeToString(v));
    EXPECT_TRUE(Same(back, v)) << DateTimeToString(v);
    DateTimeFromBasicString(&back, DateTimeToBasicString(v));
    EXPECT_TRUE(Same(back, v)) << DateTimeToBasicString(v);

    // Durations below 100 hours (two hour digits) and zone offsets read back too.
    const int64_t magnitude = static_cast<int64_t>(next() % (100 * kHour));
    const TimeDuration d = (next() % 2) ? -magnitude : magnitude;
    TimeDuration d_back = 0;
    EXPECT_EQ(*DurationFromString(&d_back, DurationToString(d)), d) << DurationToString(d);
    // Gives whole minutes from -720 to 719, so offsets run from -12:00 to +11:59, as the text form
    // holds only hours and minutes.
    const int64_t minutes = static_cast<int64_t>(next() % (24 * 60)) - 12 * 60;
    const DateTimeWithOffset z{v, 1, minutes * 60 * kNanosPerSecond};
    DateTimeWithOffset z_back{};
    TitleIStringStream in(DateTimeWithOffsetToString(z));
    ReadDateTimeWithOffset(&z_back, in, ParseEither);
    // The flag must come back as 1 even for an offset of zero, which differs from having no
    // offset.
    EXPECT_TRUE(Same(z_back.utc, z.utc) && z_back.has_offset == 1 && z_back.offset == z.offset)
        << DateTimeWithOffsetToString(z);
  }
}

}  // namespace
}  // namespace title::startup_checks
