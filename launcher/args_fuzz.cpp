// Command arguments as the page or the command-line tool hands them over.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "launcher/args.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto args = zqr::launcher::ParseArgsText(text);
  if (!args) return 0;
  (void)zqr::launcher::TextArg(*args, "path", "validate_game_dir");
  (void)zqr::launcher::TextArg(*args, "sourcePath", "import_game_dir");
  (void)zqr::launcher::SettingsArg(*args, "settings", "save_settings");
  return 0;
}
