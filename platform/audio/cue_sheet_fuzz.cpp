// Fuzz target: our cue-sheet container and the WAVE clips inside it.
#include <cstddef>
#include <cstdint>

#include "platform/audio/cue_sheet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The magic first, so that most inputs reach the entries.
  uint8_t buffer[1 << 16];
  if (size > sizeof buffer - 4) size = sizeof buffer - 4;
  buffer[0] = 'Z';
  buffer[1] = 'Q';
  buffer[2] = 'C';
  buffer[3] = 'S';
  for (size_t i = 0; i < size; ++i) buffer[4 + i] = data[i];
  auto clips = platform::audio::ParseCueSheet(rex::ByteView(buffer, size + 4));
  if (clips) {
    for (const auto& c : *clips) {
      if (c.clip.samples.size() != size_t{c.clip.frames} * c.clip.channels) __builtin_trap();
    }
  }
  (void)platform::audio::ParseCueSheet(rex::ByteView(data, size));
  return 0;
}
