/*
 * Parses a cue-sheet image into decoded, named clips in a single forward pass. The header is
 * checked first, then each entry's name, size and wave data, with an offset carried from one entry
 * to the next. Any failure returns an error at once and drops the clips decoded so far, so a
 * caller gets the whole sheet or nothing.
 */
#include "platform/audio/cue_sheet.h"

#include <cstring>
#include <set>

#include <fmt/format.h>

#include "platform/audio/audio_constants.h"
#include "platform/audio/wave_reader.h"

namespace platform::audio {
namespace {

static_assert(kKitNameLength <= 255, "a cue name's length is one byte");

// nameLength, one name byte, clipSize.
constexpr size_t kSmallestEntry = 1 + 1 + 4;

rex::unexpected<rex::Error> Bad(std::string message) {
  return rex::MakeError(rex::ErrorKind::kInvalidArgument, "cue sheet: " + message);
}

}  // namespace

bool IsCueSheetContainer(rex::ByteView image) {
  return image.Has(0, 4) && std::memcmp(image.data(), kCueSheetMagic, 4) == 0;
}

rex::Result<std::vector<NamedClip>> ParseCueSheet(rex::ByteView image) {
  if (!IsCueSheetContainer(image)) return Bad("no \"ZQCS\" magic");
  if (!image.Has(0, 12)) return Bad(fmt::format("{} bytes hold no header", image.size()));
  const uint16_t version = image.Le16(4);
  if (version != kCueSheetVersion || image.Le16(6) != 0) return Bad(fmt::format("version {} is not read", version));
  const uint32_t count = image.Le32(8);
  // Checked before reserve so a forged count cannot cause a huge allocation. A 30-byte sheet
  // leaves 18 bytes after the header, room for 3 entries of 6 bytes; a count of 4 needs 24 and is
  // refused. The product is 64-bit so it cannot wrap.
  if (count > kMaxCueSheetEntries || uint64_t{count} * kSmallestEntry > image.size() - 12) {
    return Bad(fmt::format("{} entries do not fit the {} bytes of the sheet", count, image.size()));
  }

  std::vector<NamedClip> clips;
  clips.reserve(count);
  std::set<std::string, std::less<>> names;
  uint64_t total_frames = 0;
  size_t offset = 12;
  for (uint32_t i = 0; i < count; ++i) {
    if (!image.Has(offset, 1)) return Bad(fmt::format("entry {} starts past the end", i));
    const uint8_t name_length = image.U8(offset);
    if (name_length == 0 || name_length > kKitNameLength) {
      return Bad(fmt::format("entry {} has a name of {} bytes", i, name_length));
    }
    // The extra 4 bytes cover the clip size read below.
    if (!image.Has(offset + 1, size_t{name_length} + 4)) return Bad(fmt::format("entry {} is cut short", i));
    std::string name(reinterpret_cast<const char*>(image.data() + offset + 1), name_length);
    if (name.find('\0') != std::string::npos) return Bad(fmt::format("entry {} has a zero byte in its name", i));
    const size_t size_at = offset + 1 + name_length;
    const uint32_t clip_size = image.Le32(size_at);
    if (!image.Has(size_at + 4, clip_size)) {
      return Bad(fmt::format("clip '{}' of {} bytes runs past the end", name, clip_size));
    }
    if (!names.insert(name).second) return Bad(fmt::format("two entries named '{}'", name));
    const rex::ByteView wave = image.Sub(size_at + 4, clip_size);
    // The frame count is read and added to the total before decoding, so a clip that breaks the
    // limit is refused before DecodeWave runs on it.
    auto info = ReadWaveInfo(wave);
    if (!info) return Bad(fmt::format("clip '{}': {}", name, info.error().message));
    total_frames += info->output_frames;
    if (total_frames > kMaxCueSheetFrames) return Bad("the clips together are longer than a sheet may hold");
    auto clip = DecodeWave(wave);
    if (!clip) return Bad(fmt::format("clip '{}': {}", name, clip.error().message));
    clips.push_back(NamedClip{std::move(name), std::move(*clip)});
    // For a first entry with a 3-byte name and a 100-byte clip, size_at is 16 and the next entry
    // starts at 120.
    offset = size_at + 4 + clip_size;
  }
  // A sheet with no entries must therefore be exactly 12 bytes, and gives an empty list.
  if (offset != image.size()) return Bad(fmt::format("{} bytes follow the last entry", image.size() - offset));
  return clips;
}

}  // namespace platform::audio
