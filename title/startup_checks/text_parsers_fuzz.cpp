// Fuzz target of the text parsers and the date and time text readers.
#include <cstddef>
#include <cstdint>
#include <string>

#include "title/startup_checks/datetime.h"
#include "title/startup_checks/text_parsers.h"

using namespace title::startup_checks;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const TitleString text(reinterpret_cast<const char*>(data), size);
  {
    TitleIStringStream in(text);
    PropertyText record;
    ReadPropertyText(&record, in);
    TitleOStringStream out;
    WritePropertyText(&record, out);
  }
  for (uint32_t flags : {0u, 1u}) {
    TitleIStringStream in(text);
    KeyValueMap map;
    ReadKeyValueMap(&map, in, flags);
    TitleOStringStream out;
    WriteKeyValueMap(&map, out);
    ExpandPlaceholders(text, &map);
  }
  // The matchers: the input up to its first NUL is the pattern, the rest the name.
  const size_t split = text.find('\0');
  const TitleString pattern = text.substr(0, split);
  const TitleString name = split == TitleString::npos ? TitleString() : text.substr(split + 1);
  MatchPathPattern(pattern, name);
  MatchWildcardPattern(pattern, name);

  for (int32_t mode : {int32_t{ParseExtended}, int32_t{ParseBasic}, int32_t{ParseEither}, ParseEither | ParseNoSign}) {
    {
      TitleIStringStream in(text);
      DateTimeWithOffset v{};
      ReadDateTimeWithOffset(&v, in, mode);
    }
    {
      TitleIStringStream in(text);
      TimeDuration d = 0;
      ReadDuration(&d, in, mode);
    }
  }
  Date date{};
  DateFromString(&date, text);
  DateTime dt{};
  DateTimeFromBasicString(&dt, text);
  return 0;
}
