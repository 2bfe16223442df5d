// The host's audio output: 48 kHz stereo float samples pulled in blocks from a renderer.
// `SdlAudioOutput` plays them on a device; `NullAudioOutput` is pulled by its caller
// (offline rendering in tests).
#pragma once

#include <cstdint>
#include <mutex>
#include <string_view>
#include <vector>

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
  // The driver that plays ("null" for the pulled output).
  virtual std::string_view DriverName() const = 0;
};

// An output that renders only when its caller pulls.
class NullAudioOutput final : public AudioOutput {
 public:
  void SetRenderer(AudioRenderer* renderer) override;
  std::string_view DriverName() const override { return "null"; }
  bool has_renderer() const;

  // Renders `frames` frames into out (2 * frames floats); silence without a renderer.
  void Pull(float* out, uint32_t frames);
  std::vector<float> Pull(uint32_t frames);

 private:
  mutable std::mutex mutex_;
  AudioRenderer* renderer_ = nullptr;
};

}  // namespace rex::audio
