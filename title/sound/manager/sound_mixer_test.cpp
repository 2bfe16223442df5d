// The sound manager end to end over the game program's kit: the title's heaps and file layer,
// the software mixer rendered offline, a cue sheet of our container loaded as the boot loads
// it, music played and faded out over 30 frames. Also the music screen's task start, which
// needs the title's task manager.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/audio/software_mixer.h"
#include "testing/files/scripted_file_api.h"
#include "rex/audio/audio_output.h"
#include "testing/archive/boot_title_folder.h"
#include "testing/audio/cue_sheet_builder.h"
#include "testing/audio/pulled_audio_output.h"
#include "title/core/app/app.h"
#include "testing/memory/memory_fixture.h"
#include "title/files/files.h"
#include "title/frontend/frontend.h"
#include "title/frontend/menus/menus.h"
#include "platform/xam/threads.h"
#include "title/live/live.h"
#include "title/sound/manager/sound_manager.h"

namespace title::sound {
namespace {

constexpr uint32_t kFrameSamples = 800;  // one 60 Hz frame at 48 kHz

class SoundMixerTest : public memory::MemoryTest {
 protected:
  ScopedSoundValues values_{&test::archive::StandardSoundValues()};
  void SetUp() override {
    MemoryTest::SetUp();
    memory::InitMemoryManager();
    platform::xam::JoinPlatformThreads();
    AddFile(test::archive::StandardSoundValues().config_file, {'c', 'f', 'g'});
    files::AcquireFileSystem();
    files::StartFileSystem();
    ConstructSoundState();
  }
  void TearDown() override {
    ShutdownSound();
    files::ShutdownFileRequests();
    files::StopFileSystem();
    files::ReleaseFileSystemGuard();
    DestroySoundState();
    MemoryTest::TearDown();
  }
  static SoundState& State() { return *GetSoundState(); }
  static float Channel0Gain() { return State().channels[0].cue.gain; }
  void AddFile(const std::string& name, std::vector<uint8_t> bytes) {
    files_.AddFile(std::string(files::kMainFileRoot) + files::kFileRootSeparator + name, std::move(bytes));
  }
  // One frame: the file pump, the sound update, then what the device plays meanwhile; the
  // level of the frame (RMS over both channels).
  double Frame() {
    files::PumpFiles();
    UpdateSound();
    const std::vector<float> out = output_.Pull(kFrameSamples);
    double sum = 0.0;
    for (float s : out) sum += double{s} * s;
    return std::sqrt(sum / static_cast<double>(out.size()));
  }

  rex::log::ScopedCapture capture_{rex::log::Level::kInfo};
  rex::files::ScriptedFileApi files_;
  rex::files::ScopedFileApi scoped_files_{&files_};
  test::audio::NullAudioOutput output_;
  platform::audio::SoftwareMixer mixer_{[this]() -> rex::Result<rex::audio::AudioOutput*> { return &output_; }};
  platform::audio::ScopedAudioKitBackend installed_{&mixer_};
};

TEST_F(SoundMixerTest, MusicFromACueSheetFadesToSilenceOver30Frames) {
  AddFile("sound/main.acb", test::audio::CueSheetBuilder().AddSine("bgm", 440.0, 5.0, 48000, 0.5f).Build());
  InitSound();
  ASSERT_EQ(State().ready, 1);
  ASSERT_EQ(RequestSoundData("sound/main.acb"), 1u);
  int frames = 0;
  while (PollSoundDataLoad("sound/main.acb") != 0 && frames < 100) {
    Frame();
    ++frames;
  }
  ASSERT_LT(frames, 100);
  ASSERT_NE(State().soundData.cueSheet, 0u);

  PlayMusicCue("bgm");
  Frame();  // starts it
  const double full = Frame();
  EXPECT_NEAR(full, 0.5 / std::sqrt(2.0), 0.05);  // a sine of amplitude 0.5
  PlayMenuMusic(0x00A0031E);  // fade out over 30 frames
  std::vector<double> levels;
  for (int f = 0; f < 32; ++f) levels.push_back(Frame());
  for (size_t f = 1; f < levels.size(); ++f) EXPECT_LE(levels[f], levels[f - 1] + 1e-3) << "frame " << f;
  EXPECT_LT(levels[0], full);
  EXPECT_GT(levels[14], 0.1 * full);     // half way: still sounding
  EXPECT_EQ(levels.back(), 0.0);         // silence once the fade is over
  EXPECT_EQ(Channel0Gain(), 0.0f);
  EXPECT_EQ(capture_.sink().Count("sound", rex::log::Level::kError), 0u);
  EXPECT_EQ(capture_.sink().Count("sound", rex::log::Level::kWarning), 0u);
}

TEST_F(SoundMixerTest, TheKitsMemoryComesFromTheTitlesHeap) {
  InitSound();
  ASSERT_EQ(State().ready, 1);
  const uint32_t block = platform::audio::CurrentKitAllocFunction()(0, 64);
  EXPECT_NE(block, 0u);
  platform::audio::CurrentKitFreeFunction()(0, block);
}

class MusicScreen final : public base::Task {};
MusicScreen* g_music_screen = nullptr;

TEST_F(SoundMixerTest, StartMusicTaskStartsTheMusicScreensTask) {
  base::AcquireTaskManager();
  MusicScreen task;
  g_music_screen = &task;
  // The front end's table with a music screen of the test's in its slot.
  static constexpr SoundUpperServices kServices{.musicScreenTask = []() -> base::Task* { return g_music_screen; },
                                                .setMusicScreenWord = [](uint32_t) {}};
  SetSoundUpperServices(&kServices);
  EXPECT_EQ(StartMusicTask(3), &task);
  EXPECT_TRUE(base::IsTaskListed(task));
  EXPECT_STREQ(task.name, test::archive::StandardSoundValues().music_task_name);
  g_music_screen = nullptr;
  SetSoundUpperServices(nullptr);
  base::ClearTaskList();
  base::ReleaseTaskManager();
}

}  // namespace
}  // namespace title::sound
