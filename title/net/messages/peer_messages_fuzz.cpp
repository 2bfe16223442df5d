// Fuzzes the peer-message factory: any bytes either give -1 or a message that measures and
// writes back whole; nothing is read or written outside the input or the message object, and
// every object is freed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "testing/memory/fuzz_heaps.h"
#include "title/memory/memory.h"
#include "title/net/messages/peer_messages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  test::memory::InstallFuzzHeaps();
  if (size > 1 << 16) return 0;
  // An exact copy, so that any read past the input is caught.
  std::vector<uint8_t> input(data, data + size);
  int32_t r = 0;
  title::net::OwnedMessage message =
      title::net::ReadMessage(input.empty() ? nullptr : input.data(), static_cast<uint32_t>(size), &r);
  if (r == 0) {
    if (!message) std::abort();
    uint32_t wire = 0;
    if (title::net::MeasureMessage(*message, &wire) != 0 || wire < 6) std::abort();
    std::vector<uint8_t> out(wire);
    title::net::MessageStream s = title::net::MakeWriteStream(out.data(), wire);
    if (title::net::SerializeMessage(s, *message) != 0 || s.position != wire) std::abort();
  }
  return 0;
}
