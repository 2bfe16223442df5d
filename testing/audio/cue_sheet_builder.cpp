/*
 * Synthesises sample tones, packs them into RIFF WAVE images and gathers named images into a
 * cue-sheet container, all little-endian. Float samples from a generator go through Pcm, which
 * quantises them, then through the wave Build, whose bytes become one entry of the sheet. Size and
 * count words are computed from the contents unless an override is set, and an overridden data,
 * RIFF or count word changes only that word, not the bytes around it. The Boundaries methods
 * repeat the layout arithmetic of their Build, so a layout change must be made in both.
 */
#include "testing/audio/cue_sheet_builder.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "rex/base/byte_order.h"

namespace test::audio {
namespace {

void Put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  Put16(out, static_cast<uint16_t>(v));
  Put16(out, static_cast<uint16_t>(v >> 16));
}
// Writes exactly four bytes: a shorter id is padded with spaces and a longer one is cut.
void PutId(std::vector<uint8_t>& out, const std::string& id) {
  for (size_t i = 0; i < 4; ++i) out.push_back(i < id.size() ? static_cast<uint8_t>(id[i]) : ' ');
}

template <class Fn>
std::vector<float> Generate(double seconds, uint32_t rate, uint16_t channels, Fn fn) {
  // Rounded to the nearest frame, so 0.5 seconds at 48000 gives 24000 frames.
  const auto frames = static_cast<size_t>(std::llround(seconds * rate));
  std::vector<float> out(frames * channels);
  for (size_t i = 0; i < frames; ++i) {
    const float v = fn(static_cast<double>(i) / rate);
    // Every channel of a frame gets the same value.
    for (uint16_t c = 0; c < channels; ++c) out[i * channels + c] = v;
  }
  return out;
}

}  // namespace

std::vector<float> Sine(double frequency, double seconds, uint32_t rate, float amplitude, uint16_t channels) {
  return Generate(seconds, rate, channels, [&](double t) {
    return static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * frequency * t));
  });
}

std::vector<float> Square(double frequency, double seconds, uint32_t rate, float amplitude, uint16_t channels) {
  return Generate(seconds, rate, channels, [&](double t) {
    // The fractional part of the cycles elapsed: at 250 Hz and t = 0.003 it is 0.75, in the second
    // half of the cycle, so the sample is negative.
    const double phase = t * frequency - std::floor(t * frequency);
    return phase < 0.5 ? amplitude : -amplitude;
  });
}

std::vector<float> Silence(double seconds, uint32_t rate, uint16_t channels) {
  return Generate(seconds, rate, channels, [](double) { return 0.0f; });
}

WaveBuilder WaveBuilder::Pcm(const std::vector<float>& samples, uint32_t rate, uint16_t channels, uint16_t bits) {
  WaveBuilder w;
  w.channels = channels;
  w.rate = rate;
  w.bits = bits;
  for (float s : samples) {
    // Clamping comes before scaling, as a louder sample would otherwise wrap in the narrowing
    // cast.
    const float c = std::clamp(s, -1.0f, 1.0f);
    if (bits == 8) {
      // Unsigned with 128 as silence: -1 becomes 1, 0 becomes 128 and 1 becomes 255.
      w.data.push_back(static_cast<uint8_t>(std::lround(c * 127.0f) + 128));
    } else {
      // Scaling by 32767 keeps the range symmetric, so -32768 is not produced. Any bit count other
      // than 8 takes this path.
      Put16(w.data, static_cast<uint16_t>(static_cast<int16_t>(std::lround(c * 32767.0f))));
    }
  }
  return w;
}

