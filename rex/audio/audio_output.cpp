/*
 * Renders on the caller's thread, with one mutex serialising pulls against renderer changes.
 */
#include "rex/audio/audio_output.h"

#include <algorithm>

namespace rex::audio {

void NullAudioOutput::SetRenderer(AudioRenderer* renderer) {
  std::lock_guard lock(mutex_);
  renderer_ = renderer;
}

bool NullAudioOutput::has_renderer() const {
  std::lock_guard lock(mutex_);
  return renderer_ != nullptr;
}

void NullAudioOutput::Pull(float* out, uint32_t frames) {
  // Held through Render, so SetRenderer waits out a running pull before it returns.
  std::lock_guard lock(mutex_);
  if (renderer_) {
    renderer_->Render(out, frames);
  } else {
    std::fill(out, out + size_t{frames} * kOutputChannels, 0.0f);
  }
}

std::vector<float> NullAudioOutput::Pull(uint32_t frames) {
  std::vector<float> out(size_t{frames} * kOutputChannels);
  // This overload takes the non-recursive mutex itself, so it must not be held here.
  Pull(out.data(), frames);
  return out;
}

}  // namespace rex::audio
