// The program's default keyboard-to-pad mapping, written into the runtime's settings layer 1.
#pragma once

#include <span>
#include <string_view>

#include "rex/base/expected.h"
#include "rex/base/settings.h"

namespace host {

struct KeyBindingDefault {
  std::string_view key;
  std::string_view value;
};

rex::Result<void> ApplyDefaultKeyBindings(rex::SettingsRegistry& registry);

// The text of an error as the warning shows it.
std::string ErrorText(const rex::Error& error);

// Names the keyboard mapping, once a process, for a run that goes on with it: only while
// `hid.mnk_mode` is on and no pad script (which leaves the keyboard off) plays player 1's pad.
// Writing the defaults names nothing, since the run may only answer --help or --version.
void LogKeyboardMapping(const rex::SettingsRegistry& settings);

// Lets the next LogKeyboardMapping name the mapping again.
void ResetKeyBindingLog();

}  // namespace host
