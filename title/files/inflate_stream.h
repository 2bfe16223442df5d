// The file layer's wrapper over zlib's inflater: gzip streams only (window bits 31), fed in
// pieces by the sector stream, or inflated whole in one call.
#pragma once

#include <zlib.h>

#include <cstdint>

namespace title::files {

inline constexpr int32_t kInflateIdle = 0;
inline constexpr int32_t kInflateOpen = 1;
inline constexpr int32_t kInflateEnded = 2;

struct InflateStreamRecord {
  z_stream stream;
  int32_t result;  // zlib's last code for this stream
  int32_t status;  // kInflateIdle, kInflateOpen or kInflateEnded
};

void ClearInflateStream(InflateStreamRecord* record);
// -2 on an open record (nothing changes); else zlib's set-up code (status 1 when 0, else 2).
int32_t OpenInflateStream(InflateStreamRecord* record, uint8_t* output, uint32_t output_size);
InflateStreamRecord* CreateInflateStream(InflateStreamRecord* record, uint8_t* output,
                                         uint32_t output_size);
void SetInflateOutput(InflateStreamRecord* record, uint8_t* output, uint32_t output_size);
// -2 when not open; 0 when the input is used up (status 1) or the stream ended (status 2);
// 3 when the output space ran out with input left; a negative zlib code ends the stream.
int32_t InflateChunk(InflateStreamRecord* record, const uint8_t* input, uint32_t input_size);
void EndInflateStream(InflateStreamRecord* record);
// One-shot inflate of a whole gzip stream. 0 on success, with *output_length set to the
// bytes produced; a zlib code otherwise (-5 when the output buffer is too small).
int32_t InflateWhole(uint8_t* output, uint32_t* output_length, const uint8_t* input,
                     uint32_t input_length);

}  // namespace title::files
