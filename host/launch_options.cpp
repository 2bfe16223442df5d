/*
 * Splits the program's own options off the command line, adds window-mode arguments and runtime
 * defaults, and keeps the options for later readers. RewriteCommandLine runs the arguments through
 * the Try parsers, hands back the remaining list and records a LaunchOptions in atomics.
 * ReadLaunchOptions builds a fresh copy from those atomics and lays the ZQR_ variables over it, so
 * a variable beats the command line without changing the record. Both paths share the parsers but
 * differ on a refused value: an option falls to its default, a variable leaves the field as it
 * was.
 */
#include "host/launch_options.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "rex/base/log.h"

namespace host {
namespace {

// Each field is its own relaxed atomic, so a single value is never torn, but a read that overlaps
// a store can combine old and new fields.
std::atomic<uint32_t> g_guest_width{0};
std::atomic<uint32_t> g_guest_height{0};
std::atomic<bool> g_force_1x_msaa{false};
std::atomic<bool> g_skip_intro_logos{false};
std::atomic<uint8_t> g_screen_mode{0};

struct DefaultOption {
  std::string_view argument;
  std::string_view key;
};

constexpr DefaultOption kDefaults[] = {
    {"--gpu.vsync=true", "gpu.vsync"},
    {"--gpu.vulkan.log_debug_messages=false", "gpu.vulkan.log_debug_messages"},
};

// One warning line for each variable and refused value, however often the options are read.
void WarnIgnoredVariable(const char* name, std::string_view value, std::string_view expected) {
  static std::mutex mutex;
  static std::vector<std::pair<std::string, std::string>>* warned = new std::vector<std::pair<std::string, std::string>>();
  {
    std::lock_guard lock(mutex);
    for (const auto& [n, v] : *warned) {
      // The match is on name and value together: "abc", then "abd", then "abc" again gives two
      // lines, not three.
      if (n == name && v == value) return;
    }
    // The text is copied because the view points into the environment, which can change later.
    // Recording under the lock and logging after it lets only one of two racing threads report the
    // pair.
    warned->emplace_back(name, value);
  }
  rex::log::Warning(rex::log::kCore, "{} has the value {:?}, which is not {}; it is ignored", name, value,
                    expected);
}

std::optional<bool> TryBoolWord(std::string_view text) {
  if (text == "true" || text == "1" || text == "yes" || text == "on") return true;
  if (text == "false" || text == "0" || text == "no" || text == "off") return false;
  return std::nullopt;
}

std::optional<ScreenMode> TryScreenMode(std::string_view text) {
  if (text == "original") return ScreenMode::kOriginal;
  if (text == "wide16_9") return ScreenMode::kWide16_9;
  if (text == "fullscreen") return ScreenMode::kFullscreen;
  return std::nullopt;
}

std::optional<uint32_t> TryUnsignedDecimal(std::string_view text) {
  // Without this check the loop would not run and empty text would parse as 0.
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    // Checked after every digit, value is at most 4294967295 before the next step, so times ten
    // plus nine still fits 64 bits. A row of twenty nines is refused at the tenth digit.
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<uint32_t>(value);
}

constexpr std::string_view kBoolWords = "one of true, 1, yes, on, false, 0, no, off";
constexpr std::string_view kScreenModes = "one of original, wide16_9, fullscreen";
constexpr std::string_view kDecimal = "a decimal number of at most 4294967295";

// The program's own options, which the runtime never sees; --help lists them with the
// runtime's settings.
constexpr rex::SettingInfo kLaunchOptionSettings[] = {
    {"gpu.vulkan.force_1x_msaa", rex::SettingKind::kBool, "false", "draw the title's 3D targets without multisampling"},
    {"gpu.vulkan.frame_skip", rex::SettingKind::kText, "", "accepted and dropped; no effect here"},
    {"gpu.vulkan.offscreen_rt_scale", rex::SettingKind::kText, "", "accepted and dropped; no effect here"},
    {"zqr.screen_mode", rex::SettingKind::kText, "original",
     "how the board's picture fills the screen: original, wide16_9 or fullscreen"},
    {"zqr.skip_intro_logos", rex::SettingKind::kBool, "false", "skip the intro logos and hurry the boot to the title"},
};

// A launch option's value that its parser refuses: the option takes `fallback`, named in one
// warning line.
template <class T>
T Fallback(std::string_view option, std::string_view value, std::string_view expected, T fallback,
           std::string_view fallback_text) {
  // Unlike WarnIgnoredVariable, this keeps no record, so each refused occurrence on the command
  // line gets its own line.
  rex::log::Warning(rex::log::kCore, "--{} has the value {:?}, which is not {}; using {}", option, value, expected,
                    fallback_text);
  return fallback;
}

bool BoolOption(std::string_view option, std::string_view value, bool fallback) {
  if (auto b = TryBoolWord(value)) return *b;
  return Fallback(option, value, kBoolWords, fallback, fallback ? "true" : "false");
}

ScreenMode ScreenModeOption(std::string_view value) {
  if (auto m = TryScreenMode(value)) return *m;
  return Fallback("zqr.screen_mode", value, kScreenModes, ScreenMode::kOriginal, "original");
}

uint32_t SizeOption(std::string_view option, std::string_view value) {
  if (auto v = TryUnsignedDecimal(value)) return *v;
  return Fallback(option, value, kDecimal, uint32_t{0}, "0 (the title's own size)");
}

// Applies a set ZQR_ variable through its parser; a value the parser refuses leaves `field`
// as it is and is named in one warning line.
template <class T, class Parse>
void ApplyVariable(const char* name, T& field, Parse parse, std::string_view expected) {
  std::string_view v = GetEnvironmentText(name);
  if (v.empty()) return;
  // Tests whether parsing succeeded, not the parsed value: "0" or "off" still assigns false.
  if (auto parsed = parse(v)) {
    field = *parsed;
  } else {
    WarnIgnoredVariable(name, v, expected);
  }
}

constexpr std::string_view kSkipIntroLogos = "zqr.skip_intro_logos";
constexpr std::string_view kForce1xMsaa = "gpu.vulkan.force_1x_msaa";

bool Rest(std::string_view s, std::string_view prefix, std::string_view* rest) {
  if (!s.starts_with(prefix)) return false;
  *rest = s.substr(prefix.size());
  return true;
}

}  // namespace

std::span<const rex::SettingInfo> LaunchOptionSettings() { return kLaunchOptionSettings; }

std::string_view GetEnvironmentText(const char* name) {
  // The view points into the environment's own storage, so a later setenv or unsetenv of the
  // variable can invalidate it.
  const char* v = std::getenv(name);
  return v ? std::string_view(v) : std::string_view();
}

bool ParseBoolWord(std::string_view text, bool fallback) { return TryBoolWord(text).value_or(fallback); }

ScreenMode ParseScreenMode(std::string_view text, ScreenMode fallback) {
  return TryScreenMode(text).value_or(fallback);
}

uint32_t ParseUnsignedDecimal(std::string_view text, uint32_t fallback) {
  return TryUnsignedDecimal(text).value_or(fallback);
}

std::string_view TakeOptionValue(std::span<const std::string> args, size_t& index) {
  // One dash does not mark an option here: "-1" is taken as a value, "--b" is not.
  if (index + 1 < args.size() && !std::string_view(args[index + 1]).starts_with("--")) {
    ++index;
    return args[index];
  }
  return {};
}

void AddDefaultOption(const rex::CLIArgList& parsed, std::vector<std::string>& args, std::string_view key,
                      std::string_view argument) {
  if (!parsed.Has(key)) args.emplace_back(argument);
}

rex::CLIArgList RewriteCommandLine(const rex::CLIArgList& input) {
  LaunchOptions o;
  std::span<const std::string> args = input.GetAll();
  std::vector<std::string> kept;
  kept.reserve(args.size());

  // Occurrences are handled left to right and each overwrites its field, so the last one wins.
  // Branches that take a separate value move i onto it, and the loop's increment then steps past
  // it.
  for (size_t i = 0; i < args.size(); ++i) {
    std::string_view s = args[i];
    std::string_view rest;
    if (Rest(s, "--zqr.skip_intro_logos=", &rest)) {
      o.skip_intro_logos = BoolOption(kSkipIntroLogos, rest, true);
    } else if (s == "--zqr.skip_intro_logos") {
      std::string_view value = TakeOptionValue(args, i);
      // A bare switch bypasses BoolOption, because empty text would be refused there and cause a
      // warning.
      o.skip_intro_logos = value.empty() ? true : BoolOption(kSkipIntroLogos, value, true);
    } else if (Rest(s, "--zqr.screen_mode=", &rest)) {
      o.screen_mode = ScreenModeOption(rest);
    } else if (s == "--zqr.screen_mode") {
      // There is no bare form: a missing value reaches the parser as empty text, is refused, and
      // resets an earlier --zqr.screen_mode=wide16_9 to original.
      o.screen_mode = ScreenModeOption(TakeOptionValue(args, i));
    } else if (Rest(s, "--gpu.vulkan.force_1x_msaa=", &rest)) {
      o.force_1x_msaa = BoolOption(kForce1xMsaa, rest, false);
    } else if (s == "--gpu.vulkan.force_1x_msaa") {
      std::string_view value = TakeOptionValue(args, i);
      o.force_1x_msaa = value.empty() ? true : BoolOption(kForce1xMsaa, value, false);
    } else if (s.starts_with("--gpu.vulkan.offscreen_rt_scale=") || s.starts_with("--gpu.vulkan.frame_skip=")) {
      // dropped
    } else if (s == "--gpu.vulkan.offscreen_rt_scale" || s == "--gpu.vulkan.frame_skip") {
      // Without this call, the 2 of "--gpu.vulkan.frame_skip 2" would reach the runtime as an
      // argument of its own.
      TakeOptionValue(args, i);  // dropped with its value
    } else {
      kept.emplace_back(s);
    }
  }

  std::string_view fullscreen = GetEnvironmentText("ZQR_WINDOW_FULLSCREEN");
  if (!fullscreen.empty()) {
    // Starting from true decides the refused case: "sure" leaves f true and yields
    // --ui.fullscreen=true.
    bool f = true;
    ApplyVariable("ZQR_WINDOW_FULLSCREEN", f, TryBoolWord, kBoolWords);
    std::vector<std::string> rebuilt;
    rebuilt.reserve(kept.size() + 2);
    for (size_t j = 0; j < kept.size(); ++j) {
      std::string_view s = kept[j];
      // The user's window-mode arguments are taken out, with their separate values, so that they
      // cannot compete with the pair appended below.
      if (s.starts_with("--ui.fullscreen=") || s.starts_with("--ui.fullscreen_exclusive=")) continue;
      if (s == "--ui.fullscreen" || s == "--ui.fullscreen_exclusive") {
        if (j + 1 < kept.size() && !std::string_view(kept[j + 1]).starts_with("--")) ++j;
        continue;
      }
      rebuilt.emplace_back(s);
    }
    rebuilt.emplace_back(f ? "--ui.fullscreen=true" : "--ui.fullscreen=false");
    rebuilt.emplace_back("--ui.fullscreen_exclusive=false");
    kept = std::move(rebuilt);
  }

  {
    // The list is parsed once to learn which keys the user gave, then again after the defaults are
    // appended so that the result contains them.
    rex::CLIArgList parsed = rex::CLIArgList::Parse(kept);
    for (const auto& d : kDefaults) AddDefaultOption(parsed, kept, d.key, d.argument);
  }

  rex::CLIArgList result = rex::CLIArgList::Parse(kept);
  // The size options are only looked at, not removed, so the runtime receives them too. A refused
  // width such as "1920px" is recorded as 0 while its argument stays in the list as typed.
  if (auto w = result.Get("ui.video_mode_width")) o.guest_width = SizeOption("ui.video_mode_width", *w);
  if (auto h = result.Get("ui.video_mode_height")) o.guest_height = SizeOption("ui.video_mode_height", *h);
  StoreLaunchOptions(o);
  return result;
}

void StoreLaunchOptions(const LaunchOptions& o) {
  g_guest_width.store(o.guest_width, std::memory_order_relaxed);
  g_guest_height.store(o.guest_height, std::memory_order_relaxed);
  g_force_1x_msaa.store(o.force_1x_msaa, std::memory_order_relaxed);
  g_skip_intro_logos.store(o.skip_intro_logos, std::memory_order_relaxed);
  g_screen_mode.store(static_cast<uint8_t>(o.screen_mode), std::memory_order_relaxed);
}

LaunchOptions ReadLaunchOptions() {
  LaunchOptions o;
  o.guest_width = g_guest_width.load(std::memory_order_relaxed);
  o.guest_height = g_guest_height.load(std::memory_order_relaxed);
  o.force_1x_msaa = g_force_1x_msaa.load(std::memory_order_relaxed);
  o.skip_intro_logos = g_skip_intro_logos.load(std::memory_order_relaxed);
  o.screen_mode = static_cast<ScreenMode>(g_screen_mode.load(std::memory_order_relaxed));
  // Applied to the local copy only, so clearing a variable brings the recorded value back at the
  // next read. The call order is also the order in which warnings appear.
  ApplyVariable("ZQR_GUEST_WIDTH", o.guest_width, TryUnsignedDecimal, kDecimal);
  ApplyVariable("ZQR_GUEST_HEIGHT", o.guest_height, TryUnsignedDecimal, kDecimal);
  ApplyVariable("ZQR_FORCE_1X_MSAA", o.force_1x_msaa, TryBoolWord, kBoolWords);
  ApplyVariable("ZQR_SKIP_INTRO_LOGOS", o.skip_intro_logos, TryBoolWord, kBoolWords);
  ApplyVariable("ZQR_SCREEN_MODE", o.screen_mode, TryScreenMode, kScreenModes);
  return o;
}

}  // namespace host
