/*
 * Turns a RIFF WAVE image into interleaved float samples at the output rate in two stages.
 * ReadWaveInfo walks the chunks, notes where the format and the samples lie, and checks the fields
 * against each other and against the clip limit. DecodeWave starts with that call and passes its
 * error on; after it, sizes and offsets are taken as proven, so the sample loop has no bounds
 * checks of its own. A new check therefore belongs in ReadWaveInfo.
 */
#include "platform/audio/wave_reader.h"

#include <cstring>

#include <fmt/format.h>

#include "platform/audio/audio_constants.h"
#include "rex/audio/audio_output.h"

namespace platform::audio {
namespace {

constexpr uint32_t kMinRate = 8000;
constexpr uint32_t kMaxRate = 192000;
constexpr uint16_t kFormatPcm = 1;

// The array type takes four characters and the terminator, so an id of another length does not
// compile. An id that would pass the end of the image counts as no match.
bool IdIs(rex::ByteView image, size_t offset, const char (&id)[5]) {
  if (!image.Has(offset, 4)) return false;
  return std::memcmp(image.data() + offset, id, 4) == 0;
}

std::string IdText(rex::ByteView image, size_t offset) {
  std::string text;
  for (size_t i = 0; i < 4; ++i) {
    const uint8_t c = image.U8(offset + i);
    text.push_back(c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?');
  }
  return text;
}

rex::unexpected<rex::Error> Bad(std::string message) {
  return rex::MakeError(rex::ErrorKind::kInvalidArgument, "WAVE: " + message);
}

}  // namespace

rex::Result<WaveInfo> ReadWaveInfo(rex::ByteView image) {
  if (!image.Has(0, 12)) return Bad(fmt::format("{} bytes hold no RIFF header", image.size()));
  if (!IdIs(image, 0, "RIFF") || !IdIs(image, 8, "WAVE")) return Bad("not a RIFF WAVE image");
  const uint32_t riff_size = image.Le32(4);
  // The size counts the four bytes of "WAVE", so less than 4 cannot be right.
  if (riff_size < 4 || !image.Has(8, riff_size)) {
    return Bad(fmt::format("the RIFF size {} runs past the {} bytes of the image", riff_size, image.size()));
  }
  // Lies within the image by the check above. Bytes after it are ignored.
  const size_t end = size_t{8} + riff_size;

  bool have_format = false;
  bool have_data = false;
  size_t format_offset = 0;
  size_t data_offset = 0;
  uint32_t data_size = 0;
  size_t offset = 12;
  // Every chunk takes at least 8 bytes, so the walk ends within end / 8 steps.
  while (offset < end) {
    if (end - offset < 8) return Bad(fmt::format("a chunk header at {} is cut short", offset));
    const uint32_t size = image.Le32(offset + 4);
    const size_t body = offset + 8;
    // Compared by subtraction: body is at most end here, so nothing wraps, as body + size could
    // with a huge size.
    if (size > end - body) {
      return Bad(fmt::format("chunk '{}' of {} bytes at {} runs past the end", IdText(image, offset), size, offset));
    }
    if (IdIs(image, offset, "fmt ")) {
      if (have_format) return Bad("two 'fmt ' chunks");
      if (size < 16) return Bad(fmt::format("the 'fmt ' chunk holds {} bytes, fewer than 16", size));
      have_format = true;
      format_offset = body;
    } else if (IdIs(image, offset, "data")) {
      if (have_data) return Bad("two 'data' chunks");
      have_data = true;
      data_offset = body;
      data_size = size;
    }
    offset = body + size;
    // A last chunk of odd size may lack its pad byte. Elsewhere it is stepped over: 3 bytes with
    // their body at 20 end at 23, and the next header is at 24.
    if ((size & 1u) != 0 && offset < end) ++offset;  // the pad byte
  }
  if (!have_format) return Bad("no 'fmt ' chunk");
  if (!have_data) return Bad("no 'data' chunk");

  WaveInfo info;
  // The fields are read after the walk, so 'fmt ' and 'data' may come in either order.
  const uint16_t format = image.Le16(format_offset);
  info.channels = image.Le16(format_offset + 2);
  info.sample_rate = image.Le32(format_offset + 4);
  const uint16_t block_align = image.Le16(format_offset + 12);
  info.bits = image.Le16(format_offset + 14);
  if (format != kFormatPcm) return Bad(fmt::format("format {} is not integer PCM", format));
  if (info.channels == 0 || info.channels > 2) return Bad(fmt::format("{} channels (1 or 2 are played)", info.channels));
  if (info.bits != 8 && info.bits != 16) return Bad(fmt::format("{}-bit samples (8 or 16 are played)", info.bits));
  if (info.sample_rate < kMinRate || info.sample_rate > kMaxRate) {
    return Bad(fmt::format("sample rate {} outside {}..{}", info.sample_rate, kMinRate, kMaxRate));
  }
  // The checks above leave 1, 2 or 4 here, which keeps the divisions below from dividing by zero.
  // A data chunk of 0 bytes passes and gives a clip of no frames.
  const uint32_t frame_bytes = info.channels * (info.bits / 8u);
  if (block_align != frame_bytes) {
    return Bad(fmt::format("block align {} for {} channels of {} bits", block_align, info.channels, info.bits));
  }
  if (data_size % frame_bytes != 0) return Bad(fmt::format("{} data bytes are not whole frames", data_size));
  info.frames = data_size / frame_bytes;
  info.data_offset = data_offset;
  // Rounds up, in 64 bits because the product outgrows 32: 3 frames at 24000 Hz give 6, and 1
  // frame at 44100 Hz gives 2.
  const uint64_t out = (uint64_t{info.frames} * rex::audio::kOutputSampleRate + info.sample_rate - 1) / info.sample_rate;
  // Both counts are tested, since a high rate shrinks the clip and a low one lengthens it.
  if (info.frames > kMaxClipFrames || out > kMaxClipFrames) {
    return Bad(fmt::format("{} frames at {} Hz are longer than the longest clip", info.frames, info.sample_rate));
  }
  info.output_frames = static_cast<uint32_t>(out);
  return info;
}

rex::Result<Clip> DecodeWave(rex::ByteView image) {
  auto read = ReadWaveInfo(image);
  if (!read) return rex::unexpected<rex::Error>(read.error());
  const WaveInfo& info = *read;
  const uint32_t channels = info.channels;
  const uint8_t* data = image.data() + info.data_offset;
  // Reads one interleaved sample as a float in -1..1. The frame must be below info.frames; nothing
  // here checks it.
  auto sample = [&](uint32_t frame, uint32_t channel) -> float {
    const size_t index = size_t{frame} * channels + channel;
    if (info.bits == 8) return (static_cast<float>(data[index]) - 128.0f) / 128.0f;
    // The cast brings back the sign: 0x8000 becomes -32768 and so -1.0.
    const auto v = static_cast<int16_t>(rex::LoadLe16(data + 2 * index));
    return static_cast<float>(v) / 32768.0f;
  };

  Clip clip;
  clip.channels = channels;
  clip.frames = info.output_frames;
  clip.samples.resize(size_t{clip.frames} * channels);
  const uint64_t rate = info.sample_rate;
  const uint64_t out_rate = rex::audio::kOutputSampleRate;
  for (uint32_t k = 0; k < clip.frames; ++k) {
    // Source position k * rate / 48000: index i (below frames, as k < output frames) and the
    // fraction towards i + 1 (the last frame repeats).
    const uint64_t at = uint64_t{k} * rate;
    // At 44100 Hz, k = 2 gives 88200: index 1 and a fraction of 40200 / 48000 = 0.8375.
    const auto i = static_cast<uint32_t>(at / out_rate);
    const float frac = static_cast<float>(at % out_rate) / static_cast<float>(out_rate);
    const uint32_t j = i + 1 < info.frames ? i + 1 : i;
    for (uint32_t c = 0; c < channels; ++c) {
      const float a = sample(i, c);
      const float b = sample(j, c);
      const float step = (b - a) * frac;
      // With a fraction of 0 this is exactly a, so a source already at the output rate keeps its
      // values.
      clip.samples[size_t{k} * channels + c] = a + step;
    }
  }
  return clip;
}

}  // namespace platform::audio
