/*
 * Writes the default key bindings into the program settings layer and logs the mapping at most
 * once until ResetKeyBindingLog. ApplyDefaultKeyBindings has to come first, as it supplies the
 * default for hid.mnk_mode, and LogKeyboardMapping names nothing while that setting is off or
 * absent.
 */
#include "host/key_bindings.h"

#include "rex/base/log.h"

namespace host {
namespace {

constexpr KeyBindingDefault kRows[] = {
    {"hid.mnk_mode", "true"},
    {"hid.keybind_lstick_up", "W, Up"},
    {"hid.keybind_lstick_down", "S, Down"},
    {"hid.keybind_lstick_left", "A, Left"},
    {"hid.keybind_lstick_right", "D, Right"},
    {"hid.keybind_dpad_up", "Shift+Up"},
    {"hid.keybind_dpad_down", "Shift+Down"},
    {"hid.keybind_dpad_left", "Shift+Left"},
    {"hid.keybind_dpad_right", "Shift+Right"},
    {"hid.keybind_x", "J, Z"},
    {"hid.keybind_a", "K, Space"},
    {"hid.keybind_b", "L, X"},
    {"hid.keybind_y", "I, C"},
    {"hid.keybind_left_shoulder", "U"},
    {"hid.keybind_right_shoulder", "O"},
    {"hid.keybind_left_trigger", "Q"},
    {"hid.keybind_right_trigger", "E"},
    {"hid.keybind_start", "Return"},
    {"hid.keybind_back", "Backspace, Tab"},
};

bool g_logged = false;

}  // namespace

std::string ErrorText(const rex::Error& error) {
  if (error.kind == rex::ErrorKind::kNone) return "Success";
  // With message "refused" and code 7 this gives "refused (code 7)"; code 0 leaves the message
  // bare.
  if (error.code != 0) return fmt::format("{} (code {})", error.message, error.code);
  return error.message;
}

rex::Result<void> ApplyDefaultKeyBindings(rex::SettingsRegistry& registry) {
  for (const auto& row : kRows) {
    auto set = registry.SetText(rex::SettingLayer::kProgram, row.key, row.value);
    if (!set) {
      if (rex::log::kHid.IsEnabled(rex::log::Level::kWarning)) {
        // A named variable, because make_format_args keeps references to its arguments.
        std::string text = ErrorText(set.error());
        rex::log::detail::WriteArgs(rex::log::kHid, rex::log::Level::kWarning,
                                    "Failed to apply PC input default {}='{}': {}",
                                    fmt::make_format_args(row.key, row.value, text));
      }
      // Rows written before the refused one stay in the layer, and the rest are not tried.
      return set;
    }
  }
  return {};
}

void LogKeyboardMapping(const rex::SettingsRegistry& settings) {
  if (g_logged) return;
  // Set before the settings are looked at, so a first call with hid.mnk_mode off also silences a
  // later call with it on.
  g_logged = true;
  const std::optional<std::string> script = settings.GetText("hid.script");
  if (!settings.GetBool("hid.mnk_mode", false) || (script && !script->empty())) return;
  if (rex::log::kHid.IsEnabled(rex::log::Level::kInfo)) {
    rex::log::detail::WriteText(rex::log::kHid, rex::log::Level::kInfo,
                                "Configured PC keyboard-to-XInput mapping (WASD/Arrows + J/K/L/I or Z/Space/X/C)");
  }
}

void ResetKeyBindingLog() { g_logged = false; }

}  // namespace host
