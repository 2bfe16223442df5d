#include "rex/base/settings.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <filesystem>

#include "rex/base/log.h"

namespace rex {
namespace {

using Kind = SettingKind;

// The runtime's settings. Defaults are those that hold when nobody sets a key: the readers'
// fallbacks, and for gpu.vsync and gpu.vulkan.log_debug_messages the values the game program
// adds to every command line; the game program gives the key bindings and hid.mnk_mode its own
// in layer 1, which --help shows instead.
constexpr SettingInfo kRuntimeSettings[] = {
    {"app.cache_root", Kind::kText, "", "folder of the graphics pipeline cache (empty: none is kept)"},
    {"app.root", Kind::kText, "", "the launcher's data folder; the game program only carries it"},
    {"app.user_root", Kind::kFolder, "$XDG_DATA_HOME/com.zqrvexo.launcher/user",
     "the player's folder: identity, profile and saves (empty: kept in memory only; a relative folder is taken "
     "from the working folder)"},
    {"gpu.device", Kind::kText, "vulkan", "graphics device: vulkan, or recording (draws nothing; for headless runs)"},
    {"gpu.device_journal", Kind::kBool, "false", "with the recording device, write its journal of calls to the log"},
    {"gpu.driver", Kind::kText, "vulkan", "graphics API the launcher names; Vulkan is the only one"},
    {"gpu.vsync", Kind::kBool, "true", "wait for the display's refresh (the recording device: 60 frames a second)"},
    {"gpu.vulkan.log_debug_messages", Kind::kBool, "false", "run Vulkan's validation layer and log its messages"},
    {"gpu.xenos.present_letterbox", Kind::kBool, "false",
     "keep the picture's shape in the window, with bars on two sides"},
    {"hid.keybind_a", Kind::kText, "", "keys for the pad's A button (\"K, Space\": either key)"},
    {"hid.keybind_b", Kind::kText, "", "keys for the pad's B button"},
    {"hid.keybind_back", Kind::kText, "", "keys for the pad's BACK button"},
    {"hid.keybind_dpad_down", Kind::kText, "", "keys for the d-pad's down (\"Shift+Down\": both together)"},
    {"hid.keybind_dpad_left", Kind::kText, "", "keys for the d-pad's left"},
    {"hid.keybind_dpad_right", Kind::kText, "", "keys for the d-pad's right"},
    {"hid.keybind_dpad_up", Kind::kText, "", "keys for the d-pad's up"},
    {"hid.keybind_left_shoulder", Kind::kText, "", "keys for the left shoulder button"},
    {"hid.keybind_left_trigger", Kind::kText, "", "keys for the left trigger"},
    {"hid.keybind_lstick_down", Kind::kText, "", "keys for the left stick's down"},
    {"hid.keybind_lstick_left", Kind::kText, "", "keys for the left stick's left"},
    {"hid.keybind_lstick_right", Kind::kText, "", "keys for the left stick's right"},
    {"hid.keybind_lstick_up", Kind::kText, "", "keys for the left stick's up"},
    {"hid.keybind_right_shoulder", Kind::kText, "", "keys for the right shoulder button"},
    {"hid.keybind_right_trigger", Kind::kText, "", "keys for the right trigger"},
    {"hid.keybind_start", Kind::kText, "", "keys for the pad's START button"},
    {"hid.keybind_x", Kind::kText, "", "keys for the pad's X button"},
    {"hid.keybind_y", Kind::kText, "", "keys for the pad's Y button"},
    {"hid.mnk_mode", Kind::kBool, "false", "let the keyboard drive player 1's pad (the hid.keybind_* keys)"},
    {"hid.script", Kind::kText, "",
     "play player 1's pad from this pad script instead of a device; the keyboard stays off (hid.mnk_mode has no effect)"},
    {"hid.script_wait_frames", Kind::kInt, "3600", "pad reads a script's wait may take before the run ends with code 3"},
    {"log.level", Kind::kLevel, "info", "lowest level logged: trace, debug, info, warning, error, critical or off"},
    {"net.beacon_addr", Kind::kText, "127.255.255.255", "where the LAN beacon's broadcasts go"},
    {"net.beacon_port", Kind::kInt, "47002", "host port of the LAN beacon, shared by every program on the machine"},
    {"net.bind_addr", Kind::kText, "", "IPv4 address the game sockets bind (empty: every address)"},
    {"net.input_log", Kind::kText, "", "write each applied match frame's inputs to this file"},
    {"net.input_log_ram", Kind::kText, "", "ADDR:LEN of work RAM whose digest the input log adds every 600 frames"},
    {"net.link_timeout_ms", Kind::kInt, "10000", "milliseconds of silence after which a peer link counts as lost"},
    {"net.live_dir", Kind::kText, "$XDG_STATE_HOME/zqr_vexo/live_sessions",
     "folder where online sessions are published and found; share it to play between machines"},
    {"net.port_base", Kind::kInt, "47010", "first of the three host ports this program uses (game, link, probes)"},
    {"net.qos_rtt_ms", Kind::kInt, "", "answer every quality probe at once with this round trip in milliseconds"},
    {"net.qos_timeout_ms", Kind::kInt, "2000", "milliseconds a quality probe waits for its answer"},
    {"net.request_delay_frames", Kind::kInt, "1", "frames before an online session request completes"},
    {"title.game_root", Kind::kText, "", "the unpacked title folder (the one holding default.xex)"},
    {"ui.fullscreen", Kind::kBool, "false", "show the window full screen"},
    {"ui.fullscreen_exclusive", Kind::kBool, "false", "accepted with ui.fullscreen; the window is never exclusive"},
    {"ui.video_mode_height", Kind::kInt, "0", "the title's picture height in pixels (0: the title's own)"},
    {"ui.video_mode_width", Kind::kInt, "0", "the title's picture width in pixels (0: the title's own)"},
    {"xam.auto_dialogs", Kind::kBool, "false", "answer the system's dialogs with their first button at once"},
    {"xam.game_region", Kind::kInt, "255", "the console's game region the title sees"},
    {"xam.language", Kind::kInt, "1", "the console's language number the title sees (1: English)"},
    {"xam.live", Kind::kBool, "false", "sign player 1 in to the online service (online matches need it)"},
    {"xam.user_name", Kind::kText, "Player", "player 1's name, 1 to 15 printable ASCII characters (kept once given)"},
    {"xam.user_xuid", Kind::kText, "", "player 1's 64-bit id, decimal or 0x hex (default: made from the name)"},
};

const SettingInfo* FindIn(std::span<const SettingInfo> table, std::string_view key) {
  for (const SettingInfo& s : table) {
    if (s.key == key) return &s;
  }
  return nullptr;
}

// The edit distance (insertions, deletions, substitutions) between two keys when it is at most
// `limit`, else some value above `limit`. The ends the two share change nothing and are left
// out; the rows of the table are those of the shorter key, in one buffer, and the search stops
// at the first row whose every entry is above the limit (the distance can only grow from there).
size_t EditDistanceUpTo(std::string_view a, std::string_view b, size_t limit, std::vector<size_t>& row) {
  // For "hid.mnk_mod" and "hid.mnk_mode" this leaves nothing and "e", so the answer 1 comes from
  // the lengths alone, without a table.
  while (!a.empty() && !b.empty() && a.front() == b.front()) {
    a.remove_prefix(1);
    b.remove_prefix(1);
  }
  while (!a.empty() && !b.empty() && a.back() == b.back()) {
    a.remove_suffix(1);
    b.remove_suffix(1);
  }
  // With b the shorter, the subtraction below cannot wrap. A limit of SIZE_MAX is fine too: no
  // length difference or row entry exceeds it, so limit + 1 is not reached.
  if (a.size() < b.size()) std::swap(a, b);
  // The distance is at least the difference of the lengths and at most the longer length.
  if (a.size() - b.size() > limit) return limit + 1;
  if (b.empty()) return a.size();
  row.resize(b.size() + 1);
  // Row 0: making the first j characters of b from nothing takes j insertions.
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    // One buffer serves as both the old row and the new one, so the old entry up and to the left
    // must be saved before it is overwritten. Example: "vsink" against "vsync" is cut to "ink" and
    // "ync"; the row goes from 0 1 2 3 to 1 1 2 3, then 2 2 1 2, then 3 3 2 2, and the last entry
    // gives 2.
    size_t diagonal = row[0];
    row[0] = i;
    size_t lowest = row[0];
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      row[j] = std::min({above + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
      lowest = std::min(lowest, row[j]);
    }
    if (lowest > limit) return limit + 1;
  }
  // This may still be above the limit when another entry of the last row was not, which the caller
  // reads as too far all the same.
  return row[b.size()];
}

// Dots may stand inside a key but not at its ends. The character ranges are spelled out, so the
// answer does not depend on the locale.
bool ValidKey(std::string_view key) {
  if (key.empty() || key.front() == '.' || key.back() == '.') return false;
  for (char c : key) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
              c == '.' || c == '-';
    if (!ok) return false;
  }
  return true;
}

// A folder as it is set: an empty or absolute one as given, a relative one (trailing slashes
// dropped) under the working folder.
Result<std::string> AbsoluteFolder(std::string_view key, std::string_view value) {
  if (value.empty() || value.front() == '/') return std::string(value);
  while (value.size() > 1 && value.back() == '/') value.remove_suffix(1);
  // The error_code form turns an unreadable working folder, such as one that has been deleted,
  // into a failed Result instead of an exception.
  std::error_code error;
  const std::filesystem::path here = std::filesystem::current_path(error);
  if (error || here.empty() || !here.is_absolute()) {
    return MakeError(ErrorKind::kInvalidArgument,
                     fmt::format("{} is the relative folder '{}', and the working folder cannot be read ({})", key,
                                 value, error ? error.message() : std::string("no absolute path")));
  }
  std::string folder = here.string();
  // A working folder of "/" already ends in a slash: "saves" then gives "/saves", not "//saves".
  if (folder.back() != '/') folder += '/';
  // "." adds nothing, and the loop below takes the slash off again: in /srv/run, "." gives
  // /srv/run and "saves/" gives /srv/run/saves.
  if (value != ".") folder += value;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

// Takes a whole decimal s64 and nothing around it. A leading minus is accepted; a plus, a space,
// "0x10" or a number too large is refused. "12ms" fails because parsing stops at the m, though
// *out already holds 12 by then, so read *out only after true.
bool ParseInt(std::string_view text, int64_t* out) {
  if (text.empty()) return false;
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), *out);
  return ec == std::errc() && p == text.data() + text.size();
}

}  // namespace

