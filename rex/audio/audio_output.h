// The host's audio output: 48 kHz stereo float samples pulled in blocks from a renderer.
// `SdlAudioOutput` plays them on a device, `SilentAudioOutput` pulls them at the device's pace
// and plays them to no one.
#pragma once

#include <cstdint>
#include <string_view>

namespace rex::audio {

inline constexpr uint32_t kOutputSampleRate = 48000;
inline constexpr uint32_t kOutputChannels = 2;

// What an output plays.
class AudioRenderer {
 public:
  virtual ~AudioRenderer() = default;
  // Fills `frames` frames of interleaved left/right samples. Runs on the output's thread: it
  // must not allocate, lock or log.
  virtual void Render(float* out, uint32_t frames) noexcept = 0;
};

class AudioOutput {
 public:
  virtual ~AudioOutput() = default;
  // From now on the output pulls from `renderer` (null: silence). When this returns, the
  // previous renderer is no longer being called and will not be called again.
  virtual void SetRenderer(AudioRenderer* renderer) = 0;
  // The driver that plays.
  virtual std::string_view DriverName() const = 0;
};

}  // namespace rex::audio
