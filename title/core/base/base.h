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

#include "title/core/base/base_memory.h"
#include "title/core/base/double_math.h"
#include "title/core/base/format.h"
#include "title/core/base/matrix.h"
#include "title/core/base/outside_lifetime.h"
#include "title/core/base/shift_jis.h"
#include "title/core/base/string_util.h"
#include "title/core/base/unicode.h"
