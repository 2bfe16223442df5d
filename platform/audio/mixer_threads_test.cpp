// The mixer across threads: the two rings, the file worker's hand-over, a device thread that
// pulls while the main thread plays, and the real SDL device through the runtime services.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "platform/audio/audio_log.h"
#include "platform/audio/mixer_service.h"
#include "platform/audio/software_mixer.h"
#include "platform/audio/spsc_ring.h"
#include "rex/base/log.h"
#include "rex/files/posix_file_api.h"
#include "testing/audio/cue_sheet_builder.h"
#include "testing/audio/pulled_audio_output.h"

namespace platform::audio {
namespace {

using test::audio::CueSheetBuilder;
using test::audio::WaveBuilder;

const PlayerRecord kPlayerRecord = {0, 1, 128, 1};

// A folder under the temporary folder, removed at the end.
class TempFolder {
 public:
  // The process id keeps test processes that run at the same time out of each other's folders.
  explicit TempFolder(const std::string& name)
      : path_(std::filesystem::temp_directory_path() / (name + "_" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(path_);
  }
  ~TempFolder() { std::filesystem::remove_all(path_); }
  const std::filesystem::path& path() const { return path_; }
  void Write(const std::string& relative, const std::vector<uint8_t>& bytes) const {
    const auto file = path_ / relative;
    std::filesystem::create_directories(file.parent_path());
    // The stream is a temporary, so the file is flushed and closed when this statement ends and
    // can be read straight away.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
  }

 private:
  std::filesystem::path path_;
};

class ScopedEnv {
 public:
  // Has to come before the audio service starts, since SDL looks at these variables when it picks
  // and opens its driver. The name is kept as a pointer and must outlive the object; the callers
  // pass literals.
  ScopedEnv(const char* name, const std::string& value) : name_(name) { ::setenv(name, value.c_str(), 1); }
  ~ScopedEnv() { ::unsetenv(name_); }

