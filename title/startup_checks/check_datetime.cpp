// The date and time start-up check.
#include <cstring>

#include <initializer_list>

#include "title/startup_checks/check_observer.h"
#include "title/startup_checks/checks.h"
#include "title/startup_checks/startup_checks_constants.h"
#include "title/startup_checks/datetime.h"

namespace title::startup_checks {

using namespace date_time_check;
namespace {

constexpr const char* kCheck = "SelfTestDateTime";


// The lengths, without the terminator, that the constructor passes as plain numbers with these
// texts. A text changed to another length stops the build here; change the numbers at its uses as
// well.
static_assert(sizeof(kText1) - 1 == 10 && sizeof(kText2) - 1 == 8 && sizeof(kText3) - 1 == 9 &&
              sizeof(kText4) - 1 == 18 && sizeof(kText5) - 1 == 16 && sizeof(kText6) - 1 == 18 &&
              sizeof(kText7) - 1 == 9 && sizeof(kText8) - 1 == 11);

// Durations count nanoseconds, so 5 s is 5000000000.
constexpr TimeDuration k5s = 5000000000;
constexpr TimeDuration k10s = 10000000000;
constexpr TimeDuration k5min = 300000000000;
constexpr TimeDuration k1h = 3600000000000;
constexpr TimeDuration k1h2m = 3720000000000;
constexpr TimeDuration k1h2m3s = 3723000000000;
constexpr TimeDuration k1h25m10s1ns = 5110000000001;
constexpr TimeDuration k1h25m10sFrac = 5110123456789;
constexpr TimeDuration k2h = 7200000000000;
constexpr TimeDuration k4h = 14400000000000;
constexpr TimeDuration k10h = 36000000000000;
// 36001.12 s: the fraction is 12 hundredths of a second, not 12 nanoseconds.
constexpr TimeDuration k10h1s12 = 36001120000000;
constexpr TimeDuration k10h1sFrac = 36001123456789;
constexpr TimeDuration k12h = 43200000000000;
// 445556 s, which is 123 h 45 min 56 s; the name gives only the hours.
constexpr TimeDuration k123h = 445556000000000;
constexpr TimeDuration kMinus7h = -25200000000000;

// Compares the whole produced string with exactly length characters of text, so extra or missing
// characters give a non-zero result. The text must hold at least that many characters, as a
// terminator does not end the comparison.
int32_t Compare3(const TitleString& produced, const char* text, size_t length) {
  return produced.compare(0, produced.size(), text, length);
}

TitleString StreamText(const TitleOStringStream& s) { return s.str(); }

Date MakeDate(uint16_t y, uint16_t m, uint16_t d) {
  Date date{};
  StoreDateFields(&date, y, m, d);
  return date;
}

// Reads input as a date-time with offset and writes it back in two ways, by string and by stream;
// both must equal expected. The stream result is observed under step + 1000, so step 30 also uses
// 1030.
void ReadWriteOffsetText(int32_t step, const char* input, const char* expected, bool move_z,
                         const DateTime& z) {
  DateTimeWithOffset value{{{1900, 1, 1}, 0}, 0, 0};
  {
    TitleIStringStream in{TitleString(input)};
    ReadDateTimeWithOffset(&value, in, ParseEither);
  }
  if (move_z) {
    DateTime moved{};
    AddDurationToDateTime(&moved, z, kMinus7h);
  }
  DateTime local{};
  ToLocalDateTime(&local, value);
  ZQR_CHECK_OBSERVE(kCheck, step, DateTimeWithOffsetToString(value) == expected);
  TitleOStringStream out;
  DateTimeWithOffsetToText(value, out, Extended);
  ZQR_CHECK_OBSERVE(kCheck, step + 1000, StreamText(out) == expected);
}

}  // namespace

// The whole check runs in the constructor, so creating an object performs it. The numbers given to
// the observe macro identify the single comparisons; they rise with gaps, so a new one needs a
// number not yet taken.
SelfTestDateTime::SelfTestDateTime() {
  // 1. Day arithmetic.
  {
    Date d = MakeDate(2009, 1, 1);
    const DayCount one = 1;
    SubtractDaysFromDate(&d, one);
  }
  ZQR_CHECK_OBSERVE(kCheck, 2, Compare3(DateToString(MakeDate(2002, 1, 31)), kText1, 10) == 0);
  {
    Date d{};
    DateFromString(&d, TitleString(kText1, 10));
  }
  {
    TitleOStringStream out;
    DateToText(MakeDate(2002, 1, 31), out, Extended);
    // The same date and text as step 2, so the stream writer has to agree with DateToString.
    ZQR_CHECK_OBSERVE(kCheck, 4, Compare3(StreamText(out), kText1, 10) == 0);
  }
  {
    Date d = MakeDate(1900, 1, 1);
    TitleIStringStream in{TitleString(kText1, 10)};
    ReadDate(&d, in, ParseEither);
  }
  {
    const DayCount one = 1, two = 2;
    Date a = MakeDate(2002, 1, 10);
    SubtractDaysFromDate(&a, one);
    Date b = MakeDate(2002, 1, 1);
    AddDaysToDate(&b, two);
    Date c = MakeDate(2002, 1, 1);
    AddDaysToDate(&c, one);
    Date e = MakeDate(2002, 1, 10);
    AddDaysToDate(&e, one);
  }

  // Durations written and read.
  ZQR_CHECK_OBSERVE(kCheck, 7, Compare3(DurationToString(k1h), kText2, 8) == 0);
  // A duration longer than a day: the expected text has nine characters, against eight for one
  // hour.
  ZQR_CHECK_OBSERVE(kCheck, 8, Compare3(DurationToString(k123h), kText3, 9) == 0);
  ZQR_CHECK_OBSERVE(kCheck, 9, Compare3(DurationToString(k10h1sFrac), kText4, 18) == 0);
  TimeDuration duration = 0;
  DurationFromBasicString(&duration, TitleString(kText5, 16));
  DurationFromString(&duration, TitleString(kText4, 18));
  // A two-digit fraction, yet the expected text is as long as the one for nine digits in step 9.
  ZQR_CHECK_OBSERVE(kCheck, 12, Compare3(DurationToString(k10h1s12), kText6, 18) == 0);
  DurationFromBasicString(&duration, TitleString(kText7, 9));
  DurationFromString(&duration, TitleString(kText8, 11));

  // Date-times.
  DateTime x{};
  // 2002-01-31 10:00:01.123456789, the value that steps 19 to 21 write in three ways.
  DateTimeFromDateAndTime(&x, MakeDate(2002, 1, 31), k10h1sFrac);
  // Takes results that are not compared; x, y, w and z hold the values later steps read.
  DateTime scratch{};
  DateTimeFromString(&scratch, TitleString(kText9));
  DateTimeFromBasicString(&scratch, TitleString(kText10));
  DateTimeFromDateAndTime(&scratch, MakeDate(2002, 1, 10), k1h);
  ZQR_CHECK_OBSERVE(kCheck, 19, DateTimeToBasicString(x).compare(kText10) == 0);
  ZQR_CHECK_OBSERVE(kCheck, 20, DateTimeToString(x).compare(kText9) == 0);
  {
    TitleOStringStream out;
    // The stream comes first here, unlike in DateToText and DateTimeWithOffsetToText.
    DateTimeToText(out, x);
    ZQR_CHECK_OBSERVE(kCheck, 21, StreamText(out) == kText9);
  }
  {
    DateTime read{{1900, 1, 1}, 0};
    TitleIStringStream in{TitleString(kText9)};
    ReadDateTime(&read, in, ParseEither);
  }
  const DayCount one_day = 1;
  DateTime y{};
  DateTimeFromDateAndTime(&y, MakeDate(2002, 1, 1), k5min);
  {
    DateTime r{};
    // The function returns a pointer to its result, hence the dereference. From 2002-01-01 00:05 a
    // day forward is 2002-01-02 00:05.
    ZQR_CHECK_OBSERVE(kCheck, 23, DateTimeToString(*AddDaysToDateTime(&r, y, one_day)) == kText11);
    // A day back crosses the year's end, to 2001-12-31 00:05.
    ZQR_CHECK_OBSERVE(kCheck, 24, DateTimeToString(*SubtractDaysFromDateTime(&r, y, one_day)) == kText12);
  }
  DateTimeFromDateAndTime(&y, MakeDate(2002, 1, 1), k5min);
  {
    DateTime r{};
    // 00:05 plus 1 h 2 min is 01:07 on the same day.
    ZQR_CHECK_OBSERVE(kCheck, 25, DateTimeToString(*AddDurationToDateTime(&r, y, k1h2m)) == kText13);
    // 00:05 minus 1 h 2 min borrows from the date: 2001-12-31 23:03.
    ZQR_CHECK_OBSERVE(kCheck, 26, DateTimeToString(*SubtractDurationFromDateTime(&r, y, k1h2m)) == kText14);
  }
  DateTimeFromDateAndTime(&scratch, MakeDate(2002, 1, 1), k5min);
  DateTimeFromDateAndTime(&scratch, MakeDate(2002, 1, 1), k5s);
  DateTimeFromDateAndTime(&scratch, MakeDate(2005, 1, 1), k1h2m3s);

  // Seconds since 1970.
  DateTime w{};
  // 13347 days and 26893 s after the start of 1970: 2006-07-18 07:28:13.
  DateTimeFromUnixSeconds(&w, 1153207693);
  ZQR_CHECK_OBSERVE(kCheck, 28, DateTimeToString(w) == kText15);
  UnixSecondsFromDateTime(w);
  {
    int64_t now = 0;
    // The clock gives another value on each run, so there is no fixed text to compare the result
    // with.
    SystemTimeMicroseconds(&now);
    DateTimeFromUnixMicroseconds(&scratch, now);
  }
  DateTime z{};
  // 2010-10-27 05:01:11; step 31 moves it back seven hours, to 22:01:11 on the day before.
  DateTimeFromUnixSeconds(&z, 1288155671);
  {
    const DateTimeWithOffset plain{z, 0, 0};
    ToLocalDateTime(&scratch, plain);
  }

  // Date-times with a zone offset.
  ReadWriteOffsetText(30, kText16, kText16, false, z);
  ReadWriteOffsetText(31, kText17, kText17, true, z);
  // The one case where the text written back is not the text read.
  ReadWriteOffsetText(32, kText18, kText19, false, z);

  // Periods.
  {
    TimePeriod p{};
    DateTimeFromDateAndTime(&p.begin, MakeDate(2002, 1, 1), k10s);
    DateTimeFromDateAndTime(&p.end, MakeDate(2002, 1, 1), k10h);
    ZQR_CHECK_OBSERVE(kCheck, 33, DateTimeToString(p.begin) == kText20);
    // Step 33 has three results; adding 1000 and 2000 keeps their numbers apart.
    ZQR_CHECK_OBSERVE(kCheck, 1033, DateTimeToString(p.end) == kText21);
    DateTime last{};
    ZQR_CHECK_OBSERVE(kCheck, 2033, DateTimeToString(*PeriodLast(&last, p)) == kText22);
  }
  for (TimeDuration t : {k10s, k10h, k2h, k12h, k1h, k4h, k2h}) {
    DateTimeFromDateAndTime(&scratch, MakeDate(2002, 1, 1), t);
  }
  {
    TimePeriod q{};
    // From 2002-01-01 01:25:10.000000001 to 2002-01-31 01:25:10.123456789, so both ends carry a
    // fraction, the first a single nanosecond.
    DateTimeFromDateAndTime(&q.begin, MakeDate(2002, 1, 1), k1h25m10s1ns);
    DateTimeFromDateAndTime(&q.end, MakeDate(2002, 1, 31), k1h25m10sFrac);
    ZQR_CHECK_OBSERVE(kCheck, 35, PeriodToString(q) == kText23);
  }
}

}  // namespace title::startup_checks
