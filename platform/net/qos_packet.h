// The stand-in's own packets on the probe port (host port base + 2), 24 bytes, big-endian:
//
//   0  magic: "ZQQP" probe, "ZQQA" answer to a probe, "ZQQH" association hello,
//      "ZQQK" answer to a hello
//   4  8-byte session key id (probes: the session the prober asks about; hellos: the
//      association's session)
//   12 u32 sequence, chosen by the sender and echoed by the answer
//   16 u64 time: the sender's microsecond clock, echoed by the answer
//
// Anything of another length or magic is not one of these packets.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/net/net_types.h"
#include "rex/base/byte_order.h"

namespace platform::net {

enum class QosPacketKind : uint32_t {
  kProbe = 0x5A515150u,     // "ZQQP"
  kAnswer = 0x5A515141u,    // "ZQQA"
  kHello = 0x5A515148u,     // "ZQQH"
  kHelloAck = 0x5A51514Bu,  // "ZQQK"
};

inline constexpr size_t kQosPacketSize = 24;

struct QosPacket {
  QosPacketKind kind = QosPacketKind::kProbe;
  XnKid kid;
  uint32_t sequence = 0;
  uint64_t time = 0;
};

void WriteQosPacket(const QosPacket& packet, uint8_t (&out)[kQosPacketSize]);
// nullopt unless the bytes are exactly one packet of a known kind.
std::optional<QosPacket> ReadQosPacket(rex::ByteView bytes);

}  // namespace platform::net
