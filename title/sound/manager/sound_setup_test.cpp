// Set-up and shutdown of the sound manager on the recording test kit: the exact records, each
// failure exit with what shutdown then releases, and the state's life at exit.
#include <gtest/gtest.h>

#include <bit>

#include <fmt/format.h>

#include "testing/sound/sound_fixture.h"
#include "title/render/render.h"

namespace title::sound {
namespace {

using test::sound::SoundTest;

// The journal prints floats as the decimal value of their bits, so 1.0f reads 1065353216.
std::string Word(float f) { return fmt::format("{}", std::bit_cast<uint32_t>(f)); }

// The kit calls of a set-up that gets through `steps` of: engine, stream pool, pool 1, 2, 3,
// players (6 for all).
std::vector<std::string> SetupLines(int steps, bool engine_ok = true) {
  const std::string a = Word(test::archive::StandardSoundValues().kit_float_a);
  const std::string b = Word(test::archive::StandardSoundValues().kit_float_b);
  std::vector<std::string> lines = {"SetKitErrorCallback(fn, 0)", "SetKitAllocFunction(fn, 0)",
                                    "SetKitFreeFunction(fn, 0)"};
  // InitSound returns straight after a failed engine, so the journal ends with that call, the
  // fourth line.
  if (!engine_ok) {
    lines.push_back("CreateAudioEngine(0, 48) -> -1");
    return lines;
  }
  const uint32_t work = platform::audio::KitWorkSize(2, 48000);
  const std::vector<std::string> rest = {
      "CreateAudioEngine(0, 48) -> 0 engine#1",
      "SetKitAudioEngine(engine#1)",
      fmt::format("InitializeAudioKit([0, {0}, 1, 32, 16, 16, 16, 32, 32, 8, {1}, 0, 0, 0, 0, {0}, 6, 48000, 1, "
                  "{0}, 1, 16, 2, 48000, 6, 48000, 0], 0, 0)",
                  a, b),
      fmt::format("RegisterKitGlobalSettings(data, {}, 0, 0)", test::sound::ConfigFileBytes().size()),
      "AttachMixerSetting(\"main\", 0, 0)",
      fmt::format("CalculateKitWorkSize(2, 48000) -> {}", work),
      fmt::format("CreateKitStreamPool([0, 1, {}], 0, 0) -> {}", work * 8, steps >= 2 ? 1 : -1),
  };
  lines.insert(lines.end(), rest.begin(), rest.end());
  const char* pools[] = {"CreateVoicePoolA([0, 32, 2, 48000, 0, 0, 0], 0, 0)",
                         "CreateVoicePoolA([0, 1, 2, 48000, 1, 0, 0], 0, 0)",
                         "CreateVoicePoolB([0, 1, 2, 48000, 1, 0, 0], 0, 0)"};
  // A pool's line appears once the step before it succeeded, and its result is non-zero only if
  // steps goes one further. With steps 3, pool 1 gives 1, pool 2 gives 0 and pool 3 has no line.
  for (int p = 0; p < 3 && steps >= 2 + p; ++p) {
    lines.push_back(fmt::format("{} -> {}", pools[p], steps >= 3 + p ? p + 1 : 0));
  }
  if (steps >= 6) {
    for (int i = 1; i <= 32; ++i) lines.push_back(fmt::format("CreatePlayer([0, 1, 128, 1], 0, 0) -> {}", i));
  }
  return lines;
}

class SoundSetupTest : public SoundTest {
 protected:
  // Keeps the fixture from running InitSound, so each test can first arrange a failure or remove a
  // file. The constructor is early enough, as gtest calls SetUp after it.
  SoundSetupTest() { init_in_setup_ = false; }
};

TEST_F(SoundSetupTest, InitSoundHandsTheKitItsRecordsInOrder) {
  EXPECT_EQ(GetAudioEngine(), nullptr);  // before set-up
  InitSound();
  // Compares the whole journal, so an extra, missing or reordered kit call fails the test. A
  // change to the order in InitSound needs the same change in SetupLines.
  EXPECT_EQ(kit_.Lines(), SetupLines(6));
  const SoundState& s = State();
  EXPECT_EQ(s.ready, 1);
  EXPECT_NE(GetAudioEngine(), nullptr);
  EXPECT_EQ(s.nextRequestNumber, 1u);
  for (size_t c = 0; c < kCategoryCount; ++c) {
    EXPECT_EQ(s.categoryEnabled[c], 1);
    EXPECT_EQ(s.categoryVolumes[c], 1.0f);
  }
  for (const CueRequest& r : s.pendingCues) EXPECT_EQ(r.category, kFreeCategory);
  // Handles count from 1, so channel i owns player i + 1. The shutdown test below relies on this
  // when it reads player 1 as channel 0.
  for (size_t i = 0; i < kChannelCount; ++i) EXPECT_EQ(s.channels[i].player, i + 1);
  // The configuration file's bytes stay with the kit for the whole run; the kit allocates
  // from the title's heap through the render area's functions.
  const auto& setup = kit_.setup();
  ASSERT_NE(setup.settings_data, nullptr);
  EXPECT_EQ(std::memcmp(setup.settings_data, test::sound::ConfigFileBytes().data(), setup.settings_size), 0);
  EXPECT_EQ(setup.alloc, &render::AudioKitAlloc);
  EXPECT_EQ(setup.free, &render::AudioKitFree);
  EXPECT_EQ(setup.error_callback, &LogKitError);
}

TEST_F(SoundSetupTest, EachFailedStepEndsSetUpAndShutdownReleasesWhatWasMade) {
  struct Case {
    const char* what;
    int steps;  // set-up steps that ran (see SetupLines)
    std::vector<std::string> shutdown;
  };
  // ShutdownSound makes these three calls whichever step failed, even when no engine exists.
  const std::vector<std::string> tail = {"DetachMixerSetting()", "UnregisterKitGlobalSettings()",
                                         "FinalizeAudioKit()"};
  // Puts the releases that depend on the failed step before the fixed tail, and the engine after
  // it, because the engine goes only once the kit is finalized.
  auto with = [&](std::vector<std::string> head, bool engine) {
    head.insert(head.end(), tail.begin(), tail.end());
    if (engine) head.push_back("ReleaseAudioEngine(engine#1)");
    return head;
  };
  const Case cases[] = {
      {"engine", 0, with({}, false)},
      {"stream pool", 1, with({}, true)},
      {"voice pool 1", 2, with({"DestroyKitStreamPool(1)"}, true)},
      {"voice pool 2", 3, with({"DestroyVoicePool(1)", "DestroyKitStreamPool(1)"}, true)},
      {"voice pool 3", 4, with({"DestroyVoicePool(1)", "DestroyVoicePool(2)", "DestroyKitStreamPool(1)"}, true)},
  };
  // Each case installs a fresh kit, but the sound state carries over from one case to the next. A
  // handle that ShutdownSound failed to clear would therefore show up as an extra release in a
  // later case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::audio::TestAudioKit kit;
    platform::audio::ScopedAudioKitBackend installed(&kit);
    if (c.steps == 0) kit.SetEngineStatus(-1);
    if (c.steps == 1) kit.FailStreamPool();
    // Steps 2, 3 and 4 make voice pool 1, 2 and 3 fail; the pool before the failing one was made
    // and must appear in the shutdown list.
    if (c.steps >= 2) kit.FailVoicePool(static_cast<uint32_t>(c.steps - 1));
    capture_.sink().Clear();
    InitSound();
    EXPECT_EQ(State().ready, 0);
    EXPECT_EQ(kit.Lines(), SetupLines(c.steps, c.steps > 0));
    // The sink is cleared at the start of each case, so this counts the one line from SetupFailed.
    EXPECT_EQ(capture_.sink().Count("sound", rex::log::Level::kError), 1u);  // names the step
    // Silent: nothing queues and the frame does not reach the kit.
    EXPECT_EQ(PlayCueNoFlags(0, "se"), 0u);
    EXPECT_EQ(RequestSoundData("x.acb"), 0u);
    UpdateSound();
    kit.ClearJournal();
    ShutdownSound();
    // A pool whose creation failed left the handle 0 and must not be destroyed. For "voice pool 2"
    // only pool 1 and the stream pool are listed.
    EXPECT_EQ(kit.Lines(), c.shutdown);
    EXPECT_EQ(GetAudioEngine(), nullptr);
    EXPECT_EQ(kit.setup().engines_made, kit.setup().engines_released);
  }
}

TEST_F(SoundSetupTest, ShutdownStopsChannelsInUseAndDestroysEveryPlayer) {
  InitSound();
  // This only queues the cue. Without the UpdateSound that follows, the channel's cue name would
  // still be empty and shutdown would not call StopPlayer.
  PlayCueNoFlags(2, "se_a");
  UpdateSound();  // starts on channel 0 (player 1)
  kit_.ClearJournal();
  ShutdownSound();
  const std::vector<std::string> lines = kit_.Lines();
  // Player 1 plays: stopped, reset, destroyed. Player 2 is free: reset and destroyed only.
  const std::vector<std::string> first(lines.begin(), lines.begin() + 10);
  // Ten lines cover five calls for player 1, four for player 2 and the first for player 3. The
  // pause and status calls come from ResetChannel, which also runs for a free channel.
  EXPECT_EQ(first, (std::vector<std::string>{"StopPlayer(1)", "ResetPlayerParameters(1)", "PausePlayer(1, 0)",
                                             "GetPlayerStatus(1) -> 0", "DestroyPlayer(1)",
                                             "ResetPlayerParameters(2)", "PausePlayer(2, 0)",
                                             "GetPlayerStatus(2) -> 0", "DestroyPlayer(2)",
                                             "ResetPlayerParameters(3)"}));
  EXPECT_EQ(kit_.Count("StopPlayer"), 1u);
  EXPECT_EQ(kit_.Count("DestroyPlayer"), 32u);
  EXPECT_TRUE(kit_.LivePlayers().empty());
  // The last eight calls hold the release order: voice pools, stream pool, mixer setting, global
  // settings, the kit itself and finally the engine.
  const std::vector<std::string> end(lines.end() - 8, lines.end());
  EXPECT_EQ(end, (std::vector<std::string>{"DestroyVoicePool(1)", "DestroyVoicePool(2)", "DestroyVoicePool(3)",
                                           "DestroyKitStreamPool(1)", "DetachMixerSetting()",
                                           "UnregisterKitGlobalSettings()", "FinalizeAudioKit()",
                                           "ReleaseAudioEngine(engine#1)"}));
  // After shutdown the manager is silent again.
  kit_.ClearJournal();
  // The state is still built here; it is the cleared ready flag that refuses the cue.
  EXPECT_EQ(PlayCueNoFlags(2, "se_a"), 0u);
  UpdateSound();
  EXPECT_TRUE(kit_.Lines().empty());
}

TEST_F(SoundSetupTest, AMissingConfigurationIsReportedAndSetUpGoesOn) {
  // Has to happen before InitSound, which reads the file during set-up.
  api_.RemoveFile(std::string(files::kMainFileRoot) + files::kFileRootSeparator + CurrentSoundValues().config_file);
  InitSound();
  EXPECT_EQ(State().ready, 1);
  // Pointer and size are both cleared, so the kit never sees a size without data.
  EXPECT_EQ(kit_.Lines("RegisterKitGlobalSettings"), (std::vector<std::string>{
                                                          "RegisterKitGlobalSettings(null, 0, 0, 0)"}));
  const auto warnings = capture_.sink().Messages("sound");
  // Stops the test on an empty list, since the next line reads the first message.
  ASSERT_FALSE(warnings.empty());
  EXPECT_NE(warnings[0].find(CurrentSoundValues().config_file), std::string::npos) << warnings[0];
}

TEST_F(SoundSetupTest, KitErrorsAreLoggedOncePerText) {
  InitSound();
  // Four reports hold two distinct texts, so two warnings are expected. The repeat of "cue a
  // unknown" after another text shows that the whole set is searched, not just the last message.
  for (const char* text : {"cue a unknown", "cue b unknown", "cue a unknown", "cue a unknown"}) {
    platform::audio::ReportKitError(text);
  }
  EXPECT_EQ(capture_.sink().Count("sound", rex::log::Level::kWarning), 2u);
}

TEST_F(SoundSetupTest, TheStateIsBuiltOnceAndGoneAfterItsExitFunction) {
  InitSound();
  // The queued name serves as a witness: had the second ConstructSoundState built a new record,
  // the name would be empty.
  PlayCueNoFlags(0, "pending");
  ConstructSoundState();  // the row again keeps what is there
  EXPECT_EQ(State().pendingCues[0].cueName, "pending");
  ShutdownSound();
  DestroySoundState();
  EXPECT_EQ(GetSoundState(), nullptr);
  // Everything answers as refused, nothing reaches the kit.
  kit_.ClearJournal();
  // Without a state this logs an error and returns before its first kit call, which the empty
  // journal below confirms.
  InitSound();
  UpdateSound();
  // PlayMusicCue answers 1 even with no state, while the stop and poll calls answer 0. A 1 from it
  // therefore does not prove that music was queued.
  EXPECT_EQ(PlayMusicCue("m"), 1u);
  EXPECT_EQ(StopCueByName(0, "m"), 0u);
  EXPECT_EQ(PollSoundDataLoad("x"), 0u);
  EXPECT_TRUE(kit_.Lines().empty());
  ConstructSoundState();  // for the fixture's tear-down
}

}  // namespace
}  // namespace title::sound
