// Launch options of the game program: its own "--zqr." options, the window-mode variable and
// the runtime defaults it adds, and the ZQR_ variables that override the options at each read.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "rex/base/cli.h"
#include "rex/base/settings.h"

namespace host {

enum class ScreenMode : uint8_t { kOriginal = 0, kWide16_9 = 1, kFullscreen = 2 };

struct LaunchOptions {
  uint32_t guest_width = 0;
  uint32_t guest_height = 0;
  bool force_1x_msaa = false;
  bool skip_intro_logos = false;
  ScreenMode screen_mode = ScreenMode::kOriginal;
};

// The value of an environment variable; empty when it is not set or empty.
std::string_view GetEnvironmentText(const char* name);

bool ParseBoolWord(std::string_view text, bool fallback);
ScreenMode ParseScreenMode(std::string_view text, ScreenMode fallback);
uint32_t ParseUnsignedDecimal(std::string_view text, uint32_t fallback);

// For an option given without "=": the next argument when it exists and does not begin with
// "--" (index then points at it); otherwise an empty value, index unchanged.
std::string_view TakeOptionValue(std::span<const std::string> args, size_t& index);
void AddDefaultOption(const rex::CLIArgList& parsed, std::vector<std::string>& args, std::string_view key,
                      std::string_view argument);

// The program's own options (consumed here, never seen by the runtime), as --help lists them.
std::span<const rex::SettingInfo> LaunchOptionSettings();

// Turns the process's arguments into the list the runtime receives and records the options.
// A value an option's parser refuses takes the option's default, named in one warning line.
rex::CLIArgList RewriteCommandLine(const rex::CLIArgList& input);

void StoreLaunchOptions(const LaunchOptions& options);
// The recorded options with the ZQR_ variables applied; reads the environment on every call.
LaunchOptions ReadLaunchOptions();

}  // namespace host
