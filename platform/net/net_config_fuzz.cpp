// The network settings as a player may type them: the input's lines of "N=VALUE" (the digit N
// picks one of the `net.*` settings, by its value modulo their count) are set on the command-line layer as
// the program sets them (a value not of the setting's kind is refused there), and the settings
// are read. A port setting that is read is the port given; one out of range ends the read with
// a line naming it; other values out of range keep their defaults.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/net/net_config.h"
#include "rex/base/log.h"
#include "rex/base/settings.h"

namespace {

constexpr const char* kKeys[] = {"net.port_base",      "net.bind_addr",  "net.beacon_port",
                                  "net.beacon_addr",    "net.link_timeout_ms", "net.qos_rtt_ms",
                                  "net.qos_timeout_ms", "net.request_delay_frames", "net.live_dir"};
constexpr size_t kKeyCount = sizeof kKeys / sizeof kKeys[0];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = [] {
    rex::log::SetConsoleEnabled(false);
    rex::log::SetThreshold(rex::log::Level::kOff);
    return true;
  }();
  (void)quiet;
  rex::SettingsRegistry settings;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos || eq == 0) continue;
    const size_t pick = static_cast<uint8_t>(line[0] - '0') % kKeyCount;
    (void)settings.SetText(rex::SettingLayer::kCommandLine, kKeys[pick % kKeyCount], line.substr(eq + 1));
  }
  const auto config = platform::net::NetConfig::FromSettings(settings);
  if (!config) {
    const std::string& m = config.error().message;
    if (m.find("net.port_base") == std::string::npos && m.find("net.beacon_port") == std::string::npos) __builtin_trap();
    return 0;
  }
  // A port given and taken is the port given, and the instance's three fit below 65536.
  if (settings.GetText("net.port_base") && config->port_base != settings.GetInt("net.port_base", -1)) __builtin_trap();
  if (settings.GetText("net.beacon_port") && config->beacon_port != settings.GetInt("net.beacon_port", -1)) __builtin_trap();
  if (config->port_base == 0 || config->port_base > 65533 || config->beacon_port == 0) __builtin_trap();
  if (config->link_timeout_ms < 100 || config->qos_timeout_ms < 1) __builtin_trap();
  return 0;
}
