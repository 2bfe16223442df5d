// Integer and float text parsers of the title.
//
// Every parser takes the start of a text and an end slot. On entry the slot bounds the text:
// the parser compares its cursor with it for equality only and never reads the character at
// it. A bound the cursor never reaches means no bound (the callers pass the position one
// character before the start, or null): conversion then stops at the first character that
// cannot continue the number, such as the terminating NUL. On return the slot holds the position
// where conversion stopped (the start when nothing was converted).
//
// A value out of range sets errno to 34 (ERANGE) and the result is clamped; errno is never
// cleared, so a caller that tests for overflow sets it to 0 first.
#pragma once

#include <cstdint>

#include "title/base/string_util.h"

namespace title::startup_checks {

// The narrow signed 32-bit member is the base library's.
using title::base::ParseLong;

// Narrow and 16-bit integer parsers; base 0 (chosen by prefix) or 2 to 36.
uint32_t ParseUnsignedLong(const char* begin, const char** end, int32_t base);
int64_t ParseLongLong(const char* begin, const char** end, int32_t base);
uint64_t ParseUnsignedLongLong(const char* begin, const char** end, int32_t base);
int32_t ParseLongWide(const char16_t* begin, const char16_t** end, int32_t base);
uint32_t ParseUnsignedLongWide(const char16_t* begin, const char16_t** end, int32_t base);
int64_t ParseLongLongWide(const char16_t* begin, const char16_t** end, int32_t base);
uint64_t ParseUnsignedLongLongWide(const char16_t* begin, const char16_t** end, int32_t base);

// The scan engine's entries to the 64-bit narrow parsers.
int64_t ParseIntMax(const char* begin, const char** end, int32_t base);
uint64_t ParseUIntMax(const char* begin, const char** end, int32_t base);

// Value of the NUL-terminated text in the base; a text without digits gives 0.
uint32_t ParseUnsignedText(const char* text, int32_t base);

// Decimal float texts and the words inf, infinity and nan (any case).
double ParseFloatNarrow(const char* begin, const char** end);
float ParseSingleNarrow(const char* begin, const char** end);
double ParseFloatWide(const char16_t* begin, const char16_t** end);
float ParseSingleWide(const char16_t* begin, const char16_t** end);

// Three-way comparisons of two ranges through CaseFoldTable; the 16-bit form folds each
// character by its low 8 bits.
int32_t CompareCharRangesNoCase(const char* a, uint32_t a_length, const char* b, uint32_t b_length);
int32_t CompareWideCharRangesNoCase(const char16_t* a, uint32_t a_length, const char16_t* b,
                                    uint32_t b_length);

}  // namespace title::startup_checks