std::span<const SettingInfo> RuntimeSettings() { return kRuntimeSettings; }

SettingsRegistry::SettingsRegistry() = default;

// Appends without looking for duplicates; a key described twice is listed twice by KnownSettings,
// and lookups find the first.
void SettingsRegistry::Describe(std::span<const SettingInfo> settings) {
  std::lock_guard lock(mutex_);
  described_.insert(described_.end(), settings.begin(), settings.end());
}

// The constant table comes first and needs no lock, so it wins over an added description of the
// same key. Null means that nobody described the key. The result points into the table itself: one
// to an added entry holds only until a later Describe makes described_ grow.
const SettingInfo* SettingsRegistry::FindSetting(std::string_view key) const {
  if (const SettingInfo* s = FindIn(kRuntimeSettings, key)) return s;
  std::lock_guard lock(mutex_);
  return FindIn(described_, key);
}

std::vector<SettingInfo> SettingsRegistry::KnownSettings() const {
  std::vector<SettingInfo> all(std::begin(kRuntimeSettings), std::end(kRuntimeSettings));
  {
    std::lock_guard lock(mutex_);
    all.insert(all.end(), described_.begin(), described_.end());
  }
  // Stable, so entries with equal keys stay in lookup order, the runtime's before the added ones.
  // The sort works on the copy, after the lock is released.
  std::stable_sort(all.begin(), all.end(), [](const SettingInfo& a, const SettingInfo& b) { return a.key < b.key; });
  return all;
}

