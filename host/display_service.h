// The game program's window and drawing device as a runtime service: opens the window on the
// process's main thread (or notes that there is no display and draws offscreen), installs the
// Vulkan device the title's device creation makes, and pumps the window's events, handing keys
// and pads to the input service.
#pragma once

#include <memory>

#include "rex/app/app.h"
#include "rex/hid/input_service.h"
#include "rex/ui/window.h"

namespace host {

class DisplayService final : public rex::app::TitleService {
 public:
  explicit DisplayService(rex::hid::InputService* input) : input_(input) {}
  std::string_view Name() const override { return "display"; }
  rex::Result<void> Start(rex::kernel::TitleRuntime& runtime) override;
  bool Pump() override;
  void Stop() override;

 private:
  rex::hid::InputService* input_;
  std::unique_ptr<rex::ui::Window> window_;
};

// The window's size: the guest size the options ask for, else 1280 x 720.
void WindowSize(const rex::SettingsRegistry& settings, uint32_t* width, uint32_t* height);

}  // namespace host
