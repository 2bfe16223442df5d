/*
 * Turns the `net.*` settings into one checked NetConfig. FromSettings starts from the defaults and
 * passes each setting to a helper that overwrites its field when a usable value was given. The
 * helpers differ in how they fail: a bad port ends the read with an error, while a bad number or
 * address is logged and the field left alone.
 */
#include "platform/net/net_config.h"

#include <fmt/format.h>

#include "platform/net/net_backend.h"
#include "rex/base/log.h"
#include "rex/base/settings.h"

namespace platform::net {
namespace {

template <typename T>
void ReadInt(const rex::SettingsRegistry& s, const char* key, int64_t low, int64_t high, T* out) {
  auto text = s.GetText(key);
  if (!text) return;
  // The fallback low - 1 lies outside the range, so a text that yields no integer takes the same
  // warning path as a number out of range.
  int64_t v = s.GetInt(key, low - 1);
  if (v < low || v > high) {
    rex::log::Warning(rex::log::kNet, "{} must be between {} and {}, not '{}'; keeping {}", key, low, high, *text,
                      static_cast<int64_t>(*out));
    return;
  }
  *out = static_cast<T>(v);
}

// A port, or the first of a block of ports: within 1-65535 with the whole block.
rex::Result<void> ReadPort(const rex::SettingsRegistry& s, const char* key, uint16_t block, uint16_t* out) {
  auto text = s.GetText(key);
  if (!text) return {};
  // For a block of 3 the highest first port is 65535 - 2 = 65533, so that port_base + 2 still fits
  // in 16 bits.
  const int64_t high = 65535 - (block - 1);
  const int64_t v = s.GetInt(key, -1);
  if (v < 1 || v > high) {
    return rex::MakeError(rex::ErrorKind::kInvalidArgument,
                          block > 1 ? fmt::format("{} must be a port from 1 to {} (it and the {} after it), not '{}'",
                                                  key, high, block - 1, *text)
                                    : fmt::format("{} must be a port from 1 to {}, not '{}'", key, high, *text));
  }
  *out = static_cast<uint16_t>(v);
  return {};
}

void ReadAddress(const rex::SettingsRegistry& s, const char* key, uint32_t* out) {
  auto text = s.GetText(key);
  if (!text) return;
  uint32_t ip = 0;
  if (!ParseIpv4(*text, &ip)) {
    rex::log::Warning(rex::log::kNet, "{} must be a dotted IPv4 address, not '{}'; keeping {}", key, *text,
                      FormatIpv4(*out));
    return;
  }
  *out = ip;
}

}  // namespace

rex::Result<NetConfig> NetConfig::FromSettings(const rex::SettingsRegistry& s) {
  NetConfig c;
  if (auto r = ReadPort(s, "net.port_base", 3, &c.port_base); !r) return rex::unexpected(r.error());
  ReadAddress(s, "net.bind_addr", &c.bind_addr);
  if (auto r = ReadPort(s, "net.beacon_port", 1, &c.beacon_port); !r) return rex::unexpected(r.error());
  ReadAddress(s, "net.beacon_addr", &c.beacon_addr);
  ReadInt(s, "net.link_timeout_ms", 100, 600'000, &c.link_timeout_ms);
  if (s.GetText("net.qos_rtt_ms")) {
    uint32_t rtt = 0;
    ReadInt(s, "net.qos_rtt_ms", 0, 0xFFFE, &rtt);
    // A refused value leaves rtt at 0, which is itself a valid setting. Comparing with the setting
    // tells them apart: "0" sets the field to 0, while 70000 is refused and leaves it unset.
    if (s.GetInt("net.qos_rtt_ms", -1) == rtt) c.qos_rtt_ms = rtt;
  }
  ReadInt(s, "net.qos_timeout_ms", 1, 60'000, &c.qos_timeout_ms);
  ReadInt(s, "net.request_delay_frames", 0, 600, &c.request_delay_frames);
  c.live_dir = s.GetString("net.live_dir");
  if (c.beacon_port >= c.port_base && c.beacon_port <= c.port_base + 2) {
    rex::log::Warning(rex::log::kNet, "net.beacon_port {} lies among the instance's ports {}-{}", c.beacon_port,
                      c.port_base, c.port_base + 2);
  }
  return c;
}

}  // namespace platform::net
