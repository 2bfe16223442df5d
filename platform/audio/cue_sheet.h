// Our cue-sheet container: named clips, each a RIFF WAVE image (see wave_reader.h).
//
//   0   magic "ZQCS"
//   4   version (u16, 1), reserved (u16, 0)
//   8   entryCount (u32, at most kMaxCueSheetEntries)
//   12  entryCount entries back to back:
//         nameLength (u8, 1..kKitNameLength), the name's bytes (no zero byte),
//         clipSize (u32), clipSize bytes: one RIFF WAVE image
// Little-endian; names are unique and case matters; nothing follows the last entry. The
// parser checks every count and length against the bytes it is given, refuses a sheet whose
// clips together exceed kMaxCueSheetFrames, and reads nothing past its bytes.
// docs/audio_container.md describes the format for the tools that write it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/audio/clip.h"
#include "rex/base/byte_order.h"
#include "rex/base/expected.h"

namespace platform::audio {

inline constexpr char kCueSheetMagic[4] = {'Z', 'Q', 'C', 'S'};
inline constexpr uint16_t kCueSheetVersion = 1;

struct NamedClip {
  std::string name;
  Clip clip;
};

// Whether the bytes start with our magic (any other data is a sheet we do not read).
bool IsCueSheetContainer(rex::ByteView image);
// The named clips, decoded.
rex::Result<std::vector<NamedClip>> ParseCueSheet(rex::ByteView image);

}  // namespace platform::audio
