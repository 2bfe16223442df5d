// The launcher's command handlers on arbitrary calls: one command with its argument text, over
// an app data folder and a player's folder whose settings file and files come from the input,
// with a failure injected at one of the fault points. The host double has no game program (the
// launch stops at "not found"), no window around it and an opener that does not exist, so no
// input starts a program or opens a browser. A command that succeeds answers JSON; an import
// that succeeds leaves a title folder in the storage and the settings pointing at it; no import
// leaves its staging folder behind; a delete leaves no stored copy; a saved record loads back.
//
// Input: byte 0 picks the command, byte 1 the fault (bits 0-2: the point, 7 none; bits 3-5: which
// of its occurrences fails; bits 6-7: the errno), then three pieces separated by NUL: the
// argument text (JSON), the settings file (absent when the input has no second NUL), and the
// files: lines "path" (a folder when it ends in '/') or "path=content", below the scratch folder,
// which holds the app data folder "app". "$SCRATCH" in the argument text and the settings file
// stands for the scratch folder's path; an input whose folder paths lead elsewhere is skipped.
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include <nlohmann/json.hpp>

#include "launcher/fs_util.h"
#include "launcher/launcher.h"
#include "launcher/records.h"
#include "launcher/settings_file.h"
#include "launcher/title_folder.h"
#include "testing/launcher/fault_injection.h"
#include "testing/launcher/fuzz_scratch.h"

namespace fs = std::filesystem;

