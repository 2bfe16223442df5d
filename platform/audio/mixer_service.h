// The software mixer as a runtime service: made at launch over the audio service's device
// and installed as the audio kit's backend for as long as the title runs. Add it after the
// rex::audio::AudioService it renders through (services stop in reverse order, so the mixer
// lets go of the device before the device closes).
#pragma once

#include <memory>

#include "platform/audio/software_mixer.h"
#include "rex/app/app.h"
#include "rex/audio/audio_service.h"

namespace platform::audio {

class MixerService final : public rex::app::TitleService {
 public:
  explicit MixerService(rex::audio::AudioService* audio) : audio_(audio) {}
  ~MixerService() override;
  std::string_view Name() const override { return "audio mixer"; }
  rex::Result<void> Start(rex::kernel::TitleRuntime& runtime) override;
  void Stop() override;

  SoftwareMixer* mixer() { return mixer_.get(); }

 private:
  rex::audio::AudioService* audio_;
  std::unique_ptr<SoftwareMixer> mixer_;
  AudioKitBackend* previous_ = nullptr;
};

}  // namespace platform::audio
