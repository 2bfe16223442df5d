#include "host/launch_options.h"

#include <atomic>
#include <cstdlib>

namespace host {
namespace {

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
    {"--gpu.xenos.async_shader_compilation=true", "gpu.xenos.async_shader_compilation"},
    {"--gpu.xenos.store_shaders=true", "gpu.xenos.store_shaders"},
    {"--gpu.xenos.readback_memexport=false", "gpu.xenos.readback_memexport"},
    {"--gpu.xenos.occlusion_query_enable=false", "gpu.xenos.occlusion_query_enable"},
    {"--gpu.xenos.clear_memory_page_state=false", "gpu.xenos.clear_memory_page_state"},
    {"--gpu.xenos.execute_unclipped_draw_vs_on_cpu=true", "gpu.xenos.execute_unclipped_draw_vs_on_cpu"},
    {"--gpu.vulkan.log_debug_messages=false", "gpu.vulkan.log_debug_messages"},
};

bool Rest(std::string_view s, std::string_view prefix, std::string_view* rest) {
  if (!s.starts_with(prefix)) return false;
  *rest = s.substr(prefix.size());
  return true;
}

}  // namespace

std::string_view GetEnvironmentText(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string_view(v) : std::string_view();
}

bool ParseBoolWord(std::string_view text, bool fallback) {
  if (text == "true" || text == "1" || text == "yes" || text == "on") return true;
  if (text == "false" || text == "0" || text == "no" || text == "off") return false;
  return fallback;
}

ScreenMode ParseScreenMode(std::string_view text, ScreenMode fallback) {
  if (text == "original") return ScreenMode::kOriginal;
  if (text == "wide16_9") return ScreenMode::kWide16_9;
  if (text == "fullscreen") return ScreenMode::kFullscreen;
  return fallback;
}

uint32_t ParseUnsignedDecimal(std::string_view text, uint32_t fallback) {
  if (text.empty()) return fallback;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return fallback;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    if (value > 0xFFFFFFFFull) return fallback;
  }
  return static_cast<uint32_t>(value);
}

std::string_view TakeOptionValue(std::span<const std::string> args, size_t& index) {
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

  for (size_t i = 0; i < args.size(); ++i) {
    std::string_view s = args[i];
    std::string_view rest;
    if (Rest(s, "--zqr.skip_intro_logos=", &rest)) {
      o.skip_intro_logos = ParseBoolWord(rest, true);
    } else if (s == "--zqr.skip_intro_logos") {
      std::string_view value = TakeOptionValue(args, i);
      o.skip_intro_logos = value.empty() ? true : ParseBoolWord(value, true);
    } else if (Rest(s, "--zqr.screen_mode=", &rest)) {
      o.screen_mode = ParseScreenMode(rest, ScreenMode::kOriginal);
    } else if (s == "--zqr.screen_mode") {
      o.screen_mode = ParseScreenMode(TakeOptionValue(args, i), ScreenMode::kOriginal);
    } else if (Rest(s, "--gpu.vulkan.force_1x_msaa=", &rest)) {
      o.force_1x_msaa = ParseBoolWord(rest, false);
    } else if (s == "--gpu.vulkan.force_1x_msaa") {
      std::string_view value = TakeOptionValue(args, i);
      o.force_1x_msaa = value.empty() ? true : ParseBoolWord(value, false);
    } else if (s.starts_with("--gpu.vulkan.offscreen_rt_scale=") || s.starts_with("--gpu.vulkan.frame_skip=")) {
      // dropped
    } else if (s == "--gpu.vulkan.offscreen_rt_scale" || s == "--gpu.vulkan.frame_skip") {
      TakeOptionValue(args, i);  // dropped with its value
    } else {
      kept.emplace_back(s);
    }
  }

  std::string_view fullscreen = GetEnvironmentText("ZQR_WINDOW_FULLSCREEN");
  if (!fullscreen.empty()) {
    bool f = ParseBoolWord(fullscreen, true);
    std::vector<std::string> rebuilt;
    rebuilt.reserve(kept.size() + 2);
    for (size_t j = 0; j < kept.size(); ++j) {
      std::string_view s = kept[j];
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
    rex::CLIArgList parsed = rex::CLIArgList::Parse(kept);
    for (const auto& d : kDefaults) AddDefaultOption(parsed, kept, d.key, d.argument);
  }

  rex::CLIArgList result = rex::CLIArgList::Parse(kept);
  if (auto w = result.Get("ui.video_mode_width")) o.guest_width = ParseUnsignedDecimal(*w, 0);
  if (auto h = result.Get("ui.video_mode_height")) o.guest_height = ParseUnsignedDecimal(*h, 0);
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
  if (auto v = GetEnvironmentText("ZQR_GUEST_WIDTH"); !v.empty()) o.guest_width = ParseUnsignedDecimal(v, o.guest_width);
  if (auto v = GetEnvironmentText("ZQR_GUEST_HEIGHT"); !v.empty()) o.guest_height = ParseUnsignedDecimal(v, o.guest_height);
  if (auto v = GetEnvironmentText("ZQR_FORCE_1X_MSAA"); !v.empty()) o.force_1x_msaa = ParseBoolWord(v, o.force_1x_msaa);
  if (auto v = GetEnvironmentText("ZQR_SKIP_INTRO_LOGOS"); !v.empty()) {
    o.skip_intro_logos = ParseBoolWord(v, o.skip_intro_logos);
  }
  if (auto v = GetEnvironmentText("ZQR_SCREEN_MODE"); !v.empty()) o.screen_mode = ParseScreenMode(v, o.screen_mode);
  return o;
}

}  // namespace host
