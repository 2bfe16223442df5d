// An audio output on an SDL audio device: 48 kHz, 32-bit float in host order, two channels,
// the samples pulled by SDL's audio thread. The caller has started SDL's audio subsystem;
// which driver plays is SDL's choice (SDL_AUDIODRIVER chooses one, "dummy" discards at
// real-time pace, "disk" writes the samples to SDL_DISKAUDIOFILE).
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include <SDL.h>

#include "rex/audio/audio_output.h"
#include "rex/audio/silent_audio_output.h"
#include "rex/base/expected.h"

namespace rex::audio {

// Frames SDL asks for at a time (ours): about 21 ms.
inline constexpr uint16_t kSdlBufferFrames = 1024;
// On SDL's dummy driver, which plays to no one, the silent output's period
// (kSilentBufferFrames): SDL's audio thread sleeps a period between pulls and two more before
// it ends, and closing the device waits for that thread.

class SdlAudioOutput final : public AudioOutput {
 public:
  // Opens the default output device of the current driver; it plays silence until a
  // renderer is set. The error carries SDL's text.
  static Result<std::unique_ptr<SdlAudioOutput>> Open();
  ~SdlAudioOutput() override;
  SdlAudioOutput(const SdlAudioOutput&) = delete;
  SdlAudioOutput& operator=(const SdlAudioOutput&) = delete;

  void SetRenderer(AudioRenderer* renderer) override;
  std::string_view DriverName() const override { return driver_; }

 private:
  SdlAudioOutput() = default;
  static void SDLCALL Callback(void* user, Uint8* stream, int len);

  SDL_AudioDeviceID device_ = 0;
  std::string driver_;
  std::atomic<AudioRenderer*> renderer_{nullptr};
};

}  // namespace rex::audio
