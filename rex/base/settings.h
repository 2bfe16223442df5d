// The layered settings store of the runtime. A read takes the value of the highest layer that
// holds the key. Keys the runtime knows are checked against their type; unknown keys are kept.
// The settings the runtime knows, and those a program adds, are described once, in the table
// that --help prints.
#pragma once

#include <array>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "rex/base/expected.h"

namespace rex {

enum class SettingLayer : int {
  kDefaults = 0,     // the runtime's own defaults
  kProgram = 1,      // the program's defaults (for example its key bindings)
  kCommandLine = 2,  // dotted keys given on the command line
  kOverride = 3,     // set at run time
};
inline constexpr int kSettingLayerCount = 4;

// The kind of value a known setting takes; a value of another kind is refused when it is set.
// A folder is text too: a relative one is made absolute against the working folder as it is
// set (at the start, for the command line), so that it names one folder for the whole run.
enum class SettingKind : int { kText, kBool, kLevel, kInt, kFolder };

// A setting that is known by name: its key, its kind, the value that holds when nobody sets it
// (as the reader's fallback says it; a program's own default in layer 1 takes its place when
// there is one) and one line of what it does.
struct SettingInfo {
  std::string_view key;
  SettingKind kind;
  std::string_view fallback;
  std::string_view meaning;
};

// The settings the runtime and its platform stand-ins read, sorted by key.
std::span<const SettingInfo> RuntimeSettings();

class NonCopyable {
 public:
  NonCopyable() = default;
  NonCopyable(const NonCopyable&) = delete;
  NonCopyable& operator=(const NonCopyable&) = delete;
};

class SettingsRegistry : NonCopyable {
 public:
  SettingsRegistry();
  virtual ~SettingsRegistry() = default;

  virtual Result<void> SetText(SettingLayer layer, std::string_view key, std::string_view value);

  std::optional<std::string> GetText(std::string_view key) const;
  // The value held by one layer only.
  std::optional<std::string> GetLayerText(SettingLayer layer, std::string_view key) const;
  bool GetBool(std::string_view key, bool fallback) const;
  int64_t GetInt(std::string_view key, int64_t fallback) const;
  std::string GetString(std::string_view key, std::string_view fallback = {}) const;

  // Typed reads the runtime itself uses.
  bool Vsync() const { return GetBool("gpu.vsync", true); }
  bool Fullscreen() const { return GetBool("ui.fullscreen", false); }
  std::string GameRoot() const { return GetString("title.game_root"); }
  // The player's folder (identity, profile, saves): `app.user_root` when it is set (empty: no
  // folder; a relative one was made absolute when it was set), else DefaultUserRoot(). Whoever
  // writes there first makes it, with mode 0700.
  std::string UserRoot() const;
  std::string CacheRoot() const { return GetString("app.cache_root"); }

  // Adds settings a program knows besides the runtime's (its own options); the records and the
  // texts they point to must outlive the registry.
  void Describe(std::span<const SettingInfo> settings);
  // The known setting of that key, the program's described ones included; null when unknown.
  const SettingInfo* FindSetting(std::string_view key) const;
  // Every known setting, sorted by key.
  std::vector<SettingInfo> KnownSettings() const;
  // The known key nearest to `key` in edit distance (the first in key order on a tie).
  std::string_view NearestKnownKey(std::string_view key) const;
  // The default a setting shows: the program's layer-1 value when there is one, else the
  // runtime's layer-0 value, else the table's fallback.
  std::string DefaultText(const SettingInfo& setting) const;

  static bool ParseBool(std::string_view text, bool* out);
  // $XDG_DATA_HOME/com.zqrvexo.launcher/user, else $HOME/.local/share/com.zqrvexo.launcher/user
  // (the folder the launcher passes as `app.user_root`); empty when neither is set.
  static std::string DefaultUserRoot();

 private:
  mutable std::mutex mutex_;
  std::array<std::map<std::string, std::string, std::less<>>, kSettingLayerCount> layers_;
  std::vector<SettingInfo> described_;
};

// A base for objects that own settings; the application frame is one.
class SettingOwner : NonCopyable {
 public:
  virtual ~SettingOwner() = default;
};

}  // namespace rex
