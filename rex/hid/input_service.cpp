#include "rex/hid/input_service.h"

#include <SDL.h>

#include "rex/base/log.h"

namespace rex::hid {

Result<void> InputService::Start(kernel::TitleRuntime& runtime) {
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
  SetCurrentInputSystem(nullptr);
  system_.reset();
  pads_ = nullptr;
  if (sdl_started_) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS);
  sdl_started_ = false;
}

}  // namespace rex::hid
