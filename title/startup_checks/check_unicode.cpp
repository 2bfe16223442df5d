// The Unicode-conversion start-up check and the UTF-8 range conversion it drives.
#include <cstring>
#include <string>

#include "title/base/unicode.h"
#include "title/startup_checks/check_observer.h"
#include "title/startup_checks/checks.h"
#include "title/startup_checks/startup_checks_constants.h"
#include "title/startup_checks/unicode_conversion.h"

namespace title::startup_checks {

using namespace unicode_check;

// Converts UTF-8 to UTF-16 and back through the base library's routines. Utf8RangeToWideString
// decodes one character at a time, passing the bytes that remain and advancing by the count
// returned. A return of 0 ends the loop and keeps the text so far, while a negative one discards
// everything. The constructor calls the base routines directly, then reports one comparison, made
// on the range conversion.
TitleWString Utf8RangeToWideString(const char* p, uint32_t n) {
  TitleWString text;
  const char* const end = p + n;
  while (p != end) {
    char16_t unit = 0;
    const int32_t r = title::base::DecodeUtf8Char(&unit, p, static_cast<uint32_t>(end - p));
    if (r == 0) break;
    if (r < 0) return TitleWString();  // invalid, or cut short by the end of the range
    text.push_back(unit);
    p += r;
  }
  return text;
}

namespace {
}  // namespace

SelfTestUnicodeConversion::SelfTestUnicodeConversion() {
  static_assert(sizeof(kU) - 1 >= 15, "the range conversion takes 15 bytes of U");
  char16_t unit = 0;
  title::base::DecodeUtf8Char(&unit, kA1, 3);
  title::base::DecodeUtf8Char(&unit, kA2, 3);
  title::base::DecodeUtf8Char(&unit, kA3, 3);

  char buffer[19];
  // Fills the buffer with a nonzero byte, so positions the conversion leaves alone differ from a
  // written terminator.
  std::memset(buffer, 0x40, sizeof(buffer));
  const char16_t* source = kW;
  title::base::Utf16ToUtf8Buffer(buffer, &source, sizeof(buffer));

  char16_t units6[6], units5[5], units4[4], units3[3];
  // Each count equals the size of its array, so the room shrinks from six units to three.
  title::base::Utf8ToUtf16String(units6, kU, 6);
  title::base::Utf8ToUtf16String(units5, kU, 5);
  title::base::Utf8ToUtf16String(units4, kU, 4);
  title::base::Utf8ToUtf16String(units3, kU2, 3);

  title::base::MeasureNarrowText(kU, 10);

  const TitleString narrow(kU, 15);
  const TitleWString wide = Utf8RangeToWideString(narrow.data(), static_cast<uint32_t>(narrow.size()));
  ZQR_CHECK_OBSERVE("SelfTestUnicodeConversion", 7,
                    wide.compare(0, wide.size(), kW2, std::char_traits<char16_t>::length(kW2)) == 0);
}

}  // namespace title::startup_checks
