/*
 * Converts a QosPacket to and from its fixed 24-byte big-endian form; writer and reader use the
 * same offsets, so both must change together.
 */
#include "platform/net/qos_packet.h"

#include <cstring>

namespace platform::net {

void WriteQosPacket(const QosPacket& packet, uint8_t (&out)[kQosPacketSize]) {
  rex::MutableByteView v(out, kQosPacketSize);
  v.SetBe32(0, static_cast<uint32_t>(packet.kind));
  v.Write(4, packet.kid.bytes, sizeof packet.kid.bytes);
  v.SetBe32(12, packet.sequence);
  v.SetBe64(16, packet.time);
}

std::optional<QosPacket> ReadQosPacket(rex::ByteView bytes) {
  // Checked first, so the fixed-offset reads below stay within the bytes.
  if (bytes.size() != kQosPacketSize) return std::nullopt;
  uint32_t magic = bytes.Be32(0);
  // The cast accepts any 32-bit value, so the default case must refuse unlisted ones.
  switch (static_cast<QosPacketKind>(magic)) {
    case QosPacketKind::kProbe:
    case QosPacketKind::kAnswer:
    case QosPacketKind::kHello:
    case QosPacketKind::kHelloAck:
      break;
    default:
      return std::nullopt;
  }
  QosPacket p;
  p.kind = static_cast<QosPacketKind>(magic);
  bytes.Copy(4, p.kid.bytes, sizeof p.kid.bytes);
  p.sequence = bytes.Be32(12);
  p.time = bytes.Be64(16);
  return p;
}

}  // namespace platform::net
