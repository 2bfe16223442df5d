// An output that plays to no one: a thread of its own pulls the renderer at real-time pace, a
// period of frames at a time, and throws the samples away, so a title without a sound device
// runs with the same timing as one with it. The thread waits for its next period on a
// condition that closing the output wakes, so the close never waits out a period.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "rex/audio/audio_output.h"

namespace rex::audio {

// The period the audio service's silent output pulls: under 3 ms, as short as a device's.
inline constexpr uint16_t kSilentBufferFrames = 128;

class SilentAudioOutput final : public AudioOutput {
 public:
  // Pulls `period_frames` frames every period_frames / kOutputSampleRate seconds from now on
  // (every `period` when one is given).
  explicit SilentAudioOutput(uint32_t period_frames);
  SilentAudioOutput(uint32_t period_frames, std::chrono::steady_clock::duration period);
  // Stops the thread at once and joins it.
  ~SilentAudioOutput() override;
  SilentAudioOutput(const SilentAudioOutput&) = delete;
  SilentAudioOutput& operator=(const SilentAudioOutput&) = delete;

  void SetRenderer(AudioRenderer* renderer) override;
  std::string_view DriverName() const override { return "dummy"; }

 private:
  void Run();

  const uint32_t period_frames_;
  const std::chrono::steady_clock::duration period_;
  std::mutex mutex_;  // held while the renderer is called
  std::condition_variable stop_changed_;
  bool stop_ = false;
  AudioRenderer* renderer_ = nullptr;
  std::vector<float> scratch_;
  std::thread thread_;
};

}  // namespace rex::audio