std::string_view SettingsRegistry::NearestKnownKey(std::string_view key) const {
  // The key of least distance, the first in key order among equals: a key further than the
  // best so far is given up as soon as its distance passes the best.
  std::string_view best;
  // Starting from the largest distance, the first key is measured in full and becomes the best.
  // There is no cut-off for unlikely matches, so even a text that resembles no setting gets a key
  // back.
  size_t best_distance = SIZE_MAX;
  std::vector<size_t> row;
  auto consider = [&](std::string_view known) {
    // The limit is inclusive: a key as near as the best comes back with its exact distance and can
    // still win by key order. This makes the result independent of the order in which the tables
    // are visited.
    const size_t d = EditDistanceUpTo(key, known, best_distance, row);
    if (d < best_distance || (d == best_distance && known < best)) {
      best = known;
      best_distance = d;
    }
  };
  for (const SettingInfo& s : kRuntimeSettings) consider(s.key);
  std::lock_guard lock(mutex_);
  for (const SettingInfo& s : described_) consider(s.key);
  return best;
}

// Tells what holds when no layer but these two sets the key, so values from the others do not show
// here. The table's fallback is returned as written: for app.user_root that is a text with
// $XDG_DATA_HOME in it, for display, while DefaultUserRoot works out the real path.
std::string SettingsRegistry::DefaultText(const SettingInfo& setting) const {
  if (auto program = GetLayerText(SettingLayer::kProgram, setting.key)) return *program;
  if (auto runtime = GetLayerText(SettingLayer::kDefaults, setting.key)) return *runtime;
  return std::string(setting.fallback);
}

