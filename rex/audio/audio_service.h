// The audio output as a runtime service: starts SDL's audio subsystem and opens the device the
// title's audio engine renders to, on the driver that SDL_AUDIODRIVER names, or else on the
// first that opens a device of PipeWire, PulseAudio and ALSA (the sound servers before the raw
// devices; ALSA's own error lines are kept quiet while it is probed). Opening a device can take
// a tenth of a second (longer without a sound card, while the drivers are tried), so it is done
// on a thread of its own, off the start: the output is there at once and keeps the renderer it
// is given, and the device pulls from it from its first frame on (what was queued before is
// mixed then). When no device can be opened it falls back, with one warning, to an output
// that plays to no one at real-time pace (SilentAudioOutput, "dummy"), so the title runs
// silently with the same timing; SDL_AUDIODRIVER=dummy chooses that output too. Unlike SDL's
// own dummy driver, whose thread sleeps out its periods, it closes at once.
#pragma once

#include <filesystem>
#include <memory>
#include <condition_variable>
#include <mutex>
#include <string>

#include <SDL.h>

#include "rex/app/app.h"
#include "rex/audio/audio_output.h"
#include "rex/audio/sdl_audio_output.h"
#include "rex/audio/silent_audio_output.h"

namespace rex::audio {

// Whether ALSA can have a device to play on: a playback node in `devices` (/dev/snd:
// "pcmC0D0p"), or an ALSA configuration of the user's (`home`/.asoundrc) or of the machine's
// own (/etc/asound.conf, ALSA_CONFIG_PATH) that may name another. ALSA's shared configuration
// only reaches the sound servers, which are tried before it.
bool AlsaMayPlay(const std::filesystem::path& devices, const std::filesystem::path& home);

class AudioService final : public app::TitleService {
 public:
  AudioService() = default;
  ~AudioService() override;
  std::string_view Name() const override { return "audio"; }
  // Never fails: the device is opened on the service's own thread.
  Result<void> Start(kernel::TitleRuntime& runtime) override;
  // Waits for the opening, closes the device and quits the subsystem (after the title has
  // released its engine).
  void Stop() override;

  // The output, or an error when the service is not started.
  Result<AudioOutput*> OpenOutput();
  AudioOutput* output();

 private:
  // What the title renders to: the renderer is kept until the device is open, then handed
  // on to it.
  class PendingOutput final : public AudioOutput {
   public:
    void SetRenderer(AudioRenderer* renderer) override;
    // Known once the opening is over: waits for it.
    std::string_view DriverName() const override;
    void Opened(std::unique_ptr<AudioOutput> device);
    void Close();

   private:
    mutable std::mutex mutex_;
    mutable std::condition_variable opened_;
    bool open_done_ = false;
    AudioRenderer* renderer_ = nullptr;
    std::unique_ptr<AudioOutput> device_;
  };
  void OpenDevice();
  // Starts the subsystem on the driver (null: SDL's own choice) and opens its device; on a
  // failure the subsystem is stopped again and `failure` says why.
  std::unique_ptr<SdlAudioOutput> TryDriver(const char* driver, std::string* failure);

  bool subsystem_started_ = false;
  bool started_ = false;
  // An SDL thread, not a std::thread: SDL frees what it keeps per thread (its error text) only
  // for the threads it started itself.
  SDL_Thread* opener_ = nullptr;
  std::unique_ptr<PendingOutput> output_;
};

}  // namespace rex::audio
