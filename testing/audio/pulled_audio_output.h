// An audio output that renders only when its caller pulls: the tests and benchmarks render the
// mixer offline through it, frame for frame as a device would ask.
#pragma once

#include <cstdint>
#include <mutex>
#include <string_view>
#include <vector>

#include "rex/audio/audio_output.h"

namespace test::audio {

class NullAudioOutput final : public rex::audio::AudioOutput {
 public:
  void SetRenderer(rex::audio::AudioRenderer* renderer) override;
  std::string_view DriverName() const override { return "null"; }
  bool has_renderer() const;

  // Renders `frames` frames into out (2 * frames floats); silence without a renderer.
  void Pull(float* out, uint32_t frames);
  std::vector<float> Pull(uint32_t frames);

 private:
  mutable std::mutex mutex_;
  rex::audio::AudioRenderer* renderer_ = nullptr;
};

}  // namespace test::audio
