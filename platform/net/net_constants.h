// Values of our own for the network stand-in (the console's network stack would supply them).
#pragma once

#include <cstdint>

namespace platform::net {

// Guest ports the title uses and their host counterparts: guest 1000 is `net.port_base`, 1001
// (peer link) base + 1, the quality probes base + 2; guest 1002 is the shared beacon port.
inline constexpr uint16_t kGuestGamePort = 1000;
inline constexpr uint16_t kGuestLinkPort = 1001;
inline constexpr uint16_t kGuestBeaconPort = 1002;

// Ours: defaults of the `net.*` settings.
inline constexpr uint16_t kDefaultPortBase = 47010;
inline constexpr uint16_t kDefaultBeaconPort = 47002;
inline constexpr uint32_t kDefaultBeaconAddr = 0x7FFFFFFFu;  // 127.255.255.255
inline constexpr uint32_t kDefaultLinkTimeoutMs = 10'000;
inline constexpr uint32_t kDefaultQosTimeoutMs = 2'000;
inline constexpr uint32_t kDefaultRequestDelayFrames = 1;

// Ours: association tokens are IPv4 addresses of 198.51.100.0/24 (a documentation range, never
// handed to the kernel): 198.51.100.1 for entry 0 up to 198.51.100.32.
inline constexpr uint32_t kTokenNetwork = 0xC6336400u;  // 198.51.100.0
inline constexpr uint32_t kTokenMask = 0xFFFFFF00u;
inline constexpr uint32_t kMaxAssociations = 32;

// Ours: status flags of NetDll_DAzaGetTitleXnAddr (0 would mean "still being acquired").
inline constexpr uint32_t kXnAddrStatusEthernet = 0x02;
inline constexpr uint32_t kXnAddrStatusStatic = 0x08;

// At most this many datagrams are read from one socket in one call or poll.
inline constexpr int kMaxDatagramsPerPoll = 64;

// Ours: quality probes. A lookup sends at most this many probes per target.
inline constexpr uint32_t kMaxProbesPerTarget = 16;
// Released result records are kept this long before their storage is reused, so that a
// second release of the same record is recognised.
inline constexpr uint32_t kRetiredQosRecords = 64;
// Association hellos: resent while pending every this many ms (at most), keep-alives every
// quarter of `net.link_timeout_ms`.
inline constexpr uint32_t kHelloRetryMs = 250;

}  // namespace platform::net
