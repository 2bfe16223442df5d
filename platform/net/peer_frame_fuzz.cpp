// Fuzz target: the peer-link frame reader fed any bytes in pieces of any size stays within its
// bound, and every frame it hands out writes back to the bytes it came from.
#include "platform/net/peer_frame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace platform::net;
  if (size < 1) return 0;
  size_t piece = 1 + data[0] % 97;
  FrameReader reader;
  std::vector<uint8_t> echoed;
  size_t consumed = 0;
  for (size_t at = 1; at < size && !reader.failed(); at += piece) {
    size_t n = std::min(piece, size - at);
    n = std::min(n, reader.Room());
    reader.Feed(rex::ByteView(data + at, n));
    consumed += n;
    while (auto f = reader.Next()) {
      AppendFrame(&echoed, f->type, f->channel, f->flags, rex::ByteView(f->payload.data(), f->payload.size()));
    }
    if (reader.Buffered() > kMaxFrameSize) __builtin_trap();
  }
  if (echoed.size() > consumed) __builtin_trap();
  for (size_t i = 0; i < echoed.size(); ++i) {
    if (echoed[i] != data[1 + i]) __builtin_trap();
  }
  return 0;
}
