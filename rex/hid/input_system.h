// The input stand-in: a pad backend for users 0-3, the keyboard mapped to user 0 while
// `hid.mnk_mode` is on, and the packet numbers of the controller states.
#pragma once

#include <array>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "rex/base/expected.h"
#include "rex/base/settings.h"
#include "rex/hid/xinput.h"

union SDL_Event;

namespace rex::hid {

// Where pads come from.
class PadBackend {
 public:
  virtual ~PadBackend() = default;
  // The pad of a user; false when the user has no device.
  virtual bool GetPad(int user, XInputGamepad* pad) = 0;
  virtual bool GetCapabilities(int user, XInputCapabilities* caps) = 0;
  virtual bool SetRumble(int user, uint16_t left, uint16_t right) = 0;
};

// No devices at all (headless runs).
class NullPadBackend final : public PadBackend {
 public:
  bool GetPad(int, XInputGamepad*) override { return false; }
  bool GetCapabilities(int, XInputCapabilities*) override { return false; }
  bool SetRumble(int, uint16_t, uint16_t) override { return false; }
};

// ---- key bindings -----------------------------------------------------------------------

enum KeyModifier : uint8_t { kModShift = 1, kModCtrl = 2, kModAlt = 4 };

struct KeyAlternative {
  int32_t key;        // an SDL key code
  uint8_t modifiers;  // KeyModifier bits
  bool operator==(const KeyAlternative&) const = default;
};

// Parses "W, Up" or "Shift+Up": alternatives separated by ", ", modifiers joined by "+".
Result<std::vector<KeyAlternative>> ParseKeyBinding(std::string_view text);

// What a binding drives.
enum class PadTarget {
  kLeftStickUp, kLeftStickDown, kLeftStickLeft, kLeftStickRight,
  kDpadUp, kDpadDown, kDpadLeft, kDpadRight,
  kX, kA, kB, kY, kLeftShoulder, kRightShoulder, kLeftTrigger, kRightTrigger, kStart, kBack,
};

struct BindingSetting {
  std::string_view key;  // the hid.keybind_* setting
  PadTarget target;
};
// The eighteen bindings, in setting order.
const std::array<BindingSetting, 18>& BindingSettings();

struct Binding {
  PadTarget target;
  KeyAlternative alternative;
};

// The keyboard's pad: which keys and modifiers are down, and what the bindings make of them.
class KeyboardMapper {
 public:
  // Reads the eighteen settings; a text that does not parse gives one warning naming the
  // setting and is skipped.
  void Configure(const SettingsRegistry& settings);
  void SetBindings(std::vector<Binding> bindings) { bindings_ = std::move(bindings); }

  void KeyDown(int32_t key) { down_.insert(key); }
  void KeyUp(int32_t key) { down_.erase(key); }
  void SetModifiers(uint8_t modifiers) { modifiers_ = modifiers; }
  void ReleaseAll() { down_.clear(); modifiers_ = 0; }

  struct Output {
    XInputGamepad pad;
    bool stick_x = false, stick_y = false;  // whether a bound stick key is down per axis
    bool left_trigger = false, right_trigger = false;
  };
  Output Map() const;

 private:
  std::vector<Binding> bindings_;
  std::set<int32_t> down_;
  uint8_t modifiers_ = 0;
};

// ---- the system -------------------------------------------------------------------------

class InputSystem {
 public:
  explicit InputSystem(std::unique_ptr<PadBackend> backend);

  // Reads `hid.mnk_mode` and the key bindings.
  void Configure(const SettingsRegistry& settings);
  void SetKeyboardEnabled(bool enabled) { keyboard_enabled_ = enabled; }
  KeyboardMapper& keyboard() { return keyboard_; }
  PadBackend& backend() { return *backend_; }

  // Feeds one host event (keys; pads go to the SDL backend, which handles its own events).
  void HandleEvent(const SDL_Event& event);

  uint32_t GetState(uint32_t user, XInputState* state);
  uint32_t GetCapabilities(uint32_t user, XInputCapabilities* caps);
  uint32_t SetState(uint32_t user, const XInputVibration* vibration);

 private:
  std::mutex mutex_;
  std::unique_ptr<PadBackend> backend_;
  KeyboardMapper keyboard_;
  bool keyboard_enabled_ = false;
  std::array<XInputGamepad, kMaxUsers> last_{};
  std::array<uint32_t, kMaxUsers> packet_{};
  std::array<bool, kMaxUsers> seen_{};
};

// The system the Xam calls use (the null backend until one is installed).
InputSystem& CurrentInputSystem();
void SetCurrentInputSystem(InputSystem* system);

}  // namespace rex::hid
