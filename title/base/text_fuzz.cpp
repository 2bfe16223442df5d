// Fuzz target of the base library's parsers of outside text: the UTF-8/Shift-JIS decoders,
// the UTF-16 encoder, the Shift-JIS pair decoder, the integer parser and text arguments of
// the formatted-output engine. Every input is copied into a heap block of exactly its size
// (or with one terminator where the routine takes a terminated text), so the sanitizers
// catch any access outside it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "title/base/format.h"
#include "title/base/shift_jis.h"
#include "title/base/string_util.h"
#include "title/base/unicode.h"

using namespace title::base;

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 4096) return 0;
  const uint8_t selector = data[0];
  const uint32_t length = static_cast<uint32_t>(size);

  // Exact, unterminated bytes.
  auto exact = std::make_unique<char[]>(size);
  std::memcpy(exact.get(), data, size);
  // Terminated copy (a zero inside the data ends the text earlier).
  auto text = std::make_unique<char[]>(size + 1);
  std::memcpy(text.get(), data, size);
  text[size] = 0;

  char16_t unit = 0;
  const int32_t used = DecodeUtf8Char(&unit, exact.get(), length);
  Check(used >= -2 && used <= 4 && used <= static_cast<int32_t>(length));

  const int32_t capacity = selector % 64;
  auto units = std::make_unique<char16_t[]>(capacity > 0 ? capacity : 1);
  const int32_t bounded = Utf8ToUtf16Bounded(units.get(), exact.get(), capacity, length);
  Check(bounded >= -1 && bounded <= capacity);
  const int32_t converted = Utf8ToUtf16String(units.get(), text.get(), capacity);
  Check(converted >= -1 && converted < (capacity > 0 ? capacity : 1));
  Check(Utf8ToUtf16String(nullptr, text.get(), 0x7FFFFFFF) >= -1);

  const int32_t measured = MeasureNarrowText(text.get(), selector < 128 ? kNoLimit : selector);
  Check(measured >= -1 && measured <= static_cast<int32_t>(length));

  if (size >= 2) {
    char out[3];
    Check(DecodeShiftJisChar(out, exact.get()) <= 3);
  }

  // The bytes as 16-bit units, terminated.
  const size_t n16 = size / 2;
  auto text16 = std::make_unique<char16_t[]>(n16 + 1);
  for (size_t i = 0; i < n16; ++i) {
    text16[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
  }
  text16[n16] = 0;
  const uint32_t out_size = selector % 32;
  auto utf8 = std::make_unique<char[]>(out_size > 0 ? out_size : 1);
  const char16_t* source = text16.get();
  Check(Utf16ToUtf8Buffer(utf8.get(), &source, out_size) < (out_size > 0 ? out_size : 1));
  Check(MeasureUtf8Length(text16.get(), selector) <= selector);

  const char* end = exact.get() + size;
  ParseLong(exact.get(), &end, selector % 40);
  Check(end >= exact.get() && end <= exact.get() + size);

  char formatted[32];
  const int32_t r1 = FormatStringBounded(formatted, sizeof formatted, "[%.*s]", selector, text.get());
  const int32_t r2 = FormatStringBounded(formatted, sizeof formatted, "%-20ls|", text16.get());
  Check(r1 >= -1 && r2 >= 0);
  return 0;
}
