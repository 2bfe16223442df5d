// Whole-buffer gzip compression and expansion over zlib.
#pragma once

#include <cstdint>

#include "title/files/files.h"

namespace title::startup_checks {

// Deflates the whole source into a gzip stream (level -1, window bits 31, memory level 8).
// *destination_length holds the capacity on entry and the bytes produced after success; a
// failure leaves it unchanged. Returns 0, -5 when the output space ran out, or zlib's status.
int32_t DeflateWhole(uint8_t* destination, uint32_t* destination_length, const uint8_t* source,
                     uint32_t source_length);

// The expansion is the file layer's one-shot inflate of a whole gzip stream.
using title::files::InflateWhole;

}  // namespace title::startup_checks
