// Public interface of the title's base runtime library: everything other subsystems call.
//   format.h       formatted output into bounded buffers (FormatStringBounded, ...)
//   unicode.h      UTF-8/UTF-16 conversion, with Shift-JIS pairs in narrow texts
//   shift_jis.h    Shift-JIS pair decoding
//   string_util.h  bounded copy, integer parsing, character replacement
//   matrix.h       4x4 matrix and vector maths, SinCos, batch transforms, product, inverse
//   double_math.h  double-precision maths used by the main CPU's floating-point instructions
//   base_memory.h  the library's one allocation hook and its string class
//   outside_lifetime.h  the report of a call that reaches an object outside its lifetime
#pragma once

#include "title/base/base_memory.h"
#include "title/base/double_math.h"
#include "title/base/format.h"
#include "title/base/matrix.h"
#include "title/base/outside_lifetime.h"
#include "title/base/shift_jis.h"
#include "title/base/string_util.h"
#include "title/base/unicode.h"
