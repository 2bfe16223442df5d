#include "rex/audio/audio_service.h"

#include <string>

#include "rex/audio/audio_log.h"

namespace rex::audio {

void AudioService::PendingOutput::SetRenderer(AudioRenderer* renderer) {
  std::lock_guard lock(mutex_);
  renderer_ = renderer;
  if (device_) device_->SetRenderer(renderer);
}

std::string_view AudioService::PendingOutput::DriverName() const {
  std::unique_lock lock(mutex_);
  opened_.wait(lock, [this] { return open_done_; });
  return device_ ? device_->DriverName() : std::string_view{};
}

void AudioService::PendingOutput::Opened(std::unique_ptr<SdlAudioOutput> device) {
  std::lock_guard lock(mutex_);
  device_ = std::move(device);
  if (device_) device_->SetRenderer(renderer_);
  open_done_ = true;
  opened_.notify_all();
}

void AudioService::PendingOutput::Close() {
  std::lock_guard lock(mutex_);
  device_.reset();
}

AudioService::~AudioService() { Stop(); }

Result<void> AudioService::Start(kernel::TitleRuntime& runtime) {
  (void)runtime;
  Stop();
  // SDL's own set-up is done here, on the process's main thread, so the opening thread only
  // starts the audio subsystem.
  SDL_Init(0);
  output_ = std::make_unique<PendingOutput>();
  started_ = true;
  opener_ = std::thread([this] { OpenDevice(); });
  return {};
}

void AudioService::OpenDevice() {
  std::string failure;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
    subsystem_started_ = true;
    auto opened = SdlAudioOutput::Open();
    if (opened) {
      log::Info(kAudioLog, "audio output on SDL's {} driver", (*opened)->DriverName());
      output_->Opened(std::move(*opened));
      return;
    }
    failure = opened.error().message;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    subsystem_started_ = false;
  } else {
    failure = SDL_GetError();
  }

  log::Warning(kAudioLog, "no audio device ({}); sound plays silently through SDL's dummy driver", failure);
  SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, "dummy", SDL_HINT_OVERRIDE);
  std::unique_ptr<SdlAudioOutput> device;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
    subsystem_started_ = true;
    auto opened = SdlAudioOutput::Open();
    if (opened) {
      device = std::move(*opened);
    } else {
      log::Error(kAudioLog, "SDL's dummy audio driver opens no device either: {}", opened.error().message);
    }
  } else {
    log::Error(kAudioLog, "SDL's dummy audio driver does not start either: {}", SDL_GetError());
  }
  SDL_ResetHint(SDL_HINT_AUDIODRIVER);
  output_->Opened(std::move(device));
}

void AudioService::Stop() {
  if (opener_.joinable()) opener_.join();
  if (output_) output_->Close();
  output_.reset();
  started_ = false;
  if (subsystem_started_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  subsystem_started_ = false;
}

Result<AudioOutput*> AudioService::OpenOutput() {
  if (!started_) return MakeError(ErrorKind::kUnsupported, "the audio service is not started");
  return static_cast<AudioOutput*>(output_.get());
}

AudioOutput* AudioService::output() { return output_.get(); }

}  // namespace rex::audio
