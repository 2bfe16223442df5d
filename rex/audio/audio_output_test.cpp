#include "rex/audio/audio_output.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "rex/audio/audio_log.h"
#include "rex/audio/audio_service.h"
#include "rex/audio/silent_audio_output.h"

namespace rex::audio {
namespace {

// Writes frame n as (n mod 1000) / 1000 on the left and its negation on the right.
class CountingRenderer final : public AudioRenderer {
 public:
  void Render(float* out, uint32_t frames) noexcept override {
    for (uint32_t i = 0; i < frames; ++i) {
      const float v = static_cast<float>((next_ + i) % 1000u) / 1000.0f;
      out[2 * i] = v;
      out[2 * i + 1] = -v;
    }
    next_ += frames;
    if (frames > largest_.load()) largest_.store(frames);
    calls_.fetch_add(1);
  }
  uint64_t frames_rendered() const { return next_; }
  int calls() const { return calls_.load(); }
  // The most frames one call asked for.
  uint32_t largest_call() const { return largest_.load(); }

 private:
  uint64_t next_ = 0;
  std::atomic<int> calls_{0};
  std::atomic<uint32_t> largest_{0};
};

// Waits (at most five seconds) until the renderer has been called `calls` times.
bool WaitForCalls(const CountingRenderer& r, int calls) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (r.calls() < calls) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) { ::setenv(name, value.c_str(), 1); }
  ~ScopedEnv() { ::unsetenv(name_); }

 private:
  const char* name_;
};

TEST(AudioService, DummyDriverPullsTheRendererUntilItIsTakenAway) {
  ScopedEnv driver("SDL_AUDIODRIVER", "dummy");
  log::ScopedCapture capture;
  AudioService service;
  kernel::TitleRuntime runtime;
  ASSERT_TRUE(service.Start(runtime));
  auto output = service.OpenOutput();
  ASSERT_TRUE(output);
  // Given while the device may still be opening on the service's thread: kept for it.
  CountingRenderer renderer;
  (*output)->SetRenderer(&renderer);
  EXPECT_EQ((*output)->DriverName(), "dummy");
  EXPECT_EQ(capture.sink().Count(kAudioLog.name, log::Level::kWarning), 0u);
  ASSERT_TRUE(WaitForCalls(renderer, 3));
  // Short pulls: the device's thread, and so the device's close, never sleeps long.
  EXPECT_EQ(renderer.largest_call(), kSilentBufferFrames);
  (*output)->SetRenderer(nullptr);
  const int calls = renderer.calls();
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  EXPECT_EQ(renderer.calls(), calls);  // not called again once taken away
  service.Stop();
  EXPECT_FALSE(service.OpenOutput());
}

// The silent output pulls at its pace until it is closed, and closing it wakes its thread out
// of the wait for the next period: with a period of an hour the close still returns at once.
TEST(SilentAudioOutput, PullsAtItsPaceAndClosesWithoutWaitingOutAPeriod) {
  CountingRenderer renderer;
  {
    SilentAudioOutput paced(32, std::chrono::milliseconds(1));
    paced.SetRenderer(&renderer);
    ASSERT_TRUE(WaitForCalls(renderer, 5));
    EXPECT_EQ(renderer.largest_call(), 32u);
    paced.SetRenderer(nullptr);
    const int calls = renderer.calls();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(renderer.calls(), calls);  // not called again once taken away
  }
  CountingRenderer first;
  auto slow = std::make_unique<SilentAudioOutput>(16, std::chrono::hours(1));
  slow->SetRenderer(&first);  // the first pull may have come before: silence then
  auto closed = std::async(std::launch::async, [&] { slow.reset(); });
  EXPECT_EQ(closed.wait_for(std::chrono::seconds(30)), std::future_status::ready)
      << "the close waited for the next period";
  closed.wait();
}

// A driver that does not start, and a driver whose device does not open (the disk driver
// writing into a folder that does not exist), both end on the dummy output.
TEST(AudioService, NoDeviceFallsBackToTheDummyDriverWithOneWarning) {
  struct Case {
    const char* driver;
    const char* disk_file;
    const char* text_in_warning;
  };
  const Case cases[] = {
      {"nosuchdriver", nullptr, "nosuchdriver"},
      {"disk", "/nonexistent-folder-of-rex-audio/capture.raw", "nonexistent-folder-of-rex-audio"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.driver);
    ScopedEnv driver("SDL_AUDIODRIVER", c.driver);
    std::optional<ScopedEnv> disk;
    if (c.disk_file) disk.emplace("SDL_DISKAUDIOFILE", c.disk_file);
    log::ScopedCapture capture;
    AudioService service;
    kernel::TitleRuntime runtime;
    ASSERT_TRUE(service.Start(runtime));
    ASSERT_NE(service.output(), nullptr);
    EXPECT_EQ(service.output()->DriverName(), "dummy");
    EXPECT_EQ(capture.sink().Count(kAudioLog.name, log::Level::kWarning), 1u);
    EXPECT_EQ(capture.sink().Count(kAudioLog.name, log::Level::kError), 0u);
    bool has_sdl_text = false;
    for (const auto& m : capture.sink().Messages(kAudioLog.name)) {
      has_sdl_text |= m.find(c.text_in_warning) != std::string::npos;
    }
    EXPECT_TRUE(has_sdl_text) << "the warning carries SDL's error text";

    CountingRenderer renderer;
    service.output()->SetRenderer(&renderer);
    EXPECT_TRUE(WaitForCalls(renderer, 2));
    service.output()->SetRenderer(nullptr);
    service.Stop();
  }
}

