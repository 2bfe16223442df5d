// A decoded sound: 32-bit float samples at the output rate (48 kHz), mono or stereo.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace platform::audio {

struct Clip {
  uint32_t channels = 1;       // 1 or 2
  uint32_t frames = 0;         // at 48 kHz
  std::vector<float> samples;  // frames * channels, interleaved
};

using ClipRef = std::shared_ptr<const Clip>;

}  // namespace platform::audio
