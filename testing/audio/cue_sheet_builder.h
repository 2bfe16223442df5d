// Builds RIFF WAVE clips and our "ZQCS" cue-sheet containers for tests and tools: sine, square
// and silence generators, every header field settable for broken files, and the chunk
// boundaries for truncation tables.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace test::audio {

// Samples in -1..1, interleaved by channel.
std::vector<float> Sine(double frequency, double seconds, uint32_t rate, float amplitude = 1.0f,
                        uint16_t channels = 1);
std::vector<float> Square(double frequency, double seconds, uint32_t rate, float amplitude = 1.0f,
                          uint16_t channels = 1);
std::vector<float> Silence(double seconds, uint32_t rate, uint16_t channels = 1);

// A RIFF WAVE image: "fmt " then "data" (with any extra chunks between them).
struct WaveBuilder {
  uint16_t format = 1;
  uint16_t channels = 1;
  uint32_t rate = 48000;
  uint16_t bits = 16;
  std::optional<uint16_t> block_align;  // channels * bits / 8 unless set
  std::optional<uint32_t> fmt_size;     // 16 unless set (the chunk then holds that many bytes)
  std::vector<uint8_t> data;            // the sample bytes
  std::optional<uint32_t> data_size;    // the data chunk's size word, data.size() unless set
  std::optional<uint32_t> riff_size;    // the RIFF size word, the image's size - 8 unless set
  std::vector<std::pair<std::string, std::vector<uint8_t>>> extra_chunks;  // before "data"

  // Samples quantised to the builder's bits (16-bit signed or 8-bit unsigned).
  static WaveBuilder Pcm(const std::vector<float>& samples, uint32_t rate, uint16_t channels = 1,
                         uint16_t bits = 16);

  std::vector<uint8_t> Build() const;
  // Offsets where the RIFF header ends and where each chunk header and chunk body begins,
  // ascending, for cutting the image at every boundary.
  std::vector<size_t> Boundaries() const;
};

class CueSheetBuilder {
 public:
  CueSheetBuilder& Add(std::string name, std::vector<uint8_t> wave);
  CueSheetBuilder& AddSine(std::string name, double frequency, double seconds, uint32_t rate = 48000,
                           float amplitude = 1.0f, uint16_t channels = 1);
  CueSheetBuilder& AddSquare(std::string name, double frequency, double seconds, uint32_t rate = 48000,
                             float amplitude = 1.0f, uint16_t channels = 1);
  CueSheetBuilder& AddSilence(std::string name, double seconds, uint32_t rate = 48000);
  // Header words for broken sheets.
  CueSheetBuilder& Version(uint16_t version) { version_ = version; return *this; }
  CueSheetBuilder& Count(uint32_t count) { count_ = count; return *this; }

  std::vector<uint8_t> Build() const;
  // Offsets where the header ends and where each entry, its size word and its clip begin.
  std::vector<size_t> Boundaries() const;

 private:
  std::vector<std::pair<std::string, std::vector<uint8_t>>> entries_;
  uint16_t version_ = 1;
  std::optional<uint32_t> count_;
};

// The first `size` bytes (all of them when the image is shorter).
std::vector<uint8_t> Truncated(const std::vector<uint8_t>& bytes, size_t size);

}  // namespace test::audio