// Standard error of the process, written to a file while the object lives.
class CapturedStderr {
 public:
  explicit CapturedStderr(const std::filesystem::path& file) : file_(file) {
    std::fflush(stderr);
    saved_ = ::dup(2);
    std::FILE* f = std::fopen(file.c_str(), "w");
    ::dup2(::fileno(f), 2);
    std::fclose(f);
  }
  std::string Finish() {
    std::fflush(stderr);
    ::dup2(saved_, 2);
    ::close(saved_);
    std::ifstream in(file_);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  std::filesystem::path file_;
  int saved_ = -1;
};

// Without SDL_AUDIODRIVER the sound servers are tried before ALSA's devices, and whatever
// fails, ALSA's own error lines stay off standard error: a machine without a sound card (no
// server reachable here: the runtime folder is empty) sees at most our one warning.
TEST(AudioService, WithoutASoundCardOnlyOurOneWarningIsSeen) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("rex_audio_quiet_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir / "runtime");
  ::unsetenv("SDL_AUDIODRIVER");
  ::unsetenv("PULSE_SERVER");
  ScopedEnv runtime_dir("XDG_RUNTIME_DIR", (dir / "runtime").string());
  log::ScopedCapture capture;
  AudioService service;
  kernel::TitleRuntime runtime;
  CapturedStderr err(dir / "stderr.txt");
  const bool started = static_cast<bool>(service.Start(runtime));
  // The device opens on the service's own thread: the driver is known, and every line of the
  // probe written, once the opening is over.
  const std::string driver(started && service.output() != nullptr ? service.output()->DriverName() : "");
  const std::string text = err.Finish();
  ASSERT_TRUE(started);
  EXPECT_EQ(text.find("ALSA lib"), std::string::npos) << text;
  ASSERT_NE(service.output(), nullptr);
  const size_t warnings = capture.sink().Count(kAudioLog.name, log::Level::kWarning);
  if (driver == "dummy") {
    EXPECT_EQ(warnings, 1u);
    for (const auto& m : capture.sink().Messages(kAudioLog.name)) {
      if (m.starts_with("no audio device")) {
        EXPECT_NE(m.find("alsa: "), std::string::npos) << m;
      }
    }
  } else {
    EXPECT_EQ(warnings, 0u) << "a device opened on " << driver;
  }
  service.Stop();
  std::filesystem::remove_all(dir);
}

TEST(AudioService, DiskDriverWritesTheRenderedFramesAsStereoFloat) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("rex_audio_disk_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::filesystem::path file = dir / "capture.raw";
  {
    ScopedEnv driver("SDL_AUDIODRIVER", "disk");
    ScopedEnv out("SDL_DISKAUDIOFILE", file.string());
    AudioService service;
    kernel::TitleRuntime runtime;
    ASSERT_TRUE(service.Start(runtime));
    ASSERT_NE(service.output(), nullptr);
    EXPECT_EQ(service.output()->DriverName(), "disk");
    CountingRenderer renderer;
    service.output()->SetRenderer(&renderer);
    ASSERT_TRUE(WaitForCalls(renderer, 4));
    EXPECT_EQ(renderer.largest_call(), kSdlBufferFrames);  // a driver that plays keeps its period
    service.output()->SetRenderer(nullptr);
    service.Stop();
  }
  std::ifstream in(file, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::filesystem::remove_all(dir);
  std::vector<float> samples(bytes.size() / sizeof(float));
  std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
  ASSERT_GE(samples.size(), 2u * 4u * kSdlBufferFrames);

  // Silence until the renderer was set, then the renderer's frames in order, left first.
  size_t first = 0;
  while (first + 1 < samples.size() && samples[first] == 0.0f && samples[first + 1] == 0.0f) first += 2;
  ASSERT_LT(first + 2 * 2000, samples.size());
  // The first rendered frame is 0.0, so the pattern starts one frame earlier.
  const size_t start = first / 2 - 1;
  for (size_t i = 0; i < 2000; ++i) {
    const float expected = static_cast<float>(i % 1000u) / 1000.0f;
    ASSERT_EQ(samples[2 * (start + i)], expected) << i;
    ASSERT_EQ(samples[2 * (start + i) + 1], -expected) << i;
  }
}


// ALSA is tried only with a playback node or a configuration of the user's.
TEST(AudioService, AlsaIsTriedOnlyWithAPlaybackDeviceOrAConfiguration) {
  if (std::getenv("ALSA_CONFIG_PATH") != nullptr || std::filesystem::exists("/etc/asound.conf")) {
    GTEST_SKIP() << "this machine has an ALSA configuration of its own";
  }
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("rex_audio_alsa_" + std::to_string(::getpid()));
  const std::filesystem::path devices = dir / "snd", home = dir / "home";
  std::filesystem::create_directories(devices);
  std::filesystem::create_directories(home);
  auto touch = [](const std::filesystem::path& p) { std::ofstream(p).put('\n'); };
  EXPECT_FALSE(AlsaMayPlay(devices, home));
  EXPECT_FALSE(AlsaMayPlay(dir / "missing", ""));
  touch(devices / "controlC0");
  touch(devices / "pcmC0D0c");  // capture only
  EXPECT_FALSE(AlsaMayPlay(devices, home));
  touch(devices / "pcmC0D3p");
  EXPECT_TRUE(AlsaMayPlay(devices, home));
  std::filesystem::remove(devices / "pcmC0D3p");
  touch(home / ".asoundrc");
  EXPECT_TRUE(AlsaMayPlay(devices, home));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace rex::audio
