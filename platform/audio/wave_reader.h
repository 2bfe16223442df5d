// RIFF WAVE clips, decoded to 48 kHz float samples.
//
//   0   "RIFF", riffSize (the bytes after this word), "WAVE"
//   12  chunks up to 8 + riffSize: id (4 bytes), size, `size` bytes, one pad byte after an
//       odd size; chunks other than these two are skipped:
//       "fmt "  at least 16 bytes: format (1 = integer PCM), channels (1 or 2), sampleRate
//               (8000..192000), byteRate, blockAlign (= channels * bits / 8), bits (8 or 16)
//       "data"  whole frames of blockAlign bytes; 8-bit samples unsigned, 16-bit signed
// Every word is little-endian. Exactly one of each chunk. The reader checks every chunk
// against the bytes it is given and reads nothing past them; clips of more than
// kMaxClipFrames frames (before or after resampling) are refused before anything is
// allocated. Other rates are resampled linearly to 48 kHz.
#pragma once

#include <cstdint>

#include "platform/audio/clip.h"
#include "rex/base/byte_order.h"
#include "rex/base/expected.h"

namespace platform::audio {

struct WaveInfo {
  uint16_t channels = 0;
  uint32_t sample_rate = 0;
  uint16_t bits = 0;
  uint32_t frames = 0;       // of the source
  size_t data_offset = 0;    // of the samples in the image
  uint32_t output_frames = 0;  // after resampling to 48 kHz
};

// The format and the place of the samples; every check, no decoding.
rex::Result<WaveInfo> ReadWaveInfo(rex::ByteView image);
// The samples as a clip at 48 kHz.
rex::Result<Clip> DecodeWave(rex::ByteView image);

}  // namespace platform::audio
