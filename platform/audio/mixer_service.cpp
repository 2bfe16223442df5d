/*
 * Start builds the mixer and installs it as the kit's backend, and Stop undoes both once; the
 * device is opened later, when the mixer calls the opener.
 */
#include "platform/audio/mixer_service.h"

namespace platform::audio {

MixerService::~MixerService() { Stop(); }

rex::Result<void> MixerService::Start(rex::kernel::TitleRuntime&) {
  rex::audio::AudioService* audio = audio_;
  mixer_ = std::make_unique<SoftwareMixer>([audio]() -> rex::Result<rex::audio::AudioOutput*> {
    if (!audio) return rex::MakeError(rex::ErrorKind::kUnsupported, "no audio service");
    return audio->OpenOutput();
  });
  previous_ = InstallAudioKitBackend(mixer_.get());
  return {};
}

void MixerService::Stop() {
  if (!mixer_) return;
  // A backend that was installed over this one stays in place.
  if (InstalledAudioKitBackend() == mixer_.get()) InstallAudioKitBackend(previous_);
  previous_ = nullptr;
  mixer_.reset();
}

}  // namespace platform::audio
