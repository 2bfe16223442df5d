#include "rex/audio/audio_service.h"

#include <dlfcn.h>
#include <strings.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "rex/audio/audio_log.h"

namespace rex::audio {
namespace {

// When SDL_AUDIODRIVER names no driver, the drivers tried in turn: the sound servers first,
// then ALSA's devices. SDL's own order would reach ALSA, whose default device may lead
// nowhere on a machine without a sound card, before a server.
constexpr const char* kDriverOrder[] = {"pipewire", "pulseaudio", "alsa"};

// ALSA's library reports its failures itself, on standard error, through an error handler
// that a program may replace (snd_lib_error_set_handler; a null handler is the library's
// own). While the device is probed the handler is a quiet one, so that a machine without a
// sound card sees only our one warning. The library is the one SDL loads: opening it here
// adds a reference to the same copy.
using AlsaErrorHandler = void (*)(const char* file, int line, const char* function, int error, const char* format, ...);
using AlsaSetErrorHandler = int (*)(AlsaErrorHandler handler);

void QuietAlsaErrors(const char*, int, const char*, int, const char*, ...) {}

class QuietAlsaScope {
 public:
  QuietAlsaScope() {
    library_ = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    if (library_ == nullptr) return;
    set_ = reinterpret_cast<AlsaSetErrorHandler>(dlsym(library_, "snd_lib_error_set_handler"));
    if (set_ != nullptr) set_(&QuietAlsaErrors);
  }
  ~QuietAlsaScope() {
    if (set_ != nullptr) set_(nullptr);
    if (library_ != nullptr) dlclose(library_);
  }
  QuietAlsaScope(const QuietAlsaScope&) = delete;
  QuietAlsaScope& operator=(const QuietAlsaScope&) = delete;

 private:
  void* library_ = nullptr;
  AlsaSetErrorHandler set_ = nullptr;
};

bool DriverBuiltIn(std::string_view name) {
  for (int i = 0; i < SDL_GetNumAudioDrivers(); ++i) {
    const char* d = SDL_GetAudioDriver(i);
    if (d != nullptr && name == d) return true;
  }
  return false;
}

}  // namespace

bool AlsaMayPlay(const std::filesystem::path& devices, const std::filesystem::path& home) {
  if (std::getenv("ALSA_CONFIG_PATH") != nullptr) return true;
  std::error_code ec;
  if (std::filesystem::exists("/etc/asound.conf", ec)) return true;
  if (!home.empty() && std::filesystem::exists(home / ".asoundrc", ec)) return true;
  for (std::filesystem::directory_iterator it(devices, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.starts_with("pcmC") && name.ends_with("p")) return true;
  }
  return false;
}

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

void AudioService::PendingOutput::Opened(std::unique_ptr<AudioOutput> device) {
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

std::unique_ptr<SdlAudioOutput> AudioService::TryDriver(const char* driver, std::string* failure) {
  if (driver != nullptr) SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, driver, SDL_HINT_OVERRIDE);
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    *failure = SDL_GetError();
    return nullptr;
  }
  subsystem_started_ = true;
  auto opened = SdlAudioOutput::Open();
  if (opened) return std::move(*opened);
  *failure = opened.error().message;
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  subsystem_started_ = false;
  return nullptr;
}

Result<void> AudioService::Start(kernel::TitleRuntime& runtime) {
  (void)runtime;
  Stop();
  // SDL's own set-up is done here, on the process's main thread, so the opening thread only
  // starts the audio subsystem.
  SDL_Init(0);
  output_ = std::make_unique<PendingOutput>();
  started_ = true;
  opener_ = SDL_CreateThread(
      [](void* self) {
        static_cast<AudioService*>(self)->OpenDevice();
        return 0;
      },
      "audio open", this);
  if (opener_ == nullptr) {
    log::Warning(kAudioLog, "no thread to open the audio device on ({}); it opens now", SDL_GetError());
    OpenDevice();
  }
  return {};
}

void AudioService::OpenDevice() {
  const char* chosen = std::getenv("SDL_AUDIODRIVER");
  if (chosen != nullptr && ::strcasecmp(chosen, "dummy") == 0) {
    // The user's choice of no device: the silent output plays as SDL's dummy driver would.
    log::Info(kAudioLog, "audio output on the dummy driver, which plays to no one");
    output_->Opened(std::make_unique<SilentAudioOutput>(kSilentBufferFrames));
    return;
  }
  std::vector<std::string> failures;
  std::unique_ptr<SdlAudioOutput> device;
  {
    QuietAlsaScope quiet;
    std::string failure;
    if (chosen != nullptr && chosen[0] != '\0') {
      // The user's choice, as SDL reads it.
      device = TryDriver(nullptr, &failure);
      if (!device) failures.push_back(failure);
    } else {
      for (const char* driver : kDriverOrder) {
        if (!DriverBuiltIn(driver)) continue;
        // SDL's ALSA driver takes a tenth of a second to give up (its device watcher sleeps
        // that long before it can be stopped): a machine without a sound card skips it.
        const char* home = std::getenv("HOME");
        if (std::string_view(driver) == "alsa" && !AlsaMayPlay("/dev/snd", home != nullptr ? home : "")) {
          failures.push_back("alsa: no playback device in /dev/snd and no ALSA configuration of this machine");
          continue;
        }
        device = TryDriver(driver, &failure);
        if (device) break;
        failures.push_back(fmt::format("{}: {}", driver, failure));
      }
    }
    SDL_ResetHint(SDL_HINT_AUDIODRIVER);
  }
  if (device) {
    log::Info(kAudioLog, "audio output on SDL's {} driver", device->DriverName());
    output_->Opened(std::move(device));
    return;
  }

  std::string why;
  for (const std::string& f : failures) why += (why.empty() ? "" : "; ") + f;
  if (why.empty()) why = "SDL has none of the drivers pipewire, pulseaudio and alsa";
  log::Warning(kAudioLog, "no audio device ({}); sound plays silently through the dummy driver", why);
  output_->Opened(std::make_unique<SilentAudioOutput>(kSilentBufferFrames));
}

void AudioService::Stop() {
  if (opener_ != nullptr) SDL_WaitThread(opener_, nullptr);
  opener_ = nullptr;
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
