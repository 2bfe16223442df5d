#include "platform/audio/software_mixer.h"

#include <cmath>
#include <span>

#include <gtest/gtest.h>

#include "platform/audio/audio_log.h"
#include "platform/audio/wave_reader.h"
#include "rex/base/log.h"
#include "rex/memory/guest_arena.h"
#include "testing/audio/cue_sheet_builder.h"
#include "testing/audio/pulled_audio_output.h"
#include "testing/audio/kit_status_table.h"

namespace platform::audio {
namespace {

using test::audio::CueSheetBuilder;
using test::audio::WaveBuilder;

constexpr uint32_t kBlock = 480;  // 10 ms
const PlayerRecord kPlayerRecord = {0, 1, 128, 1};

// Interleaved stereo frames.
struct Signal {
  std::vector<float> samples;
  size_t frames() const { return samples.size() / 2; }
  float at(size_t frame, int channel) const { return samples[2 * frame + channel]; }
  // The range is cut to the signal's length, so the default `to` means "up to the end"; an empty
  // range gives 0 rather than a division by zero.
  double Rms(int channel, size_t from = 0, size_t to = SIZE_MAX) const {
    to = std::min(to, frames());
    double sum = 0.0;
    for (size_t i = from; i < to; ++i) sum += double{at(i, channel)} * at(i, channel);
    return to > from ? std::sqrt(sum / static_cast<double>(to - from)) : 0.0;
  }
  // Rising zero crossings: one per cycle of a tone.
  int Cycles(int channel, size_t from = 0, size_t to = SIZE_MAX) const {
    to = std::min(to, frames());
    int n = 0;
    // A crossing needs a negative sample before it, so a tone that starts at zero does not count
    // its first rise. That is why callers allow a difference of one cycle.
    for (size_t i = from + 1; i < to; ++i) n += at(i - 1, channel) < 0.0f && at(i, channel) >= 0.0f;
    return n;
  }
  // Exact zero in both channels, stricter than a small RMS: a faint leftover of a stopped or muted
  // playback fails it.
  bool Silent() const {
    return std::all_of(samples.begin(), samples.end(), [](float s) { return s == 0.0f; });
  }
};

class MixerTest : public ::testing::Test {
 protected:
  // Creating the engine is what makes the mixer ask its opener for the output, so it has to
  // succeed before a test can pull sound.
  void SetUp() override { ASSERT_EQ(CreateAudioEngine(&engine_, 0, 0x30), 0); }
  void TearDown() override { ReleaseAudioEngine(engine_); }

  // The built bytes are kept for the fixture's lifetime, so the pointer given to the kit stays
  // valid. Growing the outer vector moves the inner ones but leaves their buffers where they are.
  KitHandle Load(const CueSheetBuilder& builder) {
    sheet_bytes_.push_back(builder.Build());
    return LoadCueSheetFromMemory(sheet_bytes_.back().data(), static_cast<uint32_t>(sheet_bytes_.back().size()),
                                  0, nullptr, 0, 0);
  }
  // Sheet handle 0 names no particular sheet, so the cue is looked up by name alone. The volume is
  // set before the start and therefore needs no UpdatePlayerPlaybacks. Nothing sounds until the
  // caller runs ExecuteKitServer.
  KitHandle Play(const char* cue, float volume = 1.0f) {
    const KitHandle p = CreatePlayer(&kPlayerRecord, 0, 0);
    SetPlayerCueByName(p, 0, cue);
    SetPlayerVolume(p, volume);
    StartPlayback(p);
    return p;
  }
  // Renders `frames` frames in 10 ms blocks, as a device would pull them.
  Signal Render(size_t frames) {
    Signal s;
    s.samples.resize(2 * frames);
    for (size_t done = 0; done < frames; done += kBlock) {
      // The last block may be short: 1000 frames are pulled as 480, 480 and 40.
      const auto n = static_cast<uint32_t>(std::min<size_t>(kBlock, frames - done));
      output_.Pull(s.samples.data() + 2 * done, n);
    }
    return s;
  }

