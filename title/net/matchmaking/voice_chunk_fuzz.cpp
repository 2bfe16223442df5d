// Fuzzes the voice chunk reader: every chunk handed out lies inside the payload, chunks follow
// each other without overlap, and a payload is never read past its end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "title/net/matchmaking/voice_chat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> input(data, data + size);
  const uint8_t* begin = input.data();
  const uint8_t* end = begin + input.size();
  const uint8_t* next = begin;
  title::net::ForEachVoiceChunk(rex::ByteView(begin, input.size()), [&](rex::ByteView chunk) {
    if (chunk.data() != next + 3 || chunk.data() + chunk.size() > end) std::abort();
    volatile uint32_t sum = 0;
    for (size_t i = 0; i < chunk.size(); ++i) sum = sum + chunk.data()[i];
    next = chunk.data() + chunk.size();
  });
  return 0;
}
