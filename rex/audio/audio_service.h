// The audio output as a runtime service: starts SDL's audio subsystem on the process's main
// thread and opens the device the title's audio engine renders to, on the driver that
// SDL_AUDIODRIVER names, or else on the first that opens a device of PipeWire, PulseAudio and
// ALSA (the sound servers before the raw devices; ALSA's own error lines are kept quiet while
// it is probed). When no device can be opened it falls back to SDL's dummy driver with one
// warning, so the title runs silently with the same timing; if that fails too there is no
// output and the engine creation fails.
#pragma once

#include <memory>
#include <string>

#include "rex/app/app.h"
#include "rex/audio/audio_output.h"
#include "rex/audio/sdl_audio_output.h"

namespace rex::audio {

class AudioService final : public app::TitleService {
 public:
  AudioService() = default;
  ~AudioService() override;
  std::string_view Name() const override { return "audio"; }
  // Never fails: without a device the title plays nothing (logged).
  Result<void> Start(kernel::TitleRuntime& runtime) override;
  // Closes the device and quits the subsystem (after the title has released its engine).
  void Stop() override;

  // The output of the device, or an error when none could be opened.
  Result<AudioOutput*> OpenOutput();
  AudioOutput* output() { return output_.get(); }

 private:
  // Starts the subsystem on the driver (null: SDL's own choice) and opens its device; on a
  // failure the subsystem is stopped again and `failure` says why.
  bool TryDriver(const char* driver, std::string* failure);

  bool subsystem_started_ = false;
  std::unique_ptr<SdlAudioOutput> output_;
};

}  // namespace rex::audio
