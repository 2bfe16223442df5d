// The layered settings store of the runtime. A read takes the value of the highest layer that
// holds the key. Keys the runtime knows are checked against their type; unknown keys are kept.
#pragma once

#include <array>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "rex/base/expected.h"

namespace rex {

enum class SettingLayer : int {
  kDefaults = 0,     // the runtime's own defaults
  kProgram = 1,      // the program's defaults (for example its key bindings)
  kCommandLine = 2,  // dotted keys given on the command line
  kOverride = 3,     // set at run time
};
inline constexpr int kSettingLayerCount = 4;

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
  void Clear(SettingLayer layer);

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
  // folder), else DefaultUserRoot(). Whoever writes there first makes it, with mode 0700.
  std::string UserRoot() const;
  std::string CacheRoot() const { return GetString("app.cache_root"); }

  static bool ParseBool(std::string_view text, bool* out);
  // $XDG_DATA_HOME/com.zqrvexo.launcher/user, else $HOME/.local/share/com.zqrvexo.launcher/user
  // (the folder the launcher passes as `app.user_root`); empty when neither is set.
  static std::string DefaultUserRoot();

 private:
  mutable std::mutex mutex_;
  std::array<std::map<std::string, std::string, std::less<>>, kSettingLayerCount> layers_;
};

// A base for objects that own settings; the application frame is one.
class SettingOwner : NonCopyable {
 public:
  virtual ~SettingOwner() = default;
};

}  // namespace rex