 private:
  const char* name_;
};

// Runs server steps every few milliseconds until the player no longer sounds (at most three
// seconds); returns its status then.
int32_t StepUntilQuiet(KitHandle player) {
  // A player that never goes quiet does not hang the test: after three seconds the status is still
  // kPlayerSounding, and the caller's expectation fails on it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (std::chrono::steady_clock::now() < deadline) {
    ExecuteKitServer();
    if (GetPlayerStatus(player) != kPlayerSounding) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return GetPlayerStatus(player);
}

TEST(SpscRing, CarriesEveryItemInOrderFromOneThreadToAnother) {
  // The first part uses one thread to pin down the limits: an empty ring refuses Pop, all 16 slots
  // can be filled, and a refused Push leaves the stored items as they were.
  SpscRing<uint64_t> ring(16);
  EXPECT_EQ(ring.capacity(), 16u);
  uint64_t v = 0;
  EXPECT_FALSE(ring.Pop(v));
  for (uint64_t i = 0; i < 16; ++i) EXPECT_TRUE(ring.Push(i));
  EXPECT_FALSE(ring.Push(99)) << "full";
  for (uint64_t i = 0; i < 16; ++i) {
    ASSERT_TRUE(ring.Pop(v));
    EXPECT_EQ(v, i);
  }

  // 200000 items through 16 slots take the ring round 12500 times, so both sides keep meeting the
  // full and the empty case.
  constexpr uint64_t kItems = 200000;
  std::thread producer([&] {
    for (uint64_t i = 1; i <= kItems;) {
      // The number moves on only after a successful push, so a full ring delays an item but loses
      // none.
      if (ring.Push(i)) {
        ++i;
      } else {
        std::this_thread::yield();
      }
    }
  });
  uint64_t expected = 1;
  bool in_order = true;
  while (expected <= kItems) {
    if (ring.Pop(v)) {
      // The result is gathered in one flag and `expected` advances even on a mismatch. The loop
      // therefore ends after kItems pops, and the producer can be joined before the check.
      in_order &= v == expected;
      ++expected;
    } else {
      std::this_thread::yield();
    }
  }
  producer.join();
  EXPECT_TRUE(in_order);
}

// A device thread pulls 10 ms blocks as fast as it can while the main thread starts, stops,
// releases, pauses, destroys and makes players. Statuses change only at server steps.
TEST(SoftwareMixerThreads, ADeviceThreadPullsWhileTheMainThreadPlays) {
  test::audio::NullAudioOutput output;
  SoftwareMixer mixer([&]() -> rex::Result<rex::audio::AudioOutput*> { return &output; });
  ScopedAudioKitBackend installed(&mixer);
  AudioEngine* engine = nullptr;
  ASSERT_EQ(CreateAudioEngine(&engine, 0, 0x30), 0);
  const std::vector<uint8_t> sheet = CueSheetBuilder()
                                         .AddSine("a", 1000.0, 0.01)
                                         .AddSquare("b", 200.0, 0.03, 22050)
                                         .AddSine("c", 300.0, 0.02, 48000, 0.5f, 2)
                                         .Build();
  ASSERT_NE(LoadCueSheetFromMemory(sheet.data(), static_cast<uint32_t>(sheet.size()), 0, nullptr, 0, 0), kNoHandle);

  std::atomic<bool> run{true};
  std::atomic<uint64_t> blocks{0};
  std::thread device([&] {
    std::vector<float> block(960);
    while (run.load()) {
      output.Pull(block.data(), 480);
      blocks.fetch_add(1);
      std::this_thread::yield();
    }
  });

  std::vector<KitHandle> players;
  for (int i = 0; i < 48; ++i) players.push_back(CreatePlayer(&kPlayerRecord, 0, 0));
  const char* cues[] = {"a", "b", "c"};
  bool stable = true;
  for (int frame = 0; frame < 300; ++frame) {
    for (size_t i = 0; i < players.size(); ++i) {
      const int what = (frame + static_cast<int>(i) * 7) % 11;
      KitHandle& p = players[i];
      switch (what) {
        case 0:
          SetPlayerCueByName(p, 0, cues[i % 3]);
          SetPlayerVolume(p, 0.02f);
          StartPlayback(p);
          break;
        case 3: StopPlayerWithRelease(p); break;
        case 5: PausePlayer(p, 1); break;
        case 6: PausePlayer(p, 0); break;
        case 7: if (i % 5 == 0) StopPlayer(p); break;
        case 9:
          if (i % 4 == 0) {
            DestroyPlayer(p);
            p = CreatePlayer(&kPlayerRecord, 0, 0);
          }
          break;
        default: break;
      }
    }
    ExecuteKitServer();
    if (frame % 50 == 0) {
      std::vector<int32_t> before;
      for (KitHandle p : players) before.push_back(GetPlayerStatus(p));
      std::this_thread::sleep_for(std::chrono::milliseconds(3));
      for (size_t i = 0; i < players.size(); ++i) stable &= GetPlayerStatus(players[i]) == before[i];
    }
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  EXPECT_TRUE(stable) << "a status changed between server steps";
  // Unpaused, every sound plays out.
  for (KitHandle p : players) PausePlayer(p, 0);
  for (KitHandle p : players) EXPECT_NE(StepUntilQuiet(p), kPlayerSounding);
  // On a loaded machine the device thread may have had few turns so far; it goes on pulling
  // (bounded) until it has shown it runs beside the main thread.
  for (int i = 0; i < 10000 && blocks.load() <= 100u; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  run.store(false);
  device.join();
  EXPECT_GT(blocks.load(), 100u);
  for (KitHandle p : players) {
    const int32_t s = GetPlayerStatus(p);
    EXPECT_TRUE(s == kPlayerStopped || s == kPlayerEnded) << s;
    DestroyPlayer(p);
  }
  ReleaseAudioEngine(engine);
}

class FileSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Paths that begin with "game:" lead into the temporary folder.
    files_.MapDevice("game", folder_.path().string());
    ASSERT_EQ(CreateAudioEngine(&engine_, 0, 0x30), 0);
  }
  void TearDown() override { ReleaseAudioEngine(engine_); }
  std::vector<float> Render(uint32_t frames) {
    std::vector<float> out(2 * size_t{frames});
    // Pulls in blocks of at most 480 frames, each written behind the last: 2400 frames make five
    // pulls. The result is interleaved stereo.
    for (uint32_t done = 0; done < frames; done += 480) output_.Pull(out.data() + 2 * done, std::min(480u, frames - done));
    return out;
  }
  static double Rms(const std::vector<float>& s) {
    // Runs over both channels together. A sine of amplitude A gives A / sqrt(2) whatever its
    // frequency, which is the value the tests compare with.
    double sum = 0;
    for (float v : s) sum += double{v} * v;
    return s.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(s.size()));
  }

