// The input stand-in as a runtime service: SDL's game controllers (or no devices when SDL
// cannot start them) and the keyboard, configured from the settings at launch; or, with
// `hid.script` set, user 0's pad played from a script (rex/hid/pad_script.h), and a run
// whose script fails ends with exit code 3.
#pragma once

#include <atomic>
#include <memory>

#include "rex/app/app.h"
#include "rex/hid/input_system.h"
#include "rex/hid/sdl_pad_backend.h"

namespace rex::hid {

class InputService final : public app::TitleService {
 public:
  // With pump_events the service polls SDL's event queue itself (when no window does).
  explicit InputService(bool pump_events) : pump_events_(pump_events) {}
  std::string_view Name() const override { return "input"; }
  Result<void> Start(kernel::TitleRuntime& runtime) override;
  bool Pump() override;
  void Stop() override;

  // An event from the window's pump; a window that pumps the events turns the own pump off.
  void HandleEvent(const SDL_Event& event);
  void SetPumpEvents(bool pump) { pump_events_ = pump; }
  InputSystem* system() { return system_.get(); }

 private:
  bool pump_events_;
  bool sdl_started_ = false;
  std::atomic<bool> script_failed_{false};  // a pad script's wait ran out
  SdlPadBackend* pads_ = nullptr;
  std::unique_ptr<InputSystem> system_;
};

}  // namespace rex::hid
