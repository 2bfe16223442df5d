// UTF-8 byte range to a 16-bit standard string.
#pragma once

#include <cstdint>

#include "title/startup_checks/title_memory.h"

namespace title::startup_checks {

// One unit per character; an invalid sequence gives an empty string, a NUL byte ends the
// conversion, and a character cut short by the end of the range ends it too (an empty
// string, as for any invalid sequence).
TitleWString Utf8RangeToWideString(const char* start, uint32_t count);

}  // namespace title::startup_checks
