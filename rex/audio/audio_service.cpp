#include "rex/audio/audio_service.h"

#include <string>

#include "rex/audio/audio_log.h"

namespace rex::audio {

AudioService::~AudioService() { Stop(); }

Result<void> AudioService::Start(kernel::TitleRuntime& runtime) {
  (void)runtime;
  std::string failure;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
    subsystem_started_ = true;
    auto opened = SdlAudioOutput::Open();
    if (opened) {
      output_ = std::move(*opened);
      log::Info(kAudioLog, "audio output on SDL's {} driver", output_->DriverName());
      return {};
    }
    failure = opened.error().message;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    subsystem_started_ = false;
  } else {
    failure = SDL_GetError();
  }

  log::Warning(kAudioLog, "no audio device ({}); sound plays silently through SDL's dummy driver", failure);
  SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, "dummy", SDL_HINT_OVERRIDE);
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
    subsystem_started_ = true;
    auto opened = SdlAudioOutput::Open();
    if (opened) {
      output_ = std::move(*opened);
    } else {
      log::Error(kAudioLog, "SDL's dummy audio driver opens no device either: {}", opened.error().message);
    }
  } else {
    log::Error(kAudioLog, "SDL's dummy audio driver does not start either: {}", SDL_GetError());
  }
  SDL_ResetHint(SDL_HINT_AUDIODRIVER);
  return {};
}

void AudioService::Stop() {
  output_.reset();
  if (subsystem_started_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  subsystem_started_ = false;
}

Result<AudioOutput*> AudioService::OpenOutput() {
  if (!output_) return MakeError(ErrorKind::kUnsupported, "no audio device is open");
  return output_.get();
}

}  // namespace rex::audio
