// Settings file text and the save_settings value reader on arbitrary bytes, and the settings
// file itself: the bytes stored as zqr_settings.json in a scratch app data folder, loaded,
// saved over and loaded again. A file loads as what its text reads as (the defaults when it
// does not read, or is not UTF-8); what is saved loads back; a file that did not load is kept
// beside the new one with its bytes.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>

#include <nlohmann/json.hpp>

#include "launcher/fs_util.h"
#include "launcher/records.h"
#include "launcher/settings_file.h"
#include "testing/launcher/fuzz_scratch.h"

namespace fs = std::filesystem;

namespace {

const fs::path& Scratch() {
  static const test::launcher::FuzzScratchFolder root("zqr_settings_fuzz");
  return root.path();
}

std::string Contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto record = launcher::ReadAppSettingsText(text);
  if (record) {
    // What loads must save and load back to the same record.
    auto again = launcher::ReadAppSettingsText(launcher::ToPrettyJson(*record));
    if (!again || !(*again == *record)) __builtin_trap();
  }
  auto value = nlohmann::ordered_json::parse(text.begin(), text.end(), nullptr, false);
  if (!value.is_discarded()) (void)launcher::ReadAppSettingsValue(value);

  const fs::path& app = Scratch();
  const fs::path file = app / launcher::kSettingsFileName;
  fs::path bad = file;
  bad += launcher::kBrokenSettingsSuffix;
  std::error_code ec;
  fs::remove(bad, ec);
  std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
  const bool loads = record && launcher::LossyUtf8(text) == text;
  const launcher::AppSettings loaded = launcher::LoadSettingsFromFolder(app);
  if (!(loaded == (loads ? *record : launcher::AppSettings{}))) __builtin_trap();
  launcher::AppSettings changed = loaded;
  changed.onboardingCompleted = !changed.onboardingCompleted;
  if (!launcher::SaveSettingsToFolder(app, changed)) __builtin_trap();
  if (!(launcher::LoadSettingsFromFolder(app) == changed)) __builtin_trap();
  if (launcher::PathExists(bad) == loads) __builtin_trap();
  if (!loads && Contents(bad) != text) __builtin_trap();
  return 0;
}
