// Values the title image would supply and that are not known: these are ours, chosen to
// meet what the routines and checks require of them (noted at each).
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

namespace title::startup_checks {

// --- key/value texts (both writers; the property reader splits at '=' and ends a line at LF)
inline constexpr char KeyValueSeparatorText[] = "=";
inline constexpr char EntryTerminatorText[] = "\n";

// --- key/value reader character sets (the separator is a key terminator and an assignment)
inline constexpr char WhitespaceChars[] = " \t\f";  // three characters
inline constexpr char KeyTerminatorChars[] = "=: \t\f";
inline constexpr char AssignmentChars[] = "=:";
inline constexpr char CommentChars[] = "#!";

// --- placeholder tokens of ExpandPlaceholders (two characters and one)
inline constexpr char kPlaceholderOpenText[] = "${";
inline constexpr char kPlaceholderCloseText[] = "}";

// --- the path matchers' one-segment step (anything but '/')
inline constexpr char PathWildcardStep[] = "?";

// --- date and time text: formats of FormatStringBounded (ISO 8601 calendar dates and
// times), the zone-offset separators and the opening mark of a period
#define ZQR_CHECKS_EXTENDED_DATE_FORMAT "%04u-%02u-%02u"
#define ZQR_CHECKS_BASIC_DATE_FORMAT "%04u%02u%02u"
#define ZQR_CHECKS_EXTENDED_TIME_FORMAT "%02d:%02d:%02d"
#define ZQR_CHECKS_BASIC_TIME_FORMAT "%02d%02d%02d"
#define ZQR_CHECKS_FRACTION_FORMAT ".%0*d"
#define ZQR_CHECKS_OFFSET_FORMAT "%c%02d%s%02d"
inline constexpr char kExtendedOffsetSeparator[] = ":";
inline constexpr char kBasicOffsetSeparator[] = "";
inline constexpr char kPeriodOpeningText[] = "[";

// --- float parsers: accumulation thresholds (further mantissa digits only keep their place)
inline constexpr double kDoubleAccumulationThreshold = 1.0e17;
inline constexpr float kSingleAccumulationThreshold = 1.0e8f;

// --- NextAfterFloat's result, with the sign of x, when a step leaves the finite range
inline constexpr float kNextAfterOverflow = std::numeric_limits<float>::infinity();

// --- messages of the out-of-range errors
inline constexpr char kFixedTextPositionMessage[] = "fixed text position out of range";
inline constexpr char kSubSpanPositionMessage[] = "span position out of range";

// --- literals that more than one check (or a check and a library) share; the formats are
// macros too, since the formatted-output engine takes its formats only as literals

// The integer format of the print-formatting check's first case, also the scan-formatting
// check's first format.
#define ZQR_CHECKS_INTEGER_FORMAT "%i"
inline constexpr char kIntegerFormatText[] = ZQR_CHECKS_INTEGER_FORMAT;
// The decimal format of the second print case, also the date reader's digit-run format.
#define ZQR_CHECKS_DECIMAL_FORMAT "%d"
inline constexpr char kDecimalFormatText[] = ZQR_CHECKS_DECIMAL_FORMAT;
// The expected text of the first print case (1234), also the first scan input.
inline constexpr char kFormattedIntegerText[] = "1234";
// The expected text of the character cases (97), also the second scan input.
inline constexpr char kFormattedCharacterText[] = "a";


// --- texts of the text parser check
namespace text_parser_check {
  inline constexpr char kA[] = "c: 34\nb=2\na=1\n";
  inline constexpr char kB[] = "a=1\nb=2\nc=34\n";
  inline constexpr char kC[] = "#xyz\na = 1\nb=2\nc=34\n";
  inline constexpr char kD[] = "a=0\na=1\r\nb=\\\n   2\nc=3\\u0034\n!c\n";
  inline constexpr char kE1[] = "# settings of the check\ngamma = third 333\r\nalpha:first \\\n";
  inline constexpr char kE2[] = "    one\nbravo=old value\ndelta=fourth\\u002044\n!  old comment\n";
  inline constexpr char kE3[] = "bravo=second 22\n\tgamma\t= third 333\n#theend\n\n\n\n";
  inline constexpr char kF[] = "alpha=first one\nbravo=second 22\ndelta=fourth 44\ngamma=third 333\n";
  inline constexpr char kG[] = "key valu";
  inline constexpr char kH[] = "key=valu\n";
  inline constexpr char kJ1[] = "greet = Hello\n";
  inline constexpr char kJ2[] = "who=Zq\nfooter = -- ${who}\n";
  inline constexpr char kJ3[] = "#list\nmessage=${greet}, ${who}!\n";
  inline constexpr char kK[] = "${greet}, ${who}!";
  inline constexpr char kL[] = "Hello, Zq!";
  inline constexpr char kM[] = "message";
  inline constexpr char kN[] = "";
  inline constexpr char kP[] = "footer";
  inline constexpr char kQ[] = "-- Zq";
  inline constexpr char kR[] = "ui.menu.title.color";
  inline constexpr char kS1[] = "ui*color";
  inline constexpr char kS2[] = "ui.?.title.color";
  inline constexpr char kS3[] = "*color";
  inline constexpr char kT1[] = "/ui/menu/title/color";
  inline constexpr char kT2[] = "//color";
  inline constexpr char kT3[] = "/ui/?/title/color";
  inline constexpr char kT4[] = "/menu//color";
}  // namespace text_parser_check

// --- texts of the date time check
namespace date_time_check {
  inline constexpr char kText1[] = "2002-01-31";
  inline constexpr char kText2[] = "01:00:00";
  inline constexpr char kText3[] = "123:45:56";
  inline constexpr char kText4[] = "10:00:01.123456789";
  inline constexpr char kText5[] = "100001.123456789";
  inline constexpr char kText6[] = "10:00:01.120000000";
  inline constexpr char kText7[] = "100001.12";
  inline constexpr char kText8[] = "10:00:01.12";
  inline constexpr char kText9[] = "2002-01-31T10:00:01.123456789";
  inline constexpr char kText10[] = "20020131T100001.123456789";
  inline constexpr char kText11[] = "2002-01-02T00:05:00";
  inline constexpr char kText12[] = "2001-12-31T00:05:00";
  inline constexpr char kText13[] = "2002-01-01T01:07:00";
  inline constexpr char kText14[] = "2001-12-31T23:03:00";
  inline constexpr char kText15[] = "2006-07-18T07:28:13";
  inline constexpr char kText16[] = "2002-10-31T12:00:00+09:00";
  inline constexpr char kText17[] = "2010-10-27T23:30:00-05:30";
  inline constexpr char kText18[] = "2002-10-31T12:00:00Z";
  inline constexpr char kText19[] = "2002-10-31T12:00:00+00:00";
  inline constexpr char kText20[] = "2002-01-01T00:00:10";
  inline constexpr char kText21[] = "2002-01-01T10:00:00";
  inline constexpr char kText22[] = "2002-01-01T09:59:59.999999999";
  inline constexpr char kText23[] = "[2002-01-01T01:25:10.000000001/2002-01-31T01:25:10.123456789)";
}  // namespace date_time_check

// --- texts of the string utilities check
namespace string_utilities_check {
  inline constexpr char kL1[] = "Quorvane";
  inline constexpr char kL2[] = "abcdefg";
  inline constexpr char kL3[] = "xyz";
  inline constexpr char kA10[10] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
  inline constexpr char kHaystack[] = "start-up checks";
  inline constexpr char kNeedle1[] = "up";
  inline constexpr char kNeedle2[] = "zz";
  inline constexpr char kText13a[] = "thirteen char";
  inline constexpr char kText13b[] = "another 13 ch";
  inline constexpr char kText10[] = "ten chars!";
  inline constexpr char kText4[] = "four";
  inline constexpr char kL7[] = "FIXEDTE";
  inline constexpr char kS[] = "FIXEDTEXT-12";
  inline constexpr char kL9Text[] = "FIXEDTEXT";
  inline constexpr char kLS[] = "XEDTEXT";
  inline constexpr char kP6[6] = {'P', 'P', 'P', 'P', 'P', 'P'};
  inline constexpr char kT[17] = "a b+c%d/e?f=g&h~";
  inline constexpr char kX5[] = "A1B2C";
  inline constexpr char kE1[] = "\x01";
  inline constexpr char kE2[] = "\x96\x01";
  inline constexpr char kE5[] = "\xFF\xFF\xFF\xFF\x0F";
  inline constexpr char kE1b[] = "\x02";
  inline constexpr char kEmpty[] = "";
}  // namespace string_utilities_check

// --- texts of the string stream check
namespace string_stream_check {
  inline constexpr char kStreamSource[] = "abcdefabcXYZ";
  inline constexpr char kStreamExpected[] = "abc";
}  // namespace string_stream_check

// --- texts of the unicode check
namespace unicode_check {
  inline constexpr char kA1[] = "abc";
  inline constexpr char kA2[] = "\xC3\xA9x";
  inline constexpr char kA3[] = "\xE3\x81\x82";
  inline constexpr char16_t kW[] = u"h\u00E9llo \u3042!";
  inline constexpr char kU[] = "h\xC3\xA9llo w\xC3\xB6rld!!";
  inline constexpr char kU2[] = "\xE3\x81\x82\xE3\x81\x84";
  inline constexpr char16_t kW2[] = u"h\u00E9llo w\u00F6rld!!";
}  // namespace unicode_check

// --- texts of the scan check
namespace scan_check {
  inline constexpr char kScanSecondFormat[] = "%d";
  inline constexpr char kScanThirdText[] = "  -56 apples";
  inline constexpr char kScanFourthText[] = "789";
}  // namespace scan_check

// --- texts of the compression check
namespace compression_check {
  inline constexpr char kCompressionText[] = "Quorvane 360";
}  // namespace compression_check

}  // namespace title::startup_checks
