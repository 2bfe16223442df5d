// Feeds arbitrary texts to the key bindings: each line of the input is the text of one
// hid.keybind_* setting, in the order of BindingSettings() (lines past the eighteenth are
// ignored). Every line goes through the key-binding parser; then the settings are read by the
// keyboard mapper as the game program reads them at start, and each key a line binds is pressed
// with exactly its modifiers: the pad must then show that line's target (a more specific
// binding of the same key never hides it, as none has more modifiers than those held).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "rex/base/settings.h"
#include "rex/hid/input_system.h"

namespace {

using rex::hid::PadTarget;

bool Shows(const rex::hid::KeyboardMapper::Output& out, PadTarget target) {
  using namespace rex::hid;
  switch (target) {
    case PadTarget::kLeftStickUp:
    case PadTarget::kLeftStickDown: return out.stick_y;
    case PadTarget::kLeftStickLeft:
    case PadTarget::kLeftStickRight: return out.stick_x;
    case PadTarget::kLeftTrigger: return out.left_trigger && out.pad.left_trigger == 255;
    case PadTarget::kRightTrigger: return out.right_trigger && out.pad.right_trigger == 255;
    case PadTarget::kDpadUp: return (out.pad.buttons & kButtonDpadUp) != 0;
    case PadTarget::kDpadDown: return (out.pad.buttons & kButtonDpadDown) != 0;
    case PadTarget::kDpadLeft: return (out.pad.buttons & kButtonDpadLeft) != 0;
    case PadTarget::kDpadRight: return (out.pad.buttons & kButtonDpadRight) != 0;
    case PadTarget::kX: return (out.pad.buttons & kButtonX) != 0;
    case PadTarget::kA: return (out.pad.buttons & kButtonA) != 0;
    case PadTarget::kB: return (out.pad.buttons & kButtonB) != 0;
    case PadTarget::kY: return (out.pad.buttons & kButtonY) != 0;
    case PadTarget::kLeftShoulder: return (out.pad.buttons & kButtonLeftShoulder) != 0;
    case PadTarget::kRightShoulder: return (out.pad.buttons & kButtonRightShoulder) != 0;
    case PadTarget::kStart: return (out.pad.buttons & kButtonStart) != 0;
    case PadTarget::kBack: return (out.pad.buttons & kButtonBack) != 0;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto& settings_table = rex::hid::BindingSettings();
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  rex::SettingsRegistry settings;
  std::vector<std::pair<PadTarget, rex::hid::KeyAlternative>> bound;
  for (size_t line = 0; line < settings_table.size() && !rest.empty(); ++line) {
    const size_t nl = rest.find('\n');
    const std::string_view text = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
    auto r = rex::hid::ParseKeyBinding(text);
    if (r) {
      for (const auto& alt : *r) {
        if (alt.modifiers > 7) __builtin_trap();
        bound.emplace_back(settings_table[line].target, alt);
      }
    }
    // A text the settings refuse (not one of the program's) is left out of both.
    if (!settings.SetText(rex::SettingLayer::kCommandLine, settings_table[line].key, text)) {
      if (r) bound.resize(bound.size() - r->size());
    }
  }
  rex::hid::KeyboardMapper mapper;
  mapper.Configure(settings);
  for (const auto& [target, alt] : bound) {
    mapper.ReleaseAll();
    mapper.SetModifiers(alt.modifiers);
    mapper.KeyDown(alt.key);
    const rex::hid::KeyboardMapper::Output out = mapper.Map();
    if (!Shows(out, target)) __builtin_trap();
    if (out.pad.thumb_lx < -32767 || out.pad.thumb_ly < -32767) __builtin_trap();
  }
  return 0;
}
