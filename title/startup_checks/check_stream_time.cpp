// The string-stream and time-conversion start-up checks.
#include "title/startup_checks/check_observer.h"
#include "title/startup_checks/checks.h"
#include "title/startup_checks/startup_checks_constants.h"
#include "title/startup_checks/datetime.h"
#include "title/startup_checks/string_helpers.h"

namespace title::startup_checks {

using namespace string_stream_check;
namespace {
}  // namespace

// Checks character-range comparison, the string stream and conversion between calendar time and
// Unix seconds, reporting each comparison to the observer. The stream check writes three
// characters and compares the stream's whole text with the expected three. The time check converts
// one fixed moment in both directions, each from its own constant, so an error in one direction
// cannot hide an error in the other.
SelfTestStringStream::SelfTestStringStream() {
  constexpr const char* kCheck = "SelfTestStringStream";
  ZQR_CHECK_OBSERVE(kCheck, 1, CompareCharRanges(kStreamSource, 3, kStreamSource + 6, 3) == 0);
  ZQR_CHECK_OBSERVE(kCheck, 2, CompareCharRanges(kStreamSource, 3, kStreamSource + 6, 3) == 0);
  TitleOStringStream stream;
  stream.write(kStreamSource, 3);
  const TitleString expected(kStreamExpected, 3);
  const TitleString text = stream.str();
  ZQR_CHECK_OBSERVE(kCheck, 3, text.compare(0, text.size(), expected) == 0);
}

SelfTestTimeConversion::SelfTestTimeConversion() {
  constexpr const char* kCheck = "SelfTestTimeConversion";
  BrokenDownTime in{};
  in.seconds = 13;
  in.minutes = 28;
  in.hours = 7;
  // Months count from zero and years from 1900, so 6 and 106 mean July 2006.
  in.day_of_month = 18;
  in.month = 6;
  in.years_since_1900 = 106;
  ZQR_CHECK_OBSERVE(kCheck, 2, DateTimeToUnixSeconds(&in) == 1153207693);
  // The same moment as 1153207693 above, 07:28:13 UTC on 18 July 2006, written in hexadecimal.
  const int64_t seconds = 0x44BC8D8D;
  BrokenDownTime out{};
  const BrokenDownTime* r = SecondsToCalendarTime(&seconds, &out);
  // The returned pointer must be the caller's own structure. The derived fields count from zero:
  // Tuesday is 2, and 18 July is day 181 + 17 = 198.
  ZQR_CHECK_OBSERVE(kCheck, 3,
                    r == &out && out.seconds == 13 && out.minutes == 28 && out.hours == 7 &&
                        out.day_of_month == 18 && out.month == 6 && out.years_since_1900 == 106 &&
                        out.day_of_week == 2 && out.day_of_year == 198 && out.daylight_saving == 0);
}

}  // namespace title::startup_checks