// An empty text counts as true, so a key set without a value is switched on. The words are matched
// in lower case only: "True" is refused, and *out is then left as it was.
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
  // The enum may have been cast from any integer and is used below as an array index, so it is
  // checked first.
  if (index < 0 || index >= kSettingLayerCount) {
    return MakeError(ErrorKind::kInvalidArgument, fmt::format("no settings layer {}", index), index);
  }
  if (!ValidKey(key)) {
    return MakeError(ErrorKind::kInvalidArgument, fmt::format("invalid setting key '{}'", key));
  }
  const SettingInfo* known = FindSetting(key);
  std::string stored(value);
  // A key without a description is not an error; it is stored as plain text, unchecked.
  switch (known != nullptr ? known->kind : Kind::kText) {
    // For this kind, levels and numbers the parsed value is thrown away: the text is stored as
    // given, so "yes" stays "yes" and is parsed again when read.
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
    case Kind::kFolder: {
      // The one kind whose text is changed. It is made absolute now, so a later change of working
      // folder does not move it.
      auto folder = AbsoluteFolder(key, value);
      if (!folder) return unexpected<Error>(folder.error());
      stored = std::move(*folder);
      break;
    }
    case Kind::kText:
      break;
  }
  // Locked only here because FindSetting takes the same mutex. The failures above return before
  // this point, so a refused value leaves the old one in place.
  std::lock_guard lock(mutex_);
  layers_[index].insert_or_assign(std::string(key), std::move(stored));
  return {};
}

std::optional<std::string> SettingsRegistry::GetText(std::string_view key) const {
  std::lock_guard lock(mutex_);
  // The highest layer holding the key wins: set in layers 0 and 2, it reads as layer 2's text. An
  // empty text is a value too and hides the layers below; nullopt means that no layer has the key.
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
  // The stored text may fail to parse, since a key that had no description when it was set was not
  // checked; the caller's fallback then holds, as it does for an unset key. b is read only after a
  // successful parse.
  if (text && ParseBool(*text, &b)) return b;
  return fallback;
}

// The fallback is the caller's, not the table's: with net.port_base unset, the 47010 of its
// description is not used here, so a caller wanting it must pass it.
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
  // The test for '/' also turns away an empty value, and the search then goes on to HOME. With
  // XDG_DATA_HOME=/data the folder is /data/com.zqrvexo.launcher/user; with only HOME=/h it is
  // /h/.local/share/com.zqrvexo.launcher/user.
  if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && data[0] == '/') {
    return std::string(data) + std::string(kFolder);
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    return std::string(home) + "/.local/share" + std::string(kFolder);
  }
  // Neither variable gives an absolute path: the empty result means no folder, as when
  // app.user_root is set to nothing.
  return {};
}

// A key set to an empty text returns that empty text; the fallback is for keys that no layer
// holds.
std::string SettingsRegistry::GetString(std::string_view key, std::string_view fallback) const {
  auto text = GetText(key);
  return text ? *text : std::string(fallback);
}

}  // namespace rex
