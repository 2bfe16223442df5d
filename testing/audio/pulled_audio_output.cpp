#include "testing/audio/pulled_audio_output.h"

#include <algorithm>

namespace test::audio {

void NullAudioOutput::SetRenderer(rex::audio::AudioRenderer* renderer) {
  std::lock_guard lock(mutex_);
  renderer_ = renderer;
}

bool NullAudioOutput::has_renderer() const {
  std::lock_guard lock(mutex_);
  return renderer_ != nullptr;
}

void NullAudioOutput::Pull(float* out, uint32_t frames) {
  std::lock_guard lock(mutex_);
  if (renderer_) {
    renderer_->Render(out, frames);
  } else {
    std::fill(out, out + size_t{frames} * rex::audio::kOutputChannels, 0.0f);
  }
}

std::vector<float> NullAudioOutput::Pull(uint32_t frames) {
  std::vector<float> out(size_t{frames} * rex::audio::kOutputChannels);
  Pull(out.data(), frames);
  return out;
}

}  // namespace test::audio
