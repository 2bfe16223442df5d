// Fuzz target: the RIFF WAVE reader and its resampling.
#include <cstddef>
#include <cstdint>

#include "platform/audio/wave_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const rex::ByteView image(data, size);
  auto info = platform::audio::ReadWaveInfo(image);
  auto clip = platform::audio::DecodeWave(image);
  if (info.has_value() != clip.has_value()) __builtin_trap();
  if (clip && clip->samples.size() != size_t{clip->frames} * clip->channels) __builtin_trap();
  return 0;
}