  TempFolder folder_{"zqr_audio_files"};
  rex::files::PosixFileApi files_;
  rex::files::ScopedFileApi file_api_{&files_};
  test::audio::NullAudioOutput output_;
  SoftwareMixer mixer_{[this]() -> rex::Result<rex::audio::AudioOutput*> { return &output_; }};
  ScopedAudioKitBackend installed_{&mixer_};
  AudioEngine* engine_ = nullptr;
};

TEST_F(FileSourceTest, AFileIsReadOnTheWorkerAndHandedOverAtTheServerStep) {
  folder_.Write("sound/Tone.wav", WaveBuilder::Pcm(test::audio::Sine(1000.0, 0.1, 44100, 0.8f), 44100).Build());
  const KitHandle p = CreatePlayer(&kPlayerRecord, 0, 0);
  // The case differs from the file on disk, so this also covers the lookup that ignores case.
  SetPlayerSourceName(p, 0, "game:\\SOUND\\tone.WAV");
  StartPlayback(p);
  EXPECT_EQ(GetPlayerStatus(p), kPlayerSounding);
  // The read is complete after this, which makes the silence below meaningful: the clip exists but
  // waits for ExecuteKitServer to take it.
  ASSERT_TRUE(mixer_.WaitForFileReads(std::chrono::seconds(5)));
  EXPECT_EQ(Rms(Render(480)), 0.0) << "not handed over before the server step";
  ExecuteKitServer();
  EXPECT_EQ(GetPlayerStatus(p), kPlayerSounding);
  // 0.8 / sqrt(2) is about 0.566.
  EXPECT_NEAR(Rms(Render(2400)), 0.8 / std::sqrt(2.0), 0.01);
  // With the 2400 frames before, 7200 frames or 150 ms have been pulled, which is past the end of
  // the 100 ms tone.
  Render(4800);
  // The end is known on the device side by now, but the status changes only when this step
  // collects the event.
  ExecuteKitServer();
  EXPECT_EQ(GetPlayerStatus(p), kPlayerEnded);
}

TEST_F(FileSourceTest, AFileThatCannotBePlayedEndsWithOneLineNamingIt) {
  WaveBuilder bad = WaveBuilder::Pcm(test::audio::Silence(0.01, 48000), 48000);
  // Changes the bit depth after the samples were made, which gives a file that opens but cannot be
  // played.
  bad.bits = 24;
  folder_.Write("sound/deep.wav", bad.Build());
  folder_.Write("sound/cut.wav", test::audio::Truncated(WaveBuilder::Pcm(test::audio::Silence(0.01, 48000), 48000).Build(), 30));
  std::filesystem::create_directories(folder_.path() / "sound" / "folder.wav");
  // Each path, and the reason its line gives when the file cannot be opened.
  const std::pair<const char*, const char*> cases[] = {{"game:\\sound\\missing.wav", "there is no such file"},
                                                       {"game:\\sound\\folder.wav", "is a folder, not a file"},
                                                       {"game:\\sound\\deep.wav", ""},
                                                       {"game:\\sound\\cut.wav", ""},
                                                       {"game:\\..\\outside.wav", "there is no such file"}};
  for (const auto& [path, reason] : cases) {
    SCOPED_TRACE(path);
    // A new capture for each path, so the count of warnings below starts at zero.
    rex::log::ScopedCapture capture;
    const KitHandle p = CreatePlayer(&kPlayerRecord, 0, 0);
    SetPlayerSourceName(p, 0, path);
    StartPlayback(p);
    ASSERT_TRUE(mixer_.WaitForFileReads(std::chrono::seconds(5)));
    // The read has already failed here, yet the player counts as sounding until the server step
    // turns the failure into an end.
    EXPECT_EQ(GetPlayerStatus(p), kPlayerSounding);
    ExecuteKitServer();
    EXPECT_EQ(GetPlayerStatus(p), kPlayerEnded);
    const auto lines = capture.sink().Messages(kAudioLog.name);
    // Exactly one warning: a failed file must neither pass in silence nor be reported twice.
    ASSERT_EQ(capture.sink().Count(kAudioLog.name, rex::log::Level::kWarning), 1u);
    bool named = false;
    for (const auto& line : lines) named |= line.find(path) != std::string::npos && line.find(reason) != std::string::npos;
    EXPECT_TRUE(named) << reason;
    DestroyPlayer(p);
  }
}

TEST_F(FileSourceTest, AStopOrARestartWhileTheFileIsReadDropsTheRead) {
  folder_.Write("a.wav", WaveBuilder::Pcm(test::audio::Sine(1000.0, 0.2, 48000, 0.5f), 48000).Build());
  const KitHandle stopped = CreatePlayer(&kPlayerRecord, 0, 0);
  const KitHandle released = CreatePlayer(&kPlayerRecord, 0, 0);
  for (KitHandle p : {stopped, released}) {
    SetPlayerSourceName(p, 0, "game:\\a.wav");
    StartPlayback(p);
  }
  // It does not matter whether the worker has finished by now. Results are taken only at the
  // server step, and both players have given up waiting before it.
  StopPlayer(stopped);
  StopPlayerWithRelease(released);
  ASSERT_TRUE(mixer_.WaitForFileReads(std::chrono::seconds(5)));
  ExecuteKitServer();
  EXPECT_EQ(GetPlayerStatus(stopped), kPlayerStopped);
  // The release has nothing to fade, so it is over at the next server step and leads to the same
  // status as a plain stop.
  EXPECT_EQ(GetPlayerStatus(released), kPlayerStopped);
  EXPECT_EQ(Rms(Render(2400)), 0.0);

  // A restart reads again; only the newest read plays, once.
  const KitHandle p = CreatePlayer(&kPlayerRecord, 0, 0);
  SetPlayerSourceName(p, 0, "game:\\a.wav");
  // Both starts queue a read, but they carry different playback numbers, and the first result no
  // longer matches when it is taken.
  StartPlayback(p);
  StartPlayback(p);
  ASSERT_TRUE(mixer_.WaitForFileReads(std::chrono::seconds(5)));
  ExecuteKitServer();
  // 0.5 / sqrt(2) is about 0.354; the same tone played twice at once would give about 0.71.
  EXPECT_NEAR(Rms(Render(2400)), 0.5 / std::sqrt(2.0), 0.01);
}

// The services as the game program runs them, on SDL's dummy driver: a clip plays out
// through the device in real time and everything closes.
TEST(MixerServiceDevice, DummyDriverPlaysAClipAndClosesCleanly) {
  ScopedEnv driver("SDL_AUDIODRIVER", "dummy");
  rex::audio::AudioService audio;
  MixerService service(&audio);
  rex::kernel::TitleRuntime runtime;
  // The audio service starts first, because the mixer opens its output through it as soon as an
  // engine is created.
  ASSERT_TRUE(audio.Start(runtime));
  ASSERT_TRUE(service.Start(runtime));
  EXPECT_EQ(InstalledAudioKitBackend(), service.mixer());

  AudioEngine* engine = nullptr;
  ASSERT_EQ(CreateAudioEngine(&engine, 0, 0x30), 0);
  const std::vector<uint8_t> sheet = CueSheetBuilder().AddSine("tone", 1000.0, 0.1).Build();
  ASSERT_NE(LoadCueSheetFromMemory(sheet.data(), static_cast<uint32_t>(sheet.size()), 0, nullptr, 0, 0), kNoHandle);
  const KitHandle p = CreatePlayer(&kPlayerRecord, 0, 0);
  SetPlayerCueByName(p, 0, "tone");
  StartPlayback(p);
  ExecuteKitServer();
  EXPECT_EQ(GetPlayerStatus(p), kPlayerSounding);
  // The device runs in real time, so the 0.1 s tone ends well within the helper's three seconds.
  EXPECT_EQ(StepUntilQuiet(p), kPlayerEnded);
  DestroyPlayer(p);
  ExecuteKitServer();
  ReleaseAudioEngine(engine);
  // The reverse of the start order: the mixer lets go of the output before the audio service
  // closes it.
  service.Stop();
  audio.Stop();
  EXPECT_EQ(InstalledAudioKitBackend(), nullptr);
}

// The disk driver writes what the device receives: the captured file holds the 1 kHz tone at
// the level the player gave it.
TEST(MixerServiceDevice, DiskDriverCapturesTheToneAtItsLevel) {
  TempFolder folder("zqr_audio_disk");
  const std::filesystem::path capture = folder.path() / "capture.raw";
  {
    // The inner scope ends the services and the device before the capture is read, so everything
    // written has reached the file.
    ScopedEnv driver("SDL_AUDIODRIVER", "disk");
    ScopedEnv file("SDL_DISKAUDIOFILE", capture.string());
    rex::audio::AudioService audio;
    MixerService service(&audio);
    rex::kernel::TitleRuntime runtime;
    ASSERT_TRUE(audio.Start(runtime));
    // Stops here if SDL chose another driver, as there would then be no capture to read.
    ASSERT_EQ(audio.output()->DriverName(), "disk");
    ASSERT_TRUE(service.Start(runtime));
    AudioEngine* engine = nullptr;
    ASSERT_EQ(CreateAudioEngine(&engine, 0, 0x30), 0);
    const std::vector<uint8_t> sheet = CueSheetBuilder().AddSine("tone", 1000.0, 0.3, 48000, 0.8f).Build();
    ASSERT_NE(LoadCueSheetFromMemory(sheet.data(), static_cast<uint32_t>(sheet.size()), 0, nullptr, 0, 0), kNoHandle);
    const KitHandle p = CreatePlayer(&kPlayerRecord, 0, 0);
    SetPlayerCueByName(p, 0, "tone");
    SetPlayerVolume(p, 0.5f);
    StartPlayback(p);
    EXPECT_EQ(StepUntilQuiet(p), kPlayerEnded);
    DestroyPlayer(p);
    ExecuteKitServer();
    ReleaseAudioEngine(engine);
    service.Stop();
    audio.Stop();
  }
  std::ifstream in(capture, std::ios::binary);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<float> samples(bytes.size() / sizeof(float));
  std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
  // The tone is the run of frames that are not silent; take its middle 0.2 s.
  size_t first = 0;
  while (first < samples.size() && samples[first] == 0.0f) ++first;
  // `first` counts samples and half of it is the frame. 2400 frames further in is 50 ms past the
  // start, and 9600 frames are 0.2 s, so the window ends 0.25 s into the 0.3 s tone.
  const size_t begin = first / 2 + 2400;
  const size_t end = begin + 9600;
  ASSERT_LE(2 * end, samples.size()) << "the capture holds " << samples.size() / 2 << " frames";
  double sum = 0;
  int cycles = 0;
  bool same_on_both_sides = true;
  for (size_t f = begin; f < end; ++f) {
    // The level is taken from the left channel alone; the next line requires the right one to be
    // identical.
    sum += double{samples[2 * f]} * samples[2 * f];
    same_on_both_sides &= samples[2 * f] == samples[2 * f + 1];
    // Counts upward zero crossings, one per cycle. Looking back one frame is within bounds because
    // `begin` is at least 2400.
    cycles += samples[2 * (f - 1)] < 0.0f && samples[2 * f] >= 0.0f;
  }
  EXPECT_TRUE(same_on_both_sides);
  // Amplitude 0.8 at player volume 0.5 gives 0.4, whose RMS value is about 0.283.
  EXPECT_NEAR(std::sqrt(sum / 9600.0), 0.8 * 0.5 / std::sqrt(2.0), 0.005);
  // 1000 Hz over 0.2 s is 200 cycles; the edges of the window can add or drop one.
  EXPECT_NEAR(cycles, 200, 1);
}

}  // namespace
}  // namespace platform::audio
