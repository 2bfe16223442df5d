// The print- and scan-formatting start-up checks.
#include <cstdarg>
#include <cstring>

#include "title/startup_checks/startup_checks_constants.h"
#include "title/startup_checks/check_observer.h"
#include "title/startup_checks/checks.h"
#include "title/startup_checks/startup_checks_constants.h"
#include "title/startup_checks/format_to_string.h"
#include "title/startup_checks/scan_engine.h"
#include "title/startup_checks/stopwatch.h"

namespace title::startup_checks {

using namespace scan_check;

// Exercises the print and scan formatters with fixed inputs. FormatToStdString hands FormatEngine
// a 256-byte stack buffer and a size that goes in as the capacity, 255, and comes back as the
// length, which is clamped to 255 so that the terminator always fits. The result is assigned as a
// C string, so it would end at an embedded zero byte. SelfTestPrintFormatting runs a table through
// it and passes each comparison to the observer, while SelfTestScanFormatting only makes its calls
// and reports nothing.
TitleString FormatToStdString(FormatLiteral format, ...) {
  char buffer[256];
  uint32_t size = 255;
  va_list args;
  va_start(args, format);
  title::base::FormatEngine(buffer, &size, format, args);
  va_end(args);
  const uint32_t n = size >= 255 ? 255 : size;
  buffer[n] = '\0';
  TitleString result;
  result.assign(buffer);
  return result;
}

namespace {

// Selects the C++ type passed through the variadic call. It must agree with the conversion in the
// format, because the engine has only the format to tell it what to read from the argument list.
enum class Arg { kInt, kDouble, kText, kWideText, kNone };

// Only the member that kind selects is passed to the formatter; the helpers below leave the others
// at zero or null. The count is the length of expected in bytes, not in characters.
struct PrintCase {
  Arg kind;
  int32_t integer;
  double real;
  const void* text;
  FormatLiteral format;
  const char* expected;
  uint32_t count;
};

constexpr double kC1 = 1.0, kC2 = 12.3456, kC3 = 123456.0, kC4 = 1234567.25, kC5 = 0.0625,
                 kC6 = 2.125, kC7 = 3.14159265, kC8 = 1.0, kC9 = 2.0;
constexpr char kText1[] = "abc";
constexpr char kText2[] = "hello";
constexpr char16_t kText3[] = u"abc";
constexpr char16_t kText4[] = u"hello";
// The same character as kText6, here as its three UTF-8 bytes, so the narrow and wide cases can
// share their expected texts.
constexpr char kText5[] = "\xE3\x81\x82";
constexpr char16_t kText6[] = u"\u3042";

constexpr char kExpectedSpaced[] = "  abc";
constexpr char kExpectedLeft[] = "abc  ";
constexpr char kExpectedHello[] = "   hello";
constexpr char kExpectedHelloLeft[] = "hello   ";
// Field widths count bytes of output: at width 8 the three-byte character gets 8 - 3 = 5 spaces,
// not 7.
constexpr char kExpectedKana[] = "     \xE3\x81\x82";
constexpr char kExpectedKanaLeft[] = "\xE3\x81\x82     ";
constexpr char kExpectedOne[] = "1";
constexpr char kExpectedPlusOne[] = "+1.0";

PrintCase Int(int32_t v, FormatLiteral f, const char* e, uint32_t n) { return {Arg::kInt, v, 0, nullptr, f, e, n}; }
PrintCase Real(double v, FormatLiteral f, const char* e, uint32_t n) { return {Arg::kDouble, 0, v, nullptr, f, e, n}; }
PrintCase Text(const char* v, FormatLiteral f, const char* e, uint32_t n) { return {Arg::kText, 0, 0, v, f, e, n}; }
PrintCase Wide(const char16_t* v, FormatLiteral f, const char* e, uint32_t n) {
  return {Arg::kWideText, 0, 0, v, f, e, n};
}

}  // namespace

// Each row becomes one numbered comparison. The table is built before the timer is created, so
// building it lies outside the timed scope.
SelfTestPrintFormatting::SelfTestPrintFormatting() {
  const PrintCase cases[] = {
      Int(1234, ZQR_CHECKS_INTEGER_FORMAT, kFormattedIntegerText, 4),
      Int(1234, ZQR_CHECKS_DECIMAL_FORMAT, kFormattedIntegerText, 4),
      Int(1234, "%5d", " 1234", 5),
      Int(1234, "%-5d", "1234 ", 5),
      Int(1234, "%05d", "01234", 5),
      Real(kC1, "%f", "1.000000", 8),
      Real(kC1, "%e", "1.000000e+00", 12),
      Real(kC1, "%g", kExpectedOne, 1),
      Real(kC2, "%f", "12.345600", 9),
      Real(kC2, "%e", "1.234560e+01", 12),
      Real(kC2, "%g", "12.3456", 7),
      Real(kC3, "%f", "123456.000000", 13),
      Real(kC3, "%e", "1.234560e+05", 12),
      Real(kC3, "%g", "123456", 6),
      Real(kC4, "%f", "1234567.250000", 14),
      Real(kC4, "%e", "1.234567e+06", 12),
      Real(kC5, "%f", "0.062500", 8),
      Real(kC5, "%e", "6.250000e-02", 12),
      Real(kC5, "%g", "0.0625", 6),
      Real(kC6, "%f", "2.125000", 8),
      Real(kC6, "%e", "2.125000e+00", 12),
      Real(kC6, "%g", "2.125", 5),
      Real(kC7, "%8.3f", "   3.142", 8),
      Real(kC7, "%+9.4f", "  +3.1416", 9),
      Real(kC7, "%-8.2f", "3.14    ", 8),
      Real(kC8, "%.0f", kExpectedOne, 1),
      Real(kC8, "%.3f", "1.000", 5),
      Real(kC8, "%.1f", "1.0", 3),
      Real(kC9, "%3.1f", "2.0", 3),
      Real(kC9, "%.5f", "2.00000", 7),
      Real(kC9, "%G", "2", 1),
      Real(kC8, "%+.1f", kExpectedPlusOne, 4),
      Real(kC8, "%08.3f", "0001.000", 8),
      Real(kC8, "%+3.1f", kExpectedPlusOne, 4),
      Text(kText1, "%s", kText1, 3),
      Text(kText1, "%5s", kExpectedSpaced, 5),
      Text(kText1, "%-5s", kExpectedLeft, 5),
      Text(kText2, "%8s", kExpectedHello, 8),
      Text(kText2, "%-8s", kExpectedHelloLeft, 8),
      Wide(kText3, "%ls", kText1, 3),
      Wide(kText3, "%5ls", kExpectedSpaced, 5),
      Wide(kText3, "%-5ls", kExpectedLeft, 5),
      Wide(kText4, "%8ls", kExpectedHello, 8),
      Wide(kText4, "%-8ls", kExpectedHelloLeft, 8),
      Text(kText5, "%8s", kExpectedKana, 8),
      Text(kText5, "%-8s", kExpectedKanaLeft, 8),
      Wide(kText6, "%8ls", kExpectedKana, 8),
      Wide(kText6, "%-8ls", kExpectedKanaLeft, 8),
      Int(97, "%c", kFormattedCharacterText, 1),
      Int(97, "%lc", kFormattedCharacterText, 1),
      Int(12354, "%X", "3042", 4),
      {Arg::kNone, 0, 0, nullptr, "%%", "%", 1},
  };
  // The number reported for a case is its position in the table, so inserting or removing a row
  // renumbers those after it. This stops the build when the row count changes, but not when rows
  // are merely reordered.
  static_assert(sizeof(cases) / sizeof(cases[0]) == 52);

  int64_t elapsed = 0;
  ScopedTimer timer(&elapsed);
  int32_t number = 0;
  for (const PrintCase& c : cases) {
    // Incremented before use, so the cases are reported as 1 to 52.
    ++number;
    TitleString s;
    switch (c.kind) {
      case Arg::kInt: s = FormatToStdString(c.format, c.integer); break;
      case Arg::kDouble: s = FormatToStdString(c.format, c.real); break;
      // The text is stored as an untyped pointer, so it is cast back to the character type that
      // %s, or %ls in the next case, expects.
      case Arg::kText: s = FormatToStdString(c.format, static_cast<const char*>(c.text)); break;
      case Arg::kWideText: s = FormatToStdString(c.format, static_cast<const char16_t*>(c.text)); break;
      case Arg::kNone: s = FormatToStdString(c.format); break;
    }
    // Compares the whole result with count bytes of expected, so output that is too long or too
    // short fails as well: "1234 " against "1234" with count 4 does not hold.
    ZQR_CHECK_OBSERVE("SelfTestPrintFormatting", number, s.compare(0, s.size(), c.expected, c.count) == 0);
  }
}

namespace {
}  // namespace

SelfTestScanFormatting::SelfTestScanFormatting() {
  int64_t elapsed = 0;
  ScopedTimer timer(&elapsed);
  int32_t value = 0;
  // The value is reset to zero before each later call, so a scan that stores nothing cannot leave
  // the previous number, such as 1234, behind.
  ScanFormattedText(kFormattedIntegerText, kIntegerFormatText, &value);
  value = 0;
  ScanFormattedText(kFormattedCharacterText, kIntegerFormatText, &value);
  value = 0;
  ScanFormattedText(kScanThirdText, kIntegerFormatText, &value);
  value = 0;
  // This call takes a length by address, so it needs a variable of its own, set to 2 beforehand;
  // the three calls above pass no length.
  int32_t length = 2;
  ScanFormatted(kScanFourthText, &length, kScanSecondFormat, &value);
}

}  // namespace title::startup_checks
