// The software mixer against a baseline measured in the same run:
// - Ours_Mixer32: 32 players started and mixed for one second of 48 kHz stereo output, pulled
//   in 10 ms blocks through the pulled output (the commands, the device-side mix, the ends);
// - Baseline_PlainSum32: one second in the same blocks of a loop that scales and sums the
//   same 32 decoded, already resampled sample streams.
// Compare the two times per iteration (Ours over Baseline).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "platform/audio/software_mixer.h"
#include "platform/audio/wave_reader.h"
#include "testing/audio/cue_sheet_builder.h"
#include "testing/audio/pulled_audio_output.h"

namespace {

namespace audio = platform::audio;

constexpr int kPlayers = 32;
constexpr uint32_t kBlock = 480;
constexpr uint32_t kBlocks = 100;  // one second
constexpr float kGain = 0.02f;

struct Streams {
  std::vector<std::vector<uint8_t>> waves;
  std::vector<audio::Clip> clips;
};

const Streams& TheStreams() {
  static const Streams streams = [] {
    Streams s;
    const uint32_t rates[] = {22050, 44100, 48000, 32000};
    for (int i = 0; i < kPlayers; ++i) {
      const uint32_t rate = rates[i % 4];
      const uint16_t channels = i % 4 == 3 ? 2 : 1;
      s.waves.push_back(test::audio::WaveBuilder::Pcm(
                            test::audio::Sine(200.0 + 37.0 * i, 1.2, rate, 0.5f, channels), rate, channels)
                            .Build());
      s.clips.push_back(*audio::DecodeWave(rex::ByteView(s.waves.back().data(), s.waves.back().size())));
    }
    return s;
  }();
  return streams;
}

void Baseline_PlainSum32(benchmark::State& state) {
  const Streams& s = TheStreams();
  std::vector<float> out(2 * kBlock);
  for (auto _ : state) {
    for (uint32_t b = 0; b < kBlocks; ++b) {
      std::fill(out.begin(), out.end(), 0.0f);
      for (const audio::Clip& clip : s.clips) {
        const float* src = clip.samples.data() + size_t{b} * kBlock * clip.channels;
        if (clip.channels == 2) {
          for (uint32_t i = 0; i < 2 * kBlock; ++i) out[i] += src[i] * kGain;
        } else {
          for (uint32_t i = 0; i < kBlock; ++i) {
            const float v = src[i] * kGain;
            out[2 * i] += v;
            out[2 * i + 1] += v;
          }
        }
      }
      benchmark::DoNotOptimize(out.data());
      benchmark::ClobberMemory();
    }
  }
}

void Ours_Mixer32(benchmark::State& state) {
  const Streams& s = TheStreams();
  test::audio::CueSheetBuilder builder;
  std::vector<std::string> names;
  for (int i = 0; i < kPlayers; ++i) {
    names.push_back("s" + std::to_string(i));
    builder.Add(names.back(), s.waves[static_cast<size_t>(i)]);
  }
  const std::vector<uint8_t> sheet = builder.Build();
  test::audio::NullAudioOutput output;
  audio::SoftwareMixer mixer([&]() -> rex::Result<rex::audio::AudioOutput*> { return &output; });
  audio::ScopedAudioKitBackend installed(&mixer);
  audio::AudioEngine* engine = nullptr;
  audio::CreateAudioEngine(&engine, 0, 0x30);
  audio::LoadCueSheetFromMemory(sheet.data(), static_cast<uint32_t>(sheet.size()), 0, nullptr, 0, 0);
  const audio::PlayerRecord record = {0, 1, 128, 1};
  std::vector<audio::KitHandle> players;
  for (int i = 0; i < kPlayers; ++i) {
    players.push_back(audio::CreatePlayer(&record, 0, 0));
    audio::SetPlayerCueByName(players.back(), 0, names[static_cast<size_t>(i)].c_str());
    audio::SetPlayerVolume(players.back(), kGain);
  }
  std::vector<float> out(2 * kBlock);
  for (auto _ : state) {
    for (audio::KitHandle p : players) audio::StartPlayback(p);
    audio::ExecuteKitServer();
    for (uint32_t b = 0; b < kBlocks; ++b) {
      output.Pull(out.data(), kBlock);
      benchmark::DoNotOptimize(out.data());
      benchmark::ClobberMemory();
    }
  }
  for (audio::KitHandle p : players) audio::DestroyPlayer(p);
  audio::ExecuteKitServer();
  audio::ReleaseAudioEngine(engine);
}

BENCHMARK(Baseline_PlainSum32)->Unit(benchmark::kMicrosecond);
BENCHMARK(Ours_Mixer32)->Unit(benchmark::kMicrosecond);

}  // namespace
