// Narrow-text helpers of the title: range comparison, bounded concatenation, fixed-width
// text fields, variable-length integers on a stream, formatting into a new string, and URL
// and hexadecimal encoding. Character codes are unsigned bytes; every length, size, count
// and position is an unsigned 32-bit number, and a limit of all ones sets no practical limit.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <ostream>

#include "title/base/format.h"
#include "title/base/string_util.h"
#include "title/startup_checks/title_memory.h"

namespace title::startup_checks {

using title::base::FormatLiteral;

inline constexpr uint32_t kNoSourceLimit = 0xFFFFFFFFu;

// -1, 0 or 1; bytes past either length are never read.
int32_t CompareCharRanges(const char* a, uint32_t a_length, const char* b, uint32_t b_length);

// Copies at most size - 1 characters of src and always terminates (nothing with size 0);
// returns the length of the whole of src. The base library's.
using title::base::BoundedStringCopy;
// Appends src to the text in dst (a buffer of size bytes); returns the length it tried to
// create. Without a zero byte in the first size bytes nothing is written.
uint32_t BoundedStringConcat(char* dst, const char* src, uint32_t size);

// A fixed-width text field: N bytes, no stored length; its text ends at the first zero byte
// or fills the field.
template <uint32_t N>
struct FixedTextField {
  char bytes[N];
};

uint32_t FixedTextLength(const char* field, uint32_t width);

// Copies min(count, dstSize - 1) bytes and terminates (nothing with dstSize 0); returns the
// number copied.
uint32_t CopyCharsTerminated(char* dst, const char* src, uint32_t dst_size, uint32_t count);
FixedTextField<8>* AssignFixedText(FixedTextField<8>* field, const char* src, uint32_t src_limit);
FixedTextField<10>* AssignFixedText(FixedTextField<10>* field, const char* src, uint32_t src_limit);
FixedTextField<8>* AssignUnterminatedText(FixedTextField<8>* field, const char* src, uint32_t src_limit);
FixedTextField<10>* AssignUnterminatedText(FixedTextField<10>* field, const char* src, uint32_t src_limit);
FixedTextField<8>* AssignZeroPaddedText(FixedTextField<8>* field, const char* src, uint32_t src_limit);
FixedTextField<7>* ConvertFixedText(FixedTextField<7>* field, const FixedTextField<8>* source);
FixedTextField<16>* ConvertFixedText(FixedTextField<16>* field, const FixedTextField<8>* source);
int32_t FixedTextEquals(const FixedTextField<8>* field, const char* text);
int32_t FixedTextEquals(const FixedTextField<10>* field, const char* text);
// Raises std::out_of_range when pos is not below the source's text length.
FixedTextField<10>* FixedTextSubstring(FixedTextField<10>* dst, const FixedTextField<10>* src,
                                       uint32_t pos, uint32_t count);
std::ostream& WriteFixedText(std::ostream& stream, const FixedTextField<10>* field);

// Unsigned little-endian base-128, least significant group first.
std::ostream& WriteVarUInt32(std::ostream& stream, uint32_t value);

TitleString FormatStringV(FormatLiteral format, va_list args);
TitleString FormatString(FormatLiteral format, ...);

uint32_t UrlEncodeBuffer(char* dst, uint32_t dst_size, const char* src, uint32_t src_length);
uint32_t UrlDecodeBuffer(char* dst, uint32_t dst_size, const char* src, uint32_t src_length);
TitleString UrlEncode(const TitleString& text);
TitleString UrlDecode(const TitleString& text);
TitleString HexEncode(const TitleString& text);
TitleString HexDecode(const TitleString& text);

}  // namespace title::startup_checks
