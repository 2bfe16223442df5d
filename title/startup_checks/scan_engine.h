// The title's formatted input: values read out of a counted narrow text under a format of
// percent directives, stored through pointer arguments.
//
// Destinations, by directive and size modifier:
//   integer conversions and %n: int8_t* (hh), int16_t* (h), int64_t* (ll, j), int32_t*
//     otherwise (none, l, z, t, L); the low bits of the 64-bit parser result are stored;
//   floating conversions: double* (l, L), float* otherwise;
//   %c, %s and %[: a ScanTextBuffer*, which names the destination and its size. The engine
//     never writes past the size: %s and %[ store at most size - 1 characters and the
//     terminator, %c at most size characters. A null buffer pointer, a buffer of size 0
//     for %s and %[, and the size modifier l take the argument and store nothing.
//
// The engine reads no character at or past start + length and never writes to the input.
#pragma once

#include <cstdarg>
#include <cstdint>

namespace title::startup_checks {

struct ScanTextBuffer {
  char* data;
  uint32_t size;
};

// *length holds the input length on entry and receives the consumed count. Returns the
// number of assignments, or -1 when there were none and the whole input was consumed.
int32_t ScanEngine(const char* text, int32_t* length, const char* format, va_list args);
int32_t ScanFormatted(const char* text, int32_t* length, const char* format, ...);
// The same over a NUL-terminated text; the consumed count is dropped.
int32_t ScanFormattedText(const char* text, const char* format, ...);

}  // namespace title::startup_checks
