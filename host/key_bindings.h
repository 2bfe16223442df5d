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

// Lets the next ApplyDefaultKeyBindings log the mapping again.
void ResetKeyBindingLog();

}  // namespace host
