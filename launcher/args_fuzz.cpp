// Command arguments as the page or the command-line tool hands them over, and the
// window program's own command line.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/args.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  // The window program's command line: the bytes split at NUL into arguments.
  std::vector<std::string> words{"zqr_vexo_launcher_pc"};
  for (size_t start = 0; start <= text.size();) {
    size_t end = text.find('\0', start);
    if (end == std::string_view::npos) end = text.size();
    words.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  std::vector<const char*> argv;
  for (auto& w : words) argv.push_back(w.c_str());
  (void)launcher::ParseShellArguments(static_cast<int>(argv.size()), argv.data(), true);

  auto args = launcher::ParseArgsText(text);
  if (!args) return 0;
  (void)launcher::TextArg(*args, "path", "validate_game_dir");
  (void)launcher::TextArg(*args, "sourcePath", "import_game_dir");
  (void)launcher::SettingsArg(*args, "settings", "save_settings");
  return 0;
}
