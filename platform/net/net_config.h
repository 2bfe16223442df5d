// The network stand-in's settings (`net.*`). With none given one instance runs; a second
// instance on the same host needs only another `net.port_base`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/net/net_constants.h"
#include "rex/base/expected.h"

namespace rex {
class SettingsRegistry;
}

namespace platform::net {

struct NetConfig {
  uint16_t port_base = kDefaultPortBase;      // host port of guest 1000; +1 link, +2 probes
  uint32_t bind_addr = 0;                     // game, link and probe sockets; 0 = any
  uint16_t beacon_port = kDefaultBeaconPort;  // host port of guest 1002, shared by all instances
  uint32_t beacon_addr = kDefaultBeaconAddr;  // where sends to 255.255.255.255:1002 go
  uint32_t link_timeout_ms = kDefaultLinkTimeoutMs;
  std::optional<uint32_t> qos_rtt_ms;         // set: every probe result fills at once with it
  uint32_t qos_timeout_ms = kDefaultQosTimeoutMs;
  uint32_t request_delay_frames = kDefaultRequestDelayFrames;
  std::string live_dir;                       // empty: the default folder (online sessions)

  // Reads the `net.*` settings. A port out of range is an error whose message names the setting
  // and its value: the program must not bind ports it was not given. Another value out of range
  // is logged and its default kept.
  static rex::Result<NetConfig> FromSettings(const rex::SettingsRegistry& settings);
};

}  // namespace platform::net
