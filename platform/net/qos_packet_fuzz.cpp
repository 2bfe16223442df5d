// Fuzz target: the probe-port packet reader takes any bytes; a packet it accepts writes back
// to the same bytes.
#include <cstring>

#include "platform/net/qos_packet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto packet = platform::net::ReadQosPacket(rex::ByteView(data, size));
  if (packet) {
    uint8_t out[platform::net::kQosPacketSize];
    platform::net::WriteQosPacket(*packet, out);
    if (size != sizeof out || std::memcmp(out, data, size) != 0) __builtin_trap();
  }
  return 0;
}
