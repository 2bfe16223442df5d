#include "rex/hid/input_service.h"

#include <SDL.h>

#include "rex/base/file_read.h"
#include "rex/base/log.h"
#include "rex/hid/pad_script.h"

namespace rex::hid {
namespace {

constexpr size_t kMaxScriptBytes = 1u << 20;
// The exit code of a run whose pad script waited in vain.
constexpr int kScriptFailedExitCode = 3;
constexpr int64_t kDefaultScriptWaitFrames = 3600;

// The pad script named by `hid.script`, parsed; an error names the file and the line.
// A failed script sets `failed`; the exit code is set when the service stops, after the
// title has returned its own.
Result<std::unique_ptr<PadScriptBackend>> LoadPadScript(const std::string& path, const SettingsRegistry& settings,
                                                        std::atomic<bool>* failed) {
  // Only a regular file: a folder would give a script of no steps and a FIFO would block the
  // start in its open.
  auto bytes = ReadRegularFile(path, kMaxScriptBytes);
  if (!bytes && bytes.error().kind == ErrorKind::kInvalidArgument) {
    return MakeError(ErrorKind::kInvalidArgument, fmt::format("the pad script {} is larger than 1 MiB", path));
  }
  if (!bytes) {
    return MakeError(bytes.error().kind, fmt::format("the pad script {} cannot be read: {}", path, bytes.error().message));
  }
  const std::string text(bytes->begin(), bytes->end());
  auto steps = ParsePadScript(text);
  if (!steps) return MakeError(ErrorKind::kInvalidArgument, fmt::format("pad script {}: {}", path, steps.error().message));
  int64_t wait = settings.GetInt("hid.script_wait_frames", kDefaultScriptWaitFrames);
  if (wait < 1 || wait > INT32_MAX) {
    return MakeError(ErrorKind::kInvalidArgument, "hid.script_wait_frames must be 1 to 2147483647");
  }
  auto quit = [] {
    if (auto* app = app::CurrentTitleApp()) app->RequestQuit();
  };
  auto fail = [failed] {
    failed->store(true);
    if (auto* app = app::CurrentTitleApp()) app->RequestQuit();
  };
  log::Info(log::kHid, "pads follow the script {} ({} steps)", path, steps->size());
  return std::make_unique<PadScriptBackend>(std::move(*steps), static_cast<uint32_t>(wait), quit, fail);
}

}  // namespace

Result<void> InputService::Start(kernel::TitleRuntime& runtime) {
  std::optional<std::string> script = runtime.settings ? runtime.settings->GetText("hid.script") : std::nullopt;
  if (script && !script->empty()) {
    // A scripted run reads no devices: user 0 follows the script, the keyboard stays off.
    auto backend = LoadPadScript(*script, *runtime.settings, &script_failed_);
    if (!backend) return unexpected<Error>(backend.error());
    system_ = std::make_unique<InputSystem>(std::move(*backend));
    SetCurrentInputSystem(system_.get());
    return {};
  }
  if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS) == 0) {
    sdl_started_ = true;
    auto backend = std::make_unique<SdlPadBackend>();
    pads_ = backend.get();
    system_ = std::make_unique<InputSystem>(std::move(backend));
    pads_->OpenAttached();
  } else {
    log::Warning(log::kHid, "No game controllers: {}", SDL_GetError());
    system_ = std::make_unique<InputSystem>(std::make_unique<NullPadBackend>());
  }
  if (runtime.settings) system_->Configure(*runtime.settings);
  SetCurrentInputSystem(system_.get());
  return {};
}

void InputService::HandleEvent(const SDL_Event& event) {
  if (!system_) return;
  if (pads_ && pads_->HandleEvent(event)) return;
  system_->HandleEvent(event);
}

bool InputService::Pump() {
  if (pump_events_ && sdl_started_) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) HandleEvent(e);
  }
  return true;
}

void InputService::Stop() {
  if (script_failed_.exchange(false)) {
    if (auto* app = app::CurrentTitleApp()) app->SetExitCode(kScriptFailedExitCode);
  }
  SetCurrentInputSystem(nullptr);
  system_.reset();
  pads_ = nullptr;
  if (sdl_started_) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS);
  sdl_started_ = false;
}

}  // namespace rex::hid
