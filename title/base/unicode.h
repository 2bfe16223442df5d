// UTF-8 and UTF-16 conversion of the base library.
//
// 16-bit texts are sequences of char16_t ended by a zero unit and are converted unit by unit
// (surrogate units are not paired; each encodes as three bytes). Narrow texts are UTF-8 that
// may carry Shift-JIS pairs: a byte 0x81-0x9F where a UTF-8 sequence would start is the lead
// of a Shift-JIS pair. A four-byte UTF-8 character keeps only the low 16 bits of its code
// point. Counts never include the terminator; -1 reports invalid input.
#pragma once

#include <cstdint>

namespace title::base {

// A limit or available count that means "no limit".
inline constexpr uint32_t kNoLimit = 0xFFFFFFFFu;

// Encodes one unit as UTF-8 into `destination` (room for 3 bytes); returns the bytes
// written (1-3), or 0 with a null destination.
uint32_t EncodeUtf8Char(char* destination, uint16_t unit);

// UTF-8 length of the longest prefix of whole units of `text` that fits within `limit` bytes.
uint32_t MeasureUtf8Length(const char16_t* text, uint32_t limit);

// Converts the 16-bit text at *source into `destination`, which holds `size` bytes, the
// terminator included: it never writes more than `size` bytes, and whenever `size` is not 0
// the output is terminated. Returns the bytes written, the terminator not counted. When the
// whole text fit, *source becomes null; when it stopped for lack of room, *source points at
// the first unit not converted. A null destination only counts the whole text's UTF-8
// length (no limit) and sets *source to null.
uint32_t Utf16ToUtf8Buffer(char* destination, const char16_t** source, uint32_t size);

// Utf16ToUtf8Buffer over a text whose end position the caller does not need.
uint32_t Utf16ToUtf8String(char* destination, const char16_t* source, uint32_t size);

// Decodes one narrow character of at most `available` bytes. Returns the bytes used (1-4;
// 2 for a Shift-JIS pair), 0 at the terminator (a zero unit is stored then), -1 for an
// invalid character (nothing stored), -2 when the character needs more than `available`
// bytes. A null `in` gives 0; `available` 0 gives -1. `out` may be null.
int32_t DecodeUtf8Char(char16_t* out, const char* in, uint32_t available);

// Converts the terminated narrow text `source` to 16-bit units. With a destination,
// `capacity` counts units including the terminator: at most capacity - 1 characters are
// stored and the result is always terminated. Returns the units stored (terminator not
// counted), or -1 at an invalid character (the units before it stay, without a terminator).
// Without a destination it only counts characters, up to `capacity`. Reads the source one
// byte at a time and never past its terminator.
int32_t Utf8ToUtf16String(char16_t* destination, const char* source, int32_t capacity);

// Converts at most `length` bytes of `source` (stopping early at a zero byte) to 16-bit
// units. A character cut by the end of the bytes is dropped. When the destination has room
// left, a zero unit is stored after the last unit; when `capacity` units were stored the
// result is not terminated. Returns the units stored or -1 at an invalid character.
int32_t Utf8ToUtf16Bounded(char16_t* destination, const char* source, int32_t capacity,
                           uint32_t length);

// Byte length of the longest run of whole, valid characters of the terminated narrow `text`
// that fits within `limit` bytes, or -1 when a character in that run is invalid (a
// Shift-JIS pair without a character counts as invalid). A null text gives 0.
int32_t MeasureNarrowText(const char* text, uint32_t limit);

}  // namespace title::base
