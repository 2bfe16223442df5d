// The title's formatted-output engine: a format text with %-directives and a list of
// arguments, written into a bounded buffer.
//
// Directives: %[flags][width][.precision][length]conversion with the flags - + space # 0,
// width and precision as digits or *, the lengths hh h l ll j z t L and the conversions
// d i u o x X p c s % n e E f F g G a A. Any other conversion letter is output as itself.
//
// Arguments are read as the title reads them: l, z and t integers and pointers are 32-bit
// quantities. Callers pass the native types (long for l, size_t for z, ptrdiff_t for t, a
// pointer for p) and the engine narrows them, so "%zd" of (size_t)-1 prints 4294967295 and
// "%p" prints 32 bits. %ls takes a 16-bit text (const char16_t*), %lc a 16-bit unit passed as
// int. Floating conversions always take a double, also with L. %n stores into the native
// type of its length (int*, signed char*, short*, long*, long long*, intmax_t*, size_t*,
// ptrdiff_t*).
//
// Formats are always the title's own literals: FormatLiteral only accepts a constant text,
// so a text that came from outside can never be used as a format (format it with "%s").
#pragma once

#include <cstdarg>
#include <cstdint>

namespace title::base {

// A format text known at compile time. Construct it only from a string literal.
class FormatLiteral {
 public:
  consteval FormatLiteral(const char* text) : text_(text) {  // NOLINT: implicit by design
    if (text == nullptr) throw "a format must be a string literal";
  }
  constexpr const char* c_str() const { return text_; }

 private:
  const char* text_;
};

// Formats into `buffer`, storing at most *count bytes (the capacity); never writes a
// terminator. Returns the length the complete output needs, which *count also receives on
// return, or -1 when a narrow text argument is not valid UTF-8/Shift-JIS (*count then holds
// the length produced before that directive) or the output would exceed 2^31 - 1 bytes.
int32_t FormatEngine(char* buffer, uint32_t* count, FormatLiteral format, va_list args);

// Formats into `buffer` of `size` bytes and terminates it at min(length, size - 1); with size
// 0 nothing is stored. Returns the length the complete output needs (a result of size or
// more means the text was cut), or -1 as FormatEngine.
int32_t FormatStringBounded(char* buffer, uint32_t size, FormatLiteral format, ...);
int32_t FormatStringBoundedV(char* buffer, uint32_t size, FormatLiteral format, va_list args);

}  // namespace title::base
