// Fuzz target of the number parsers and the scan engine: every parser runs over the input's
// bytes with the input's end as its bound, and the scan engine over the input with formats
// taken from the input itself.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "title/startup_checks/number_parsers.h"
#include "title/startup_checks/scan_engine.h"

namespace {

using namespace title::startup_checks;

// One argument slot: a text buffer at its start (for %c, %s and %[) over its own storage; a
// numeric store overwrites the slot's first bytes, and no slot is used twice.
struct Slot {
  ScanTextBuffer buffer;
  char storage[40];
};

constexpr int kSlots = 12;

void Scan(const char* text, int32_t length, const char* format) {
  int directives = 0;
  for (const char* f = format; *f != '\0'; ++f) directives += *f == '%';
  if (directives > kSlots) return;
  Slot slots[kSlots];
  for (Slot& s : slots) s.buffer = ScanTextBuffer{s.storage, sizeof(s.storage)};
  ScanFormatted(text, &length, format, &slots[0], &slots[1], &slots[2], &slots[3], &slots[4], &slots[5],
                &slots[6], &slots[7], &slots[8], &slots[9], &slots[10], &slots[11]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  const char* end = text + size;
  for (int32_t base : {0, 8, 10, 16, 36}) {
    const char* e = end;
    ParseLong(text, &e, base);
    e = end;
    ParseUnsignedLong(text, &e, base);
    e = end;
    ParseLongLong(text, &e, base);
    e = end;
    ParseUnsignedLongLong(text, &e, base);
  }
  const char* e = end;
  ParseFloatNarrow(text, &e);
  e = end;
  ParseSingleNarrow(text, &e);

  std::vector<char16_t> wide(size / 2);
  for (size_t i = 0; i < wide.size(); ++i) wide[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
  const char16_t* wend = wide.data() + wide.size();
  for (int32_t base : {0, 10, 16}) {
    const char16_t* we = wend;
    ParseLongWide(wide.data(), &we, base);
    we = wend;
    ParseUnsignedLongLongWide(wide.data(), &we, base);
  }
  const char16_t* we = wend;
  ParseFloatWide(wide.data(), &we);
  we = wend;
  ParseSingleWide(wide.data(), &we);

  // The scan engine: the input up to its first NUL is the format, the rest the text.
  const void* nul = std::memchr(data, 0, size);
  if (nul != nullptr) {
    const size_t format_length = static_cast<const uint8_t*>(nul) - data;
    Scan(text + format_length + 1, static_cast<int32_t>(size - format_length - 1), text);
  }
  for (const char* format : {"%d %i %u%x%o", "%f%lf %e", "%s%c%[a-z]%n", "%3d%*s%%%5[^,],%2c", "%lld%hhd%hd"}) {
    Scan(text, static_cast<int32_t>(size), format);
  }
  return 0;
}
