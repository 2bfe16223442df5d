// Fuzzes the game datagram reader: any bytes either give no datagram, or views that lie inside
// the bytes and add up to them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "title/net/matchmaking/game_socket.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> input(data, data + size);  // an exact copy: reads past it are caught
  title::net::GameDatagram d;
  if (!title::net::ParseGameDatagram(rex::ByteView(input.data(), input.size()), &d)) return 0;
  const uint8_t* begin = input.data();
  const uint8_t* end = begin + input.size();
  auto inside = [&](rex::ByteView v) { return v.empty() || (v.data() >= begin && v.data() + v.size() <= end); };
  if (!inside(d.block) || !inside(d.voice)) std::abort();
  if (d.block.size() > 448 || 2 + d.gameLength + d.voice.size() != input.size()) std::abort();
  if (d.gameLength != 0 && d.block.size() != d.gameLength - 2u) std::abort();
  volatile uint32_t sum = 0;
  for (size_t i = 0; i < d.block.size(); ++i) sum = sum + d.block.data()[i];
  for (size_t i = 0; i < d.voice.size(); ++i) sum = sum + d.voice.data()[i];
  return 0;
}
