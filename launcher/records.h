// The six records that the launcher exchanges with its front end as JSON, their compact
// and pretty texts, and the two readers of AppSettings.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "launcher/outcome.h"

namespace launcher {

struct AppSettings {
  std::string guestResolution = "720p";
  std::string msaaMode = "game";
  bool offscreenRtHalfRes = false;
  bool frameSkip30Fps = false;
  bool skipIntroLogos = true;
  std::string screenMode = "fullscreen";
  std::string gameDataPath;
  bool onboardingCompleted = false;
  bool windowFullscreen = true;

  bool operator==(const AppSettings&) const = default;
};

struct GameStatus {
  bool running = false;
  std::optional<uint32_t> pid;
  std::optional<int32_t> exitCode;
  std::string message;
};

struct ModInfo {
  std::string id;
  std::string name;
  std::string version;
  std::string author;
  std::string description;
  std::string path;
};

struct ModList {
  std::string modsDir;
  std::vector<ModInfo> mods;
};

struct ValidationResult {
  bool valid = false;
  std::string resolvedPath;
  uint64_t fileCount = 0;
  uint64_t totalBytes = 0;
  std::string message;
};

struct CacheClearResult {
  uint64_t deletedFiles = 0;
  uint64_t freedBytes = 0;
};

// Compact JSON texts: no whitespace, keys in declaration order.
std::string ToCompactJson(const AppSettings& r);
std::string ToCompactJson(const GameStatus& r);
std::string ToCompactJson(const ModInfo& r);
std::string ToCompactJson(const ModList& r);
std::string ToCompactJson(const ValidationResult& r);
std::string ToCompactJson(const CacheClearResult& r);

// The settings file's form: one key per line, two-space indent, LF, no final line break.
std::string ToPrettyJson(const AppSettings& r);

// Appends `text` as a JSON string (quotes included) with the launcher's escaping rules.
void AppendJsonString(std::string& out, std::string_view text);

// Reads the settings file's text. Fails on syntax errors, a byte-order mark, trailing
// characters, a repeated field key and a field of the wrong type; the failure texts are
// never shown (the caller falls back to the defaults).
Outcome<AppSettings> ReadAppSettingsText(std::string_view text);

// Reads an already parsed value (the `settings` argument of save_settings). The failure
// texts are shown to the player: "invalid type: ..., expected ..." and
// "invalid length N, expected fewer elements in array".
Outcome<AppSettings> ReadAppSettingsValue(const nlohmann::json& value);
Outcome<AppSettings> ReadAppSettingsValue(const nlohmann::ordered_json& value);

// The found part of an "invalid type" text: "null", "boolean `true`", "integer `5`",
// "floating point `1.5`", "string \"x\"", "sequence" or "map".
std::string DescribeJsonValue(const nlohmann::json& value);

// "invalid type: <found>, expected <expected>".
std::string InvalidTypeText(const nlohmann::json& found, std::string_view expected);

}  // namespace launcher
