// The option values of the game program's command line, which the launcher writes from its
// settings and a player may type: any bytes as the arguments (split at NUL bytes), read as the
// program reads them at start. The list is parsed and rewritten with the program's own options
// and defaults, each option is set in the settings (refused when its value is not of the
// setting's kind), and every value goes through the readers that take such values: the log
// level, the bind address, the work-RAM range of the input log, the player's name and XUID,
// and the launch options' words and numbers (the readers of the ZQR_ variables too; the
// variables themselves are not set, as the program remembers each refused value to warn of it
// once). A bind address a reader accepts must read the same when it is written back.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/launch_options.h"
#include "platform/net/net_backend.h"
#include "platform/xam/users.h"
#include "rex/base/cli.h"
#include "rex/base/log.h"
#include "rex/base/settings.h"
#include "title/net/match/match_frame_state.h"

namespace {

constexpr size_t kMaxArguments = 32;

void ReadValue(std::string_view value) {
  rex::log::Level level;
  (void)rex::log::ParseLevel(value, &level);
  uint32_t ip = 0;
  if (platform::net::ParseIpv4(value, &ip)) {
    uint32_t again = 0;
    if (!platform::net::ParseIpv4(platform::net::FormatIpv4(ip), &again) || again != ip) __builtin_trap();
  }
  if (auto range = title::net::ParseWorkRamRange(value)) {
    if (range->length == 0) __builtin_trap();
  }
  (void)host::ParseBoolWord(value, false);
  (void)host::ParseScreenMode(value, host::ScreenMode::kOriginal);
  (void)host::ParseUnsignedDecimal(value, 0);
  bool flag = false;
  (void)rex::SettingsRegistry::ParseBool(value, &flag);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> args(1);
  for (size_t i = 0; i < size && args.size() <= kMaxArguments; ++i) {
    if (data[i] == 0) {
      args.emplace_back();
    } else {
      args.back().push_back(static_cast<char>(data[i]));
    }
  }
  const rex::CLIArgList parsed = rex::CLIArgList::Parse(args);
  const rex::CLIArgList rewritten = host::RewriteCommandLine(parsed);

  rex::SettingsRegistry settings;
  settings.Describe(host::LaunchOptionSettings());
  // The nearest known key is looked up once an input (the program warns of each unknown key
  // once): it compares the key with every known one, so only short keys are looked up.
  bool suggested = false;
  for (const auto& [key, value] : rewritten.Options()) {
    (void)settings.SetText(rex::SettingLayer::kCommandLine, key, value);
    if (!suggested && key.size() <= 12 && settings.FindSetting(key) == nullptr) {
      (void)settings.NearestKnownKey(key);
      suggested = true;
    }
    ReadValue(value);
  }
  (void)settings.UserRoot();
  platform::xam::Users users(&settings);
  if (users.Name(0).empty() || users.Xuid(0) == 0) __builtin_trap();
  return 0;
}
