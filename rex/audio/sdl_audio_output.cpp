#include "rex/audio/sdl_audio_output.h"

#include <cstring>

namespace rex::audio {

Result<std::unique_ptr<SdlAudioOutput>> SdlAudioOutput::Open() {
  std::unique_ptr<SdlAudioOutput> output(new SdlAudioOutput());
  SDL_AudioSpec want{};
  want.freq = static_cast<int>(kOutputSampleRate);
  want.format = AUDIO_F32SYS;
  want.channels = static_cast<Uint8>(kOutputChannels);
  const char* current = SDL_GetCurrentAudioDriver();
  want.samples = current != nullptr && std::strcmp(current, "dummy") == 0 ? kSilentBufferFrames : kSdlBufferFrames;
  want.callback = &SdlAudioOutput::Callback;
  want.userdata = output.get();
  SDL_AudioSpec have{};
  // No changes allowed: SDL converts to the device's own format itself.
  const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (device == 0) return MakeError(ErrorKind::kUnsupported, SDL_GetError());
  output->device_ = device;
  const char* driver = SDL_GetCurrentAudioDriver();
  output->driver_ = driver ? driver : "";
  SDL_PauseAudioDevice(device, 0);
  return output;
}

SdlAudioOutput::~SdlAudioOutput() {
  if (device_ != 0) SDL_CloseAudioDevice(device_);
}

void SdlAudioOutput::SetRenderer(AudioRenderer* renderer) {
  // The device lock is held by SDL's audio thread while the callback runs, so once it is ours
  // the previous renderer is out of the callback.
  SDL_LockAudioDevice(device_);
  renderer_.store(renderer, std::memory_order_release);
  SDL_UnlockAudioDevice(device_);
}

void SDLCALL SdlAudioOutput::Callback(void* user, Uint8* stream, int len) {
  auto* self = static_cast<SdlAudioOutput*>(user);
  const size_t bytes = len > 0 ? static_cast<size_t>(len) : 0;
  const uint32_t frames = static_cast<uint32_t>(bytes / (sizeof(float) * kOutputChannels));
  AudioRenderer* renderer = self->renderer_.load(std::memory_order_acquire);
  if (!renderer || frames == 0) {
    std::memset(stream, 0, bytes);
    return;
  }
  renderer->Render(reinterpret_cast<float*>(stream), frames);
  const size_t done = size_t{frames} * sizeof(float) * kOutputChannels;
  if (done < bytes) std::memset(stream + done, 0, bytes - done);
}

}  // namespace rex::audio