std::vector<uint8_t> WaveBuilder::Build() const {
  std::vector<uint8_t> out;
  PutId(out, "RIFF");
  // Placeholder; the total is known only at the end, where the word at offset 4 is patched.
  Put32(out, 0);
  PutId(out, "WAVE");
  const uint32_t fmt_bytes = fmt_size.value_or(16);
  PutId(out, "fmt ");
  Put32(out, fmt_bytes);
  std::vector<uint8_t> fmt;
  Put16(fmt, format);
  Put16(fmt, channels);
  Put32(fmt, rate);
  // Two channels of 16 bits give 4 bytes per frame, and 192000 bytes per second at 48000. An
  // overridden alignment also changes that byte rate.
  const uint16_t align = block_align.value_or(static_cast<uint16_t>(channels * (bits / 8)));
  Put32(fmt, rate * align);
  Put16(fmt, align);
  Put16(fmt, bits);
  // Cuts the 16 standard bytes or extends them with zeros, so the body always matches its size
  // word.
  fmt.resize(fmt_bytes, 0);
  out.insert(out.end(), fmt.begin(), fmt.end());
  // RIFF chunks start on even offsets; the pad byte is not counted in the chunk's own size word,
  // but it is in the RIFF size.
  if (fmt_bytes & 1u) out.push_back(0);
  for (const auto& [id, body] : extra_chunks) {
    PutId(out, id);
    Put32(out, static_cast<uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    if (body.size() & 1u) out.push_back(0);
  }
  PutId(out, "data");
  Put32(out, data_size.value_or(static_cast<uint32_t>(data.size())));
  out.insert(out.end(), data.begin(), data.end());
  if (data.size() & 1u) out.push_back(0);
  rex::StoreLe32(out.data() + 4, riff_size.value_or(static_cast<uint32_t>(out.size() - 8)));
  return out;
}

std::vector<size_t> WaveBuilder::Boundaries() const {
  std::vector<size_t> at = {4, 8, 12};
  size_t offset = 12;
  auto chunk = [&](size_t body) {
    at.push_back(offset + 4);  // the size word
    at.push_back(offset + 8);  // the body
    // Steps over the 8-byte header, the body and its pad byte. A 16-byte format chunk at 12 yields
    // 16, 20 and 36.
    offset += 8 + body + (body & 1u);
    at.push_back(offset);
  };
  chunk(fmt_size.value_or(16));
  for (const auto& [id, body] : extra_chunks) chunk(body.size());
  // Uses the real byte count, not data_size, because the offsets describe the bytes actually
  // written.
  chunk(data.size());
  at.pop_back();  // the end of the image is no cut
  return at;
}

CueSheetBuilder& CueSheetBuilder::Add(std::string name, std::vector<uint8_t> wave) {
  entries_.emplace_back(std::move(name), std::move(wave));
  return *this;
}

CueSheetBuilder& CueSheetBuilder::AddSine(std::string name, double frequency, double seconds, uint32_t rate,
                                          float amplitude, uint16_t channels) {
  // The same channel count goes to the generator and the wave header, so the interleaving and the
  // header agree.
  return Add(std::move(name),
             WaveBuilder::Pcm(Sine(frequency, seconds, rate, amplitude, channels), rate, channels).Build());
}

CueSheetBuilder& CueSheetBuilder::AddSquare(std::string name, double frequency, double seconds, uint32_t rate,
                                            float amplitude, uint16_t channels) {
  return Add(std::move(name),
             WaveBuilder::Pcm(Square(frequency, seconds, rate, amplitude, channels), rate, channels).Build());
}

CueSheetBuilder& CueSheetBuilder::AddSilence(std::string name, double seconds, uint32_t rate) {
  return Add(std::move(name), WaveBuilder::Pcm(Silence(seconds, rate), rate).Build());
}

std::vector<uint8_t> CueSheetBuilder::Build() const {
  std::vector<uint8_t> out = {'Z', 'Q', 'C', 'S'};
  Put16(out, version_);
  Put16(out, 0);
  Put32(out, count_.value_or(static_cast<uint32_t>(entries_.size())));
  for (const auto& [name, wave] : entries_) {
    // The name length is a single byte, so names must stay within 255 bytes; no terminator is
    // written.
    out.push_back(static_cast<uint8_t>(name.size()));
    out.insert(out.end(), name.begin(), name.end());
    Put32(out, static_cast<uint32_t>(wave.size()));
    out.insert(out.end(), wave.begin(), wave.end());
  }
  return out;
}

std::vector<size_t> CueSheetBuilder::Boundaries() const {
  std::vector<size_t> at = {4, 8, 12};
  size_t offset = 12;
  for (const auto& [name, wave] : entries_) {
    // The first entry starts at 12, which is already listed as the end of the header.
    if (offset != 12) at.push_back(offset);
    at.push_back(offset + 1);                // the name
    at.push_back(offset + 1 + name.size());  // the size word
    offset += 1 + name.size() + 4;
    at.push_back(offset);  // the clip
    // For a first entry named "a" with a 48-byte clip, the name is at 13, the size word at 14, the
    // clip at 18 and the next entry at 66. The end of the last clip is not listed.
    offset += wave.size();
  }
  return at;
}

std::vector<uint8_t> Truncated(const std::vector<uint8_t>& bytes, size_t size) {
  // The minimum keeps the end iterator inside the vector when the requested size is larger than
  // the image.
  return std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min(size, bytes.size())));
}

}  // namespace test::audio