  test::audio::NullAudioOutput output_;
  SoftwareMixer mixer_{[this]() -> rex::Result<rex::audio::AudioOutput*> { return &output_; }};
  ScopedAudioKitBackend installed_{&mixer_};
  AudioEngine* engine_ = nullptr;
  std::vector<std::vector<uint8_t>> sheet_bytes_;
};

TEST_F(MixerTest, ToneLevelsFollowVolumesAndPlayers) {
  Load(CueSheetBuilder()
           .AddSine("tone", 1000.0, 1.0, 48000, 0.8f)
           .Add("left", WaveBuilder::Pcm(test::audio::Sine(1000.0, 1.0, 48000, 0.8f), 48000, 1).Build()));
  // The RMS of a sine is its peak over the square root of 2, here about 0.566.
  const double full = 0.8 / std::sqrt(2.0);
  struct Case {
    const char* name;
    std::vector<float> volumes;  // one player each, all on "tone"
    double expected_rms;
  };
  const Case cases[] = {
      {"volume 1.0", {1.0f}, full},
      {"volume 0.5", {0.5f}, full * 0.5},
      {"two players add", {0.5f, 0.25f}, full * 0.75},
      {"volume above 1 is 1", {3.0f}, full},
      {"negative volume is silence", {-1.0f}, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<KitHandle> players;
    for (float v : c.volumes) players.push_back(Play("tone", v));
    ExecuteKitServer();
    // 9600 frames are 0.2 s, in which 1000 Hz makes 200 cycles.
    const Signal s = Render(48000 / 5);
    EXPECT_NEAR(s.Rms(0), c.expected_rms, 0.002);
    EXPECT_NEAR(s.Rms(1), c.expected_rms, 0.002);
    if (c.expected_rms > 0) {
      EXPECT_NEAR(s.Cycles(0), 200, 1);
    }
    for (KitHandle p : players) DestroyPlayer(p);
    // Hands the stops to the device before the next case, so that its level is measured without
    // these players.
    ExecuteKitServer();
  }
}

TEST_F(MixerTest, AStereoClipKeepsItsChannels) {
  const std::vector<float> left = test::audio::Sine(1000.0, 0.2, 48000, 0.5f);
  std::vector<float> stereo;
  for (float s : left) {
    stereo.push_back(s);
    stereo.push_back(0.0f);
  }
  Load(CueSheetBuilder().Add("stereo", WaveBuilder::Pcm(stereo, 48000, 2).Build()));
  Play("stereo");
  ExecuteKitServer();
  const Signal s = Render(4800);
  EXPECT_NEAR(s.Rms(0), 0.5 / std::sqrt(2.0), 0.002);
  // Compared exactly: no part of the left channel may leak into the right one.
  EXPECT_EQ(s.Rms(1), 0.0);
}

TEST_F(MixerTest, AVolumeChangeReachesASoundingPlaybackOnlyAfterUpdatePlayerPlaybacks) {
  Load(CueSheetBuilder().AddSine("tone", 1000.0, 2.0, 48000, 0.8f));
  const KitHandle p = Play("tone");
  ExecuteKitServer();
  // 4800 frames hold exactly 100 cycles of the tone, so windows that follow each other have the
  // same RMS and a difference can only come from the gain.
  const double full = Render(4800).Rms(0);
  EXPECT_NEAR(full, 0.8 / std::sqrt(2.0), 0.002);

  SetPlayerVolume(p, 0.5f);
  ExecuteKitServer();
  EXPECT_NEAR(Render(4800).Rms(0), full, 1e-4) << "not applied without the update";
  UpdatePlayerPlaybacks(p);
  EXPECT_NEAR(Render(4800).Rms(0), full, 1e-4) << "not handed over before the server step";
  ExecuteKitServer();
  EXPECT_NEAR(Render(4800).Rms(0), full * 0.5, 1e-3);
}

TEST_F(MixerTest, PauseGivesSilenceAndResumeContinuesWhereItWas) {
  const std::vector<uint8_t> wave = WaveBuilder::Pcm(test::audio::Sine(440.0, 1.0, 48000, 0.5f), 48000).Build();
  Load(CueSheetBuilder().Add("tone", wave));
  // The same bytes decoded apart from the mixer serve as the reference. At full volume and the
  // output's own rate the samples must come through bit for bit, which also shows the exact
  // position of the playback.
  const Clip clip = *DecodeWave(rex::ByteView(wave.data(), wave.size()));
  const KitHandle p = Play("tone");
  ExecuteKitServer();
  const Signal before = Render(4800);
  for (size_t i = 0; i < before.frames(); ++i) ASSERT_EQ(before.at(i, 0), clip.samples[i]) << i;

  PausePlayer(p, 1);
  ExecuteKitServer();
  // Twice as long as the first part, so a position that kept running during the pause would show
  // up in the comparison after the resume.
  EXPECT_TRUE(Render(9600).Silent());
  EXPECT_EQ(GetPlayerStatus(p), kPlayerSounding);

  PausePlayer(p, 0);
  ExecuteKitServer();
  const Signal after = Render(4800);
  // Continues at frame 4800, the first one not rendered before the pause.
  for (size_t i = 0; i < after.frames(); ++i) ASSERT_EQ(after.at(i, 0), clip.samples[4800 + i]) << i;
}

TEST_F(MixerTest, AReleaseFadesOutAndEndsInStatusZeroAfterItsRamp) {
  // A 100 Hz square has a period of 480 frames, exactly one block. Each block's RMS then depends
  // on the fade alone and not on where in the wave the block begins.
  Load(CueSheetBuilder().AddSquare("tone", 100.0, 2.0, 48000, 0.5f));
  const KitHandle p = Play("tone");
  ExecuteKitServer();
  Render(4800);
  StopPlayerWithRelease(p);
  ExecuteKitServer();
  // Stops one block short of the ramp's end, to see that the status does not change early.
  const Signal ramp = Render(kReleaseFrames - kBlock);
  ExecuteKitServer();
  EXPECT_EQ(GetPlayerStatus(p), kPlayerSounding) << "the ramp is not over yet";
  // The level falls block by block.
  double last = 1.0;
  for (size_t b = 0; b + kBlock <= ramp.frames(); b += kBlock) {
    const double level = ramp.Rms(0, b, b + kBlock);
    EXPECT_LT(level, last);
    last = level;
  }
  EXPECT_GT(ramp.Rms(0, 0, kBlock), 0.4);
  // The first of these blocks is the ramp's last, the second lies behind it and must be exactly
  // zero.
  const Signal tail = Render(2 * kBlock);
  EXPECT_LT(tail.Rms(0, 0, kBlock), ramp.Rms(0, ramp.frames() - kBlock));
  EXPECT_EQ(tail.Rms(0, kBlock), 0.0);
  ExecuteKitServer();
  EXPECT_EQ(GetPlayerStatus(p), kPlayerStopped);
  EXPECT_TRUE(Render(kBlock).Silent());
}

TEST_F(MixerTest, AClipsEndGivesThreeAtTheNextServerStep) {
  Load(CueSheetBuilder().AddSine("short", 1000.0, 0.05));
  const KitHandle p = Play("short");
  ExecuteKitServer();
  // The clip lasts 0.05 s, 2400 frames, so its end falls in the middle of this render. The status
  // still reads as sounding afterwards because the device's report waits for the server step.
  const Signal s = Render(4800);
  EXPECT_GT(s.Rms(0, 0, 2400), 0.5);
  EXPECT_EQ(s.Rms(0, 2400), 0.0);
  EXPECT_EQ(GetPlayerStatus(p), kPlayerSounding);
  ExecuteKitServer();
  EXPECT_EQ(GetPlayerStatus(p), kPlayerEnded);
}

TEST_F(MixerTest, OtherRatesKeepTheirFrequencyAfterResampling) {
  const uint32_t rates[] = {8000, 22050, 44100, 96000, 192000};
  for (uint32_t rate : rates) {
    SCOPED_TRACE(rate);
    // Earlier sheets stay loaded and the lookup is by name alone, so each rate needs a name of its
    // own.
    const std::string name = "tone" + std::to_string(rate);
    Load(CueSheetBuilder().AddSine(name, 1000.0, 0.5, rate, 0.8f));
    const KitHandle p = Play(name.c_str());
    ExecuteKitServer();
    const Signal s = Render(24000);
    // Half a second of 1000 Hz is 500 cycles whatever the clip's rate; an 8000 Hz clip played
    // without conversion would sound at 6000 Hz and end after 4000 frames.
    EXPECT_NEAR(s.Cycles(0), 500, 1);
    // At 8000 Hz a cycle has only eight samples, so the level is allowed a wider error.
    EXPECT_NEAR(s.Rms(0), 0.8 / std::sqrt(2.0), rate == 8000 ? 0.03 : 0.005);
    DestroyPlayer(p);
  }
}

TEST_F(MixerTest, SendsZeroToTwoAreTheOnlyBuses) {
  Load(CueSheetBuilder().AddSine("tone", 1000.0, 1.0, 48000, 0.4f));
  const double one = 0.4 / std::sqrt(2.0);
  struct Case {
    std::array<float, 8> sends;
    double expected_rms;
  };
  const Case cases[] = {
      {{0, 0, 0, 0, 0, 0, 0, 0}, 0.0},
      {{0, 0, 0, 1, 1, 1, 1, 1}, 0.0},
      {{1, 0, 0, 0, 0, 0, 0, 0}, one},
      {{0, 1, 0, 0, 0, 0, 0, 0}, one},
      {{0, 0, 0.5f, 0, 0, 0, 0, 0}, one * 0.5},
      {{1, 1, 0, 0, 0, 0, 0, 0}, one * 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.sends));
    const KitHandle p = CreatePlayer(&kPlayerRecord, 0, 0);
    SetPlayerCueByName(p, 0, "tone");
    // All eight are set, so no default level can add to the result.
    for (uint32_t i = 0; i < 8; ++i) SetPlayerSendLevel(p, i, c.sends[i]);
    StartPlayback(p);
    ExecuteKitServer();
    const Signal s = Render(4800);
    if (c.expected_rms == 0.0) {
      EXPECT_TRUE(s.Silent());
    } else {
      EXPECT_NEAR(s.Rms(0), c.expected_rms, 0.002);
    }
    // The stop is queued here and goes to the device with the next case's server step, before that
    // case renders.
    DestroyPlayer(p);
  }
}

TEST_F(MixerTest, SheetsWeDoNotReadNameNothingAndBrokenOnesAreRefused) {
  // Static, so that the lambda can reach it without a capture; it outlives the test, hence the
  // clear.
  static std::vector<std::string> errors;
  errors.clear();
  SetKitErrorCallback([](uint32_t, std::string_view m) { errors.emplace_back(m); }, 0);
  rex::log::ScopedCapture capture;

  // Data of another format is accepted as a sheet without names, so a valid handle comes back and
  // no error is reported.
  const std::vector<uint8_t> foreign = {'@', 'U', 'T', 'F', 0, 0, 0, 16};
  EXPECT_NE(LoadCueSheetFromMemory(foreign.data(), static_cast<uint32_t>(foreign.size()), 0, "game:\\s.awb", 0, 0),
            kNoHandle);
  std::vector<uint8_t> broken = CueSheetBuilder().AddSine("tone", 1000.0, 0.1).Build();
  // One byte short, so the container's contents no longer fit in the size given.
  broken.resize(broken.size() - 1);
  EXPECT_EQ(LoadCueSheetFromMemory(broken.data(), static_cast<uint32_t>(broken.size()), 0, nullptr, 0, 0), kNoHandle);
  EXPECT_EQ(LoadCueSheetFromMemory(nullptr, 0, 0, nullptr, 0, 0), kNoHandle);
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_NE(errors[0].find("runs past the end"), std::string::npos) << errors[0];
  EXPECT_EQ(capture.sink().Count(kAudioLog.name, rex::log::Level::kWarning), 1u);

  // The failed lookup leaves the player without a clip; starting it anyway is allowed and ends at
  // the next server step.
  const KitHandle p = Play("tone");
  ASSERT_EQ(errors.size(), 3u);
  EXPECT_EQ(errors[2], "unknown cue 'tone'");
  ExecuteKitServer();
  EXPECT_EQ(GetPlayerStatus(p), kPlayerEnded);
  EXPECT_TRUE(Render(kBlock).Silent());
  SetKitErrorCallback(nullptr, 0);
}

TEST_F(MixerTest, AReleasedSheetsClipPlaysOnAndASheetCanBeNamed) {
  // The same name in both sheets at different pitches tells which one was used: 4800 frames give
  // 50 cycles at 500 Hz and 200 at 2000 Hz.
  const KitHandle first = Load(CueSheetBuilder().AddSine("tone", 500.0, 0.5, 48000, 0.5f));
  const KitHandle second = Load(CueSheetBuilder().AddSine("tone", 2000.0, 0.5, 48000, 0.5f));
  const KitHandle p = CreatePlayer(&kPlayerRecord, 0, 0);
  SetPlayerCueByName(p, second, "tone");
  StartPlayback(p);
  ExecuteKitServer();
  EXPECT_NEAR(Render(4800).Cycles(0), 200, 1);  // the named sheet's clip
  ReleaseCueSheet(second);
  ReleaseCueSheet(first);
  ExecuteKitServer();
  EXPECT_NEAR(Render(4800).Cycles(0), 200, 1);  // still sounding from its own copy
  StopPlayer(p);
  ExecuteKitServer();
  EXPECT_TRUE(Render(kBlock).Silent());
}

// A bump allocator over a guest arena, standing in for the title's heap.
struct ArenaHeap {
  static inline rex::memory::GuestArena* arena = nullptr;
  static inline uint32_t next = 0x10000000;
  static inline int allocs = 0;
  static inline int frees = 0;
  static inline uint64_t bytes = 0;
  // The state is static because the kit takes plain functions, with `word` as the value registered
  // beside them. Addresses advance in whole 4096-byte pages: a request for 5000 bytes moves `next`
  // by 8192. A failed commit returns 0 and changes no counter.
  static uint32_t Alloc(uint32_t word, uint32_t size) {
    EXPECT_EQ(word, 6u);
    const uint32_t at = next;
    if (!arena->Commit(at, size)) return 0;
    next += (size + 4095u) & ~4095u;
    ++allocs;
    bytes += size;
    return at;
  }
  // Only counts; no address is handed out again. A zero address is not counted, so that frees can
  // be matched with allocations.
  static void Free(uint32_t word, uint32_t address) {
    EXPECT_EQ(word, 6u);
    if (address) ++frees;
  }
};

TEST_F(MixerTest, BookkeepingGoesThroughTheKitsAllocationFunctions) {
  rex::memory::ScopedGuestArena arena;
  ArenaHeap::arena = &arena.get();
  SetKitAllocFunction(&ArenaHeap::Alloc, 6);
  SetKitFreeFunction(&ArenaHeap::Free, 6);
  // Taken after SetUp, so blocks the fixture already holds do not count as leaks.
  const size_t live = LiveKitBlocks();
  {
    const KitHandle sheet = Load(CueSheetBuilder().AddSine("tone", 1000.0, 1.0).AddSilence("quiet", 1.0));
    std::vector<KitHandle> players;
    for (int i = 0; i < 8; ++i) players.push_back(Play("tone", 0.1f));
    ExecuteKitServer();
    EXPECT_GT(Render(4800).Rms(0), 0.0);
    // More than one allocation per player, so the sheet's tables are seen to come from these
    // functions too.
    EXPECT_GT(ArenaHeap::allocs, 8);
    // Two seconds of decoded samples are the mixer's own memory, not the title's.
    EXPECT_LT(ArenaHeap::bytes, 96000u * sizeof(float));
    for (KitHandle p : players) DestroyPlayer(p);
    ReleaseCueSheet(sheet);
    // Lets the device side take the stops before the blocks are counted.
    ExecuteKitServer();
  }
  EXPECT_EQ(LiveKitBlocks(), live);
  EXPECT_EQ(ArenaHeap::frees, ArenaHeap::allocs);
  // The arena is local to this test, so the kit must stop calling into it before it is destroyed.
  SetKitAllocFunction(nullptr, 0);
  SetKitFreeFunction(nullptr, 0);
}

TEST(SoftwareMixer, WithoutAnOutputTheEngineCannotBeMade) {
  rex::log::ScopedCapture capture;
  // The opener's message has to reach the log, which is checked below.
  SoftwareMixer mixer([]() -> rex::Result<rex::audio::AudioOutput*> {
    return rex::MakeError(rex::ErrorKind::kUnsupported, "no audio device is open");
  });
  ScopedAudioKitBackend installed(&mixer);
  AudioEngine* engine = nullptr;
  EXPECT_LT(CreateAudioEngine(&engine, 0, 0x30), 0);
  EXPECT_EQ(engine, nullptr);
  EXPECT_EQ(capture.sink().Count(kAudioLog.name, rex::log::Level::kError), 1u);
  EXPECT_NE(capture.sink().Messages(kAudioLog.name)[0].find("no audio device is open"), std::string::npos);
  // The kit still answers, and nothing sounds.
  const KitHandle p = CreatePlayer(&kPlayerRecord, 0, 0);
  SetPlayerCueByName(p, 0, "x");
  StartPlayback(p);
  ExecuteKitServer();
  EXPECT_EQ(GetPlayerStatus(p), kPlayerEnded);
  DestroyPlayer(p);
  ExecuteKitServer();
}

class MixerRig final : public test::audio::KitStatusRig {
 public:
  AudioKitBackend& backend() override { return mixer; }
  void Prepare() override {
    ASSERT_EQ(CreateAudioEngine(&engine, 0, 0x30), 0);
    sheet = CueSheetBuilder().AddSine(kPlayableCue, 1000.0, 0.02).Build();
    ASSERT_NE(LoadCueSheetFromMemory(sheet.data(), static_cast<uint32_t>(sheet.size()), 0, nullptr, 0, 0), kNoHandle);
  }
  // The cue lasts 0.02 s, 960 frames; the extra block carries the device past the end, so the end
  // is reported by the next server step.
  void EndCueOnDevice(KitHandle) override { Pull(960 + kBlock); }
  void EndReleaseOnDevice(KitHandle) override { Pull(kReleaseFrames + kBlock); }
  void RunDevice() override { Pull(4800); }
  // Pulls whole blocks, so a count that is not a multiple of 480 is rounded up. The sound is
  // discarded, as only the status matters here.
  void Pull(uint32_t frames) {
    std::vector<float> block(2 * kBlock);
    for (uint32_t done = 0; done < frames; done += kBlock) output.Pull(block.data(), kBlock);
  }
  // The body runs before the members are destroyed, so the engine is released while the mixer and
  // the output still exist.
  ~MixerRig() override { ReleaseAudioEngine(engine); }

  test::audio::NullAudioOutput output;
  SoftwareMixer mixer{[this]() -> rex::Result<rex::audio::AudioOutput*> { return &output; }};
  AudioEngine* engine = nullptr;
  std::vector<uint8_t> sheet;
};

TEST(SoftwareMixer, StatusRulesOnTheMixer) {
  MixerRig rig;
  test::audio::RunKitStatusTable(rig);
}

}  // namespace
}  // namespace platform::audio
