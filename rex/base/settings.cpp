#include "rex/base/settings.h"

#include <charconv>
#include <cstdlib>

#include "rex/base/log.h"

namespace rex {
namespace {

enum class Kind { kText, kBool, kLevel, kInt };

Kind KindOf(std::string_view key) {
  static constexpr std::pair<std::string_view, Kind> kKnown[] = {
      {"gpu.vsync", Kind::kBool},
      {"gpu.device", Kind::kText},
      {"gpu.device_journal", Kind::kBool},
      {"ui.fullscreen", Kind::kBool},
      {"ui.fullscreen_exclusive", Kind::kBool},
      {"hid.mnk_mode", Kind::kBool},
      {"hid.script", Kind::kText},
      {"hid.script_wait_frames", Kind::kInt},
      {"gpu.xenos.present_letterbox", Kind::kBool},
      {"gpu.vulkan.log_debug_messages", Kind::kBool},
      {"log.level", Kind::kLevel},
      {"ui.video_mode_width", Kind::kInt},
      {"ui.video_mode_height", Kind::kInt},
      {"net.port_base", Kind::kInt},
      {"net.bind_addr", Kind::kText},
      {"net.beacon_port", Kind::kInt},
      {"net.beacon_addr", Kind::kText},
      {"net.link_timeout_ms", Kind::kInt},
      {"net.qos_rtt_ms", Kind::kInt},
      {"net.qos_timeout_ms", Kind::kInt},
      {"net.request_delay_frames", Kind::kInt},
      {"net.live_dir", Kind::kText},
      {"net.input_log", Kind::kText},
      {"net.input_log_ram", Kind::kText},
      {"xam.user_name", Kind::kText},
      {"xam.user_xuid", Kind::kText},
      {"xam.live", Kind::kBool},
      {"xam.auto_dialogs", Kind::kBool},
      {"xam.game_region", Kind::kInt},
      {"xam.language", Kind::kInt},
  };
  for (const auto& [k, kind] : kKnown) {
    if (k == key) return kind;
  }
  return Kind::kText;
}

bool ValidKey(std::string_view key) {
  if (key.empty() || key.front() == '.' || key.back() == '.') return false;
  for (char c : key) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
              c == '.' || c == '-';
    if (!ok) return false;
  }
  return true;
}

bool ParseInt(std::string_view text, int64_t* out) {
  if (text.empty()) return false;
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), *out);
  return ec == std::errc() && p == text.data() + text.size();
}

}  // namespace

SettingsRegistry::SettingsRegistry() = default;

bool SettingsRegistry::ParseBool(std::string_view text, bool* out) {
  if (text == "true" || text == "1" || text == "yes" || text == "on" || text.empty()) {
    *out = true;
    return true;
  }
  if (text == "false" || text == "0" || text == "no" || text == "off") {
    *out = false;
    return true;
  }
  return false;
}

Result<void> SettingsRegistry::SetText(SettingLayer layer, std::string_view key, std::string_view value) {
  int index = static_cast<int>(layer);
  if (index < 0 || index >= kSettingLayerCount) {
    return MakeError(ErrorKind::kInvalidArgument, fmt::format("no settings layer {}", index), index);
  }
  if (!ValidKey(key)) {
    return MakeError(ErrorKind::kInvalidArgument, fmt::format("invalid setting key '{}'", key));
  }
  switch (KindOf(key)) {
    case Kind::kBool: {
      bool b;
      if (!ParseBool(value, &b)) {
        return MakeError(ErrorKind::kInvalidArgument, fmt::format("{} expects true or false, not '{}'", key, value));
      }
      break;
    }
    case Kind::kLevel: {
      log::Level level;
      if (!log::ParseLevel(value, &level)) {
        return MakeError(ErrorKind::kInvalidArgument, fmt::format("{} expects a log level, not '{}'", key, value));
      }
      break;
    }
    case Kind::kInt: {
      int64_t v;
      if (!ParseInt(value, &v)) {
        return MakeError(ErrorKind::kInvalidArgument, fmt::format("{} expects a number, not '{}'", key, value));
      }
      break;
    }
    case Kind::kText:
      break;
  }
  std::lock_guard lock(mutex_);
  layers_[index].insert_or_assign(std::string(key), std::string(value));
  return {};
}

void SettingsRegistry::Clear(SettingLayer layer) {
  std::lock_guard lock(mutex_);
  layers_[static_cast<int>(layer)].clear();
}

std::optional<std::string> SettingsRegistry::GetText(std::string_view key) const {
  std::lock_guard lock(mutex_);
  for (int i = kSettingLayerCount - 1; i >= 0; --i) {
    auto it = layers_[i].find(key);
    if (it != layers_[i].end()) return it->second;
  }
  return std::nullopt;
}

std::optional<std::string> SettingsRegistry::GetLayerText(SettingLayer layer, std::string_view key) const {
  std::lock_guard lock(mutex_);
  const auto& map = layers_[static_cast<int>(layer)];
  auto it = map.find(key);
  if (it == map.end()) return std::nullopt;
  return it->second;
}

bool SettingsRegistry::GetBool(std::string_view key, bool fallback) const {
  auto text = GetText(key);
  bool b;
  if (text && ParseBool(*text, &b)) return b;
  return fallback;
}

int64_t SettingsRegistry::GetInt(std::string_view key, int64_t fallback) const {
  auto text = GetText(key);
  int64_t v;
  if (text && ParseInt(*text, &v)) return v;
  return fallback;
}

std::string SettingsRegistry::UserRoot() const {
  // Set, even to nothing (no folder: what lives there stays in memory), it is used as given.
  if (auto root = GetText("app.user_root")) return *root;
  return DefaultUserRoot();
}

std::string SettingsRegistry::DefaultUserRoot() {
  // The folder the launcher gives the game (its data folder's "user"), so that a save made by
  // either start is found by the other. The XDG base directories: a relative value is ignored,
  // as the XDG rules have it.
  constexpr std::string_view kFolder = "/com.zqrvexo.launcher/user";
  if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && data[0] == '/') {
    return std::string(data) + std::string(kFolder);
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    return std::string(home) + "/.local/share" + std::string(kFolder);
  }
  return {};
}

std::string SettingsRegistry::GetString(std::string_view key, std::string_view fallback) const {
  auto text = GetText(key);
  return text ? *text : std::string(fallback);
}

}  // namespace rex
