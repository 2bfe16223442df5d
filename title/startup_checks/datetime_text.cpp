// Text writers, readers and string conversions of the date and time library.
#include <cstring>
#include <initializer_list>

#include "title/base/format.h"
#include "title/startup_checks/char_tables.h"
#include "title/startup_checks/startup_checks_constants.h"
#include "title/startup_checks/datetime.h"
#include "title/startup_checks/scan_engine.h"
#include "title/startup_checks/startup_checks_constants.h"

namespace title::startup_checks {
namespace {

using title::base::FormatStringBounded;


// Subtracting from zero in unsigned arithmetic also covers the most negative value: INT64_MIN
// gives 9223372036854775808, where negating it as signed would overflow.
uint64_t Magnitude(int64_t v) { return v < 0 ? uint64_t{0} - static_cast<uint64_t>(v) : static_cast<uint64_t>(v); }

// End of input alone is no failure, since peek sets only eofbit when it meets the end of the text
// behind a complete value.
bool Failed(const std::istream& stream) { return (stream.rdstate() & (std::ios::failbit | std::ios::badbit)) != 0; }

void SetFail(std::istream& stream) { stream.setstate(std::ios::failbit); }

// Forgives a failure: only the end-of-input flag survives.
void Forgive(std::istream& stream) {
  // clear replaces the whole state, so failbit and badbit both go and later reads can continue.
  stream.clear((stream.rdstate() & std::ios::eofbit) != 0 ? std::ios::eofbit : std::ios::goodbit);
}

}  // namespace

// --- writers ------------------------------------------------------------------------------

void DateToText(const Date& date, std::ostream& stream, int32_t style) {
  // Holds the ten characters of the longer form and a terminator. The writes below send a fixed 10
  // or 8 characters and do not look for the terminator.
  char buffer[11];
  const unsigned year = date.year & 0xFFFFu;
  const unsigned month = date.month & 0xFFFFu;
  const unsigned day = date.day & 0xFFFFu;
  if (style == Extended) {
    FormatStringBounded(buffer, sizeof(buffer), ZQR_CHECKS_EXTENDED_DATE_FORMAT, year, month, day);
    stream.write(buffer, 10);
  } else {
    FormatStringBounded(buffer, sizeof(buffer), ZQR_CHECKS_BASIC_DATE_FORMAT, year, month, day);
    stream.write(buffer, 8);
  }
}

void DurationToText(TimeDuration duration, std::ostream& stream, int32_t style) {
  // The sign goes out once, here, and everything below works on the magnitude, so no field carries
  // a sign of its own: -90 seconds gives '-', then 0, 1 and 30.
  if (duration < 0) stream.put('-');
  const uint64_t magnitude = Magnitude(duration);
  // Whole seconds in 64 bits: the hours of any duration fit a signed 32-bit number.
  const uint64_t s = magnitude / 1000000000u;
  // Hours are not wrapped at 24: 90000 seconds give 25 hours, 0 minutes and 0 seconds.
  const int hours = static_cast<int>(s / 3600);
  const int minutes = static_cast<int>((s / 60) % 60);
  const int seconds = static_cast<int>(s % 60);
  char buffer[256];
  if (style == Extended) {
    FormatStringBounded(buffer, sizeof(buffer), ZQR_CHECKS_EXTENDED_TIME_FORMAT, hours, minutes, seconds);
  } else {
    FormatStringBounded(buffer, sizeof(buffer), ZQR_CHECKS_BASIC_TIME_FORMAT, hours, minutes, seconds);
  }
  stream << buffer;
  // A duration of whole seconds gets no fraction at all. The remainder stays below 1000000000, so
  // it fits an int; 1.5 seconds leave 500000000.
  const uint64_t fraction = magnitude % 1000000000u;
  if (fraction != 0) {
    FormatStringBounded(buffer, sizeof(buffer), ZQR_CHECKS_FRACTION_FORMAT, 9, static_cast<int>(fraction));
    stream << buffer;
  }
}

// The date and time written are the ones ToLocalDateTime yields, and the offset follows only when
// has_offset is set.
void DateTimeWithOffsetToText(const DateTimeWithOffset& value, std::ostream& stream, int32_t style) {
  DateTime local{};
  ToLocalDateTime(&local, value);
  DateToText(local.date, stream, style);
  stream.put('T');
  DurationToText(local.time_of_day, stream, style);
  if (value.has_offset != 0) {
    const int sign = value.offset < 0 ? '-' : '+';
    // Only hours and minutes of the offset are written. An offset of -19800 seconds gives '-', 5
    // and 30.
    const uint64_t s = Magnitude(value.offset) / 1000000000u;
    const int hours = static_cast<int>(s / 3600);
    const int minutes = static_cast<int>((s / 60) % 60);
    const char* separator = style == Extended ? kExtendedOffsetSeparator : kBasicOffsetSeparator;
    char buffer[7];
    FormatStringBounded(buffer, sizeof(buffer), ZQR_CHECKS_OFFSET_FORMAT, sign, hours, separator, minutes);
    stream << buffer;
  }
}

// --- readers ------------------------------------------------------------------------------

void ExpectSeparator(std::istream& stream, char separator, int32_t mode) {
  // Takes the separator if it comes next. ParseBasic fails when it is there, ParseExtended fails
  // when it is missing, and other modes accept both.
  bool present = false;
  // Peeking at a stream that already has eofbit would set failbit too, which would turn a merely
  // absent separator into an error in the tolerant mode.
  if ((stream.rdstate() & std::ios::eofbit) == 0) {
    present = stream.peek() == std::char_traits<char>::to_int_type(separator);
  }
  if (present) {
    if (mode == ParseBasic) {
      SetFail(stream);
    } else {
      stream.get();
    }
  } else if (mode == ParseExtended) {
    SetFail(stream);
  }
}

// On entry *count is the largest number of digits to take, on return the number taken. Returns 1
// on success, 0 when no digit could be read and -1 for a limit over 128; *value is written only on
// success.
int32_t ReadDigits(std::istream& stream, int32_t* count, int32_t* value) {
  // A negative count becomes a huge unsigned number here, so the limit check below rejects it as
  // well.
  const uint32_t limit = static_cast<uint32_t>(*count);
  *count = 0;
  if (limit > 128) {
    SetFail(stream);
    return -1;
  }
  if (!stream.good()) {
    SetFail(stream);
    return 0;
  }
  char buffer[128];
  uint32_t k = 0;
  while (k < limit) {
    const int c = stream.peek();
    // The mask keeps the index within 0 to 255, even for the -1 that peek returns at the end of
    // input.
    if ((CharClassTable[static_cast<uint32_t>(c) & 0xFFu] & kClassDigit) == 0) break;
    stream.get();
    buffer[k++] = static_cast<char>(c & 0xFF);
    if (!stream.good()) break;
  }
  if (k == 0) {
    SetFail(stream);
    return 0;
  }
  // The buffer has no terminator, so its length is passed along. A separate copy is handed over so
  // that *count reports k whatever the scan does with it.
  int32_t length = static_cast<int32_t>(k);
  ScanFormatted(buffer, &length, kDecimalFormatText, value);
  *count = static_cast<int32_t>(k);
  return 1;
}

namespace {

// Number fields of at most `width` digits each, with `separator` between them as `mode` asks;
// a failure stays in the stream's state for the caller to see once all were read.
struct DigitField {
  int32_t width;
  int32_t* value;
};
void ReadSeparatedFields(std::istream& stream, char separator, int32_t mode, std::initializer_list<DigitField> fields) {
  bool first = true;
  for (const DigitField& field : fields) {
    // After a failure the loop still runs to its end, but ReadDigits takes nothing from a stream
    // that is not good, so the remaining values keep what the caller put there.
    if (!first) ExpectSeparator(stream, separator, mode);
    first = false;
    int32_t count = field.width;
    ReadDigits(stream, &count, field.value);
  }
}

}  // namespace

void ReadDate(Date* result, std::istream& stream, int32_t mode) {
  int32_t year = 0, month = 0, day = 0;
  // The widths are what split a text without separators: "20240102" gives 2024, 1 and 2. The
  // result is written only after all three fields succeeded.
  ReadSeparatedFields(stream, '-', mode, {{4, &year}, {2, &month}, {2, &day}});
  if (Failed(stream)) return;
  result->year = static_cast<uint32_t>(year) & 0xFFFFu;
  result->month = static_cast<uint32_t>(month) & 0xFFFFu;
  result->day = static_cast<uint32_t>(day) & 0xFFFFu;
}

void ReadDuration(TimeDuration* result, std::istream& stream, int32_t mode) {
  bool negative = false;
  if (stream.good()) {
    if (stream.peek() == '-') {
      if ((mode & ParseNoSign) != 0) {
        SetFail(stream);
        return;
      }
      stream.get();
      negative = true;
    }
  }
  // ExpectSeparator compares the mode for equality, so the sign flag has to be removed first.
  const int32_t separator_mode = mode & ~ParseNoSign;
  int32_t hours = 0, minutes = 0, seconds = 0;
  ReadSeparatedFields(stream, ':', separator_mode, {{2, &hours}, {2, &minutes}, {2, &seconds}});
  if (Failed(stream)) return;
  int64_t fraction_nanos = 0;
  // The fraction is optional, and good() keeps peek away from a stream that has already ended.
  if (stream.good() && stream.peek() == '.') {
    stream.get();
    int32_t fraction = 0;
    int32_t digits = 9;
    ReadDigits(stream, &digits, &fraction);
    if (Failed(stream)) {
      // A point with no digit behind it is not an error: "12:30:45." still reads as 12:30:45 with
      // a zero fraction, though the point has been consumed.
      Forgive(stream);
    } else {
      uint32_t f = static_cast<uint32_t>(fraction);
      // Scales the digits to nanoseconds by their count: "5" is one digit and becomes 500000000,
      // "25" becomes 250000000. Nine digits at most keep the product within 32 bits.
      for (int32_t d = digits; d < 9; ++d) f *= 10u;
      fraction_nanos = f;
    }
  }
  // The sign is applied to the finished sum, so it covers the fraction as well as the whole
  // seconds.
  const TimeDuration t = TimeOfDayToNanoseconds(hours, minutes, seconds, fraction_nanos);
  *result = negative ? static_cast<int64_t>(uint64_t{0} - static_cast<uint64_t>(t)) : t;
}

void ReadDateTime(DateTime* result, std::istream& stream, int32_t mode) {
  Date date{1900, 1, 1};
  ReadDate(&date, stream, mode);
  if (Failed(stream)) return;
  // At the end of the text peek matches neither character, so a date without a time fails.
  const int c = stream.peek();
  if (c == 'T' || c == ' ') {
    stream.get();
  } else {
    SetFail(stream);
    return;
  }
  TimeDuration time = 0;
  // A time of day has no sign, so the added flag makes a '-' after the 'T' or space a failure.
  ReadDuration(&time, stream, mode | ParseNoSign);
  if (Failed(stream)) return;
  DateTimeFromDateAndTime(result, date, time);
}

void ReadDateTimeWithOffset(DateTimeWithOffset* result, std::istream& stream, int32_t mode) {
  DateTime local{{1900, 1, 1}, 0};
  ReadDateTime(&local, stream, mode);
  if (Failed(stream)) return;
  // Without a readable offset the local time is stored unchanged and has_offset stays 0.
  DateTimeWithOffset out{local, 0, 0};
  if (stream.good()) {
    const int c = stream.peek();
    if (c == 'Z') {
      stream.get();
      // 'Z' counts as a given offset of zero, so the time needs no shift.
      out.has_offset = 1;
    } else if (c == '+' || c == '-') {
      stream.get();
      int32_t hours = 0, minutes = 0;
      ReadSeparatedFields(stream, ':', mode, {{2, &hours}, {2, &minutes}});
      if (!Failed(stream)) {
        TimeDuration offset = TimeOfDayToNanoseconds(hours, minutes, 0, 0);
        if (c == '-') offset = -offset;
        // UTC is local time minus the offset: 12:00 with +02:00 becomes 10:00.
        SubtractDurationFromDateTime(&out.utc, local, offset);
        out.has_offset = 1;
        out.offset = offset;
      } else {
        // A malformed offset does not spoil the date and time already read. The value is kept as
        // one without an offset, but the characters taken are not put back.
        Forgive(stream);
      }
    }
  }
  *result = out;
}

// --- string conversions -------------------------------------------------------------------

namespace {
// The callers store a default in *result first. The readers leave it untouched on failure, so that
// default is the only sign of an unreadable text; text after the value is ignored.
template <class Result, class Reader>
Result* ReadFromString(Result* result, const TitleString& text, int32_t mode, Reader reader) {
  TitleIStringStream stream(text);
  reader(result, stream, mode);
  return result;
}
}  // namespace

// Accepts "2024-01-02" and "20240102" alike; an unreadable text gives 1 January 1900.
Date* DateFromString(Date* result, const TitleString& text) {
  *result = Date{1900, 1, 1};
  return ReadFromString(result, text, ParseEither, ReadDate);
}
// Needs the colons, as in "01:02:03"; an unreadable text gives zero.
TimeDuration* DurationFromString(TimeDuration* result, const TitleString& text) {
  *result = 0;
  return ReadFromString(result, text, ParseExtended, ReadDuration);
}
// Takes "010203" and fails on colons, again giving zero.
TimeDuration* DurationFromBasicString(TimeDuration* result, const TitleString& text) {
  *result = 0;
  return ReadFromString(result, text, ParseBasic, ReadDuration);
}
DateTime* DateTimeFromString(DateTime* result, const TitleString& text) {
  *result = DateTime{{1900, 1, 1}, 0};
  return ReadFromString(result, text, ParseEither, ReadDateTime);
}
// Expects the form "20240102T030405"; a text with separators falls back to the start of 1900.
DateTime* DateTimeFromBasicString(DateTime* result, const TitleString& text) {
  *result = DateTime{{1900, 1, 1}, 0};
  return ReadFromString(result, text, ParseBasic, ReadDateTime);
}

std::ostream& DateTimeToText(std::ostream& stream, const DateTime& value) {
  DateToText(value.date, stream, Extended);
  stream.put('T');
  DurationToText(value.time_of_day, stream, Extended);
  return stream;
}

TitleString DateToString(const Date& value) {
  TitleOStringStream stream;
  DateToText(value, stream, Extended);
  return stream.str();
}

TitleString DurationToString(TimeDuration value) {
  TitleOStringStream stream;
  DurationToText(value, stream, Extended);
  return stream.str();
}

TitleString DateTimeToString(const DateTime& value) {
  TitleOStringStream stream;
  DateTimeToText(stream, value);
  return stream.str();
}

TitleString DateTimeToBasicString(const DateTime& value) {
  TitleOStringStream stream;
  DateToText(value.date, stream, Basic);
  stream.put('T');
  DurationToText(value.time_of_day, stream, Basic);
  return stream.str();
}

// Both ends are written in the extended form, joined by a slash.
TitleString PeriodToString(const TimePeriod& value) {
  TitleString result(kPeriodOpeningText);
  result.append(DateTimeToString(value.begin));
  result.append("/");
  result.append(DateTimeToString(value.end));
  result.append(")");
  return result;
}

TitleString DateTimeWithOffsetToString(const DateTimeWithOffset& value) {
  TitleOStringStream stream;
  DateTimeWithOffsetToText(value, stream, Extended);
  return stream.str();
}

}  // namespace title::startup_checks