namespace {

constexpr std::array<const char*, 11> kNames = {
    "load_settings",    "save_settings",      "validate_game_dir", "import_game_dir",
    "delete_game_data", "clear_shader_cache", "launch_game",       "get_game_status",
    "list_mods",        "open_mods_folder",   "open_releases_page",
};
constexpr std::array<launcher::FaultPoint, 7> kPoints = {
    launcher::FaultPoint::kCopyFile,     launcher::FaultPoint::kListFolder,
    launcher::FaultPoint::kRemoveEntry,  launcher::FaultPoint::kRename,
    launcher::FaultPoint::kCreateFolder, launcher::FaultPoint::kWriteSettings,
    launcher::FaultPoint::kJob,
};
constexpr std::array<int, 4> kErrors = {ENOSPC, EACCES, EIO, EBUSY};

const fs::path& Scratch() {
  static const test::launcher::FuzzScratchFolder root("zqr_commands_fuzz");
  return root.path();
}

class FuzzHost : public launcher::LauncherHost {
 public:
  launcher::Outcome<fs::path> AppDataFolder() override { return Scratch() / "app"; }
  void SendEvent(std::string_view, const std::string&) override {}
  std::optional<fs::path> OwnExecutable() override { return std::nullopt; }
  std::optional<fs::path> WorkingFolder() override { return std::nullopt; }
  std::string OpenerProgram() override { return (Scratch() / "no-opener" / "open").native(); }
};

launcher::Launcher& TheLauncher() {
  static launcher::Launcher* instance = [] {
    launcher::LauncherOptions options;
    options.releases_url = "https://example.org/releases";
    options.worker_threads = 1;
    options.blocking_threads = 1;
    return new launcher::Launcher(std::make_shared<FuzzHost>(), options);
  }();
  return *instance;
}

// Whether a folder path the commands would read stays inside the scratch folder.
bool StaysInside(std::string_view text) {
  const std::string trimmed = launcher::TrimUnicodeWhiteSpace(text);
  if (trimmed.empty()) return true;
  const std::string& root = Scratch().native();
  return trimmed.starts_with(root) && (trimmed.size() == root.size() || trimmed[root.size()] == '/') &&
         trimmed.find("..") == std::string::npos;
}

std::string WithScratch(std::string_view text) {
  static constexpr std::string_view kToken = "$SCRATCH";
  std::string out;
  for (size_t at = 0;;) {
    const size_t hit = text.find(kToken, at);
    out.append(text.substr(at, hit - at));
    if (hit == std::string_view::npos) return out;
    out += Scratch().native();
    at = hit + kToken.size();
  }
}

bool PathArgStaysInside(const launcher::Json& args, const char* key) {
  if (!args.is_object()) return true;
  auto it = args.find(key);
  return it == args.end() || !it->is_string() || StaysInside(it->get_ref<const std::string&>());
}

void MakeFiles(std::string_view tree) {
  size_t made = 0;
  for (size_t at = 0; at <= tree.size() && made < 24;) {
    size_t end = tree.find('\n', at);
    if (end == std::string_view::npos) end = tree.size();
    const std::string_view line = tree.substr(at, end - at);
    at = end + 1;
    const size_t eq = line.find('=');
    const std::string_view name = line.substr(0, std::min<size_t>(eq, 120));
    if (name.empty() || name[0] == '/' || name.find("..") != std::string_view::npos ||
        name.find('\0') != std::string_view::npos) {
      continue;
    }
    const fs::path path = Scratch() / std::string(name);
    std::error_code ec;
    ++made;
    if (name.back() == '/') {
      fs::create_directories(path, ec);
      continue;
    }
    fs::create_directories(path.parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (eq != std::string_view::npos) out << line.substr(eq + 1);
  }
}

void Check(bool holds) {
  if (!holds) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const std::string name = kNames[data[0] % kNames.size()];
  const uint8_t fault = data[1];
  const std::string_view rest(reinterpret_cast<const char*>(data) + 2, size - 2);
  const size_t cut1 = rest.find('\0');
  const std::string args_text = WithScratch(rest.substr(0, cut1));
  const size_t cut2 = cut1 == std::string_view::npos ? cut1 : rest.find('\0', cut1 + 1);
  std::optional<std::string> settings_text;
  std::string_view files;
  if (cut2 != std::string_view::npos) {
    settings_text = WithScratch(rest.substr(cut1 + 1, cut2 - cut1 - 1));
    files = rest.substr(cut2 + 1);
  }

  launcher::Json args = launcher::Json::parse(args_text.begin(), args_text.end(), nullptr, false);
  if (args.is_discarded()) args = nullptr;
  if (!PathArgStaysInside(args, "path") || !PathArgStaysInside(args, "sourcePath")) return 0;
  if (settings_text) {
    auto record = launcher::ReadAppSettingsText(*settings_text);
    if (record && !StaysInside(record->gameDataPath)) return 0;
  }

  // A fresh scratch folder for each input.
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(Scratch(), ec)) fs::remove_all(entry.path(), ec);
  const fs::path app = Scratch() / "app";
  fs::create_directories(app, ec);
  if (settings_text) std::ofstream(app / launcher::kSettingsFileName, std::ios::binary) << *settings_text;
  MakeFiles(files);

  const bool faulty = (fault & 7) < kPoints.size();
  if (faulty) {
    auto seen = std::make_shared<int>(0);
    test::launcher::SetFaultHook([point = kPoints[fault & 7], nth = (fault >> 3) & 7, err = kErrors[fault >> 6],
                                      seen](launcher::FaultPoint p, const fs::path&) {
      return p == point && (*seen)++ == nth ? err : 0;
    });
  }
  const launcher::Reply reply = TheLauncher().Call(name, args);
  if (faulty) test::launcher::SetFaultHook(nullptr);

  Check(!reply.text.empty());
  if (reply.ok) Check(nlohmann::json::accept(reply.text));
  const fs::path stored = app / launcher::kUnpackedName;
  if (name == "import_game_dir") {
    if (!faulty) Check(!launcher::PathExists(app / launcher::kStagingName));
    if (reply.ok) {
      Check(launcher::IsRegularFile(stored / launcher::kTitleImageName));
      Check(launcher::LoadSettingsFromFolder(app).gameDataPath == launcher::PathText(stored));
    }
  } else if (name == "delete_game_data" && reply.ok) {
    Check(!launcher::PathExists(stored));
  } else if (name == "save_settings" && reply.ok) {
    auto answered = launcher::ReadAppSettingsText(reply.text);
    Check(answered && launcher::LoadSettingsFromFolder(app) == *answered);
  }
  return 0;
}
