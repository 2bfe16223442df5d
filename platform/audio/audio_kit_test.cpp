/*
 * Exercises the kit's free functions with no backend installed and with a test kit that journals
 * the calls it receives. Tests install a backend through a scoped object, call the free functions,
 * then compare return values, journal lines and the kit's set-up counters. The status rules run
 * from a shared table, which drives the test kit through a small rig. Because the installed
 * backend and the callbacks outlive a single call, each test has to put back what it changed.
 */
#include "platform/audio/audio_kit.h"

#include <string>

#include <gtest/gtest.h>

#include "platform/audio/audio_log.h"
#include "rex/base/log.h"
#include "testing/audio/kit_status_table.h"
#include "testing/audio/test_audio_kit.h"

namespace platform::audio {
namespace {

// Adapts the test kit to the shared status table: the table decides when a cue or a release ends,
// and the rig passes that on to the kit by hand.
class TestKitRig final : public test::audio::KitStatusRig {
 public:
  AudioKitBackend& backend() override { return kit; }
  // The rig's kit must already be installed here, since the load below goes to the installed
  // backend and would answer 0 without one.
  void Prepare() override {
    kit.SetReleaseSteps(0);
    kit.SetCueList({kPlayableCue});
    // Static because the caller must keep the data until the sheet is released, which is after
    // Prepare returns. The bytes carry no container magic; the playable names come from the cue
    // list.
    static const uint8_t sheet[4] = {1, 2, 3, 4};
    ASSERT_NE(LoadCueSheetFromMemory(sheet, sizeof sheet, 0, nullptr, 0, 0), kNoHandle);
  }
  void EndCueOnDevice(KitHandle player) override { kit.EndCue(player); }
  void EndReleaseOnDevice(KitHandle player) override { kit.EndRelease(player); }
  // Empty because this kit's reports come from the two End calls above.
  void RunDevice() override {}

  test::audio::TestAudioKit kit;
};

TEST(AudioKit, StatusRulesOnTheTestKit) {
  TestKitRig rig;
  test::audio::RunKitStatusTable(rig);
}

TEST(AudioKit, WithoutABackendEveryCallAnswersItsMissingValue) {
  ScopedAudioKitBackend none(nullptr);
  rex::log::ScopedCapture capture;
  const KitConfigRecord config{};
  const StreamPoolRecord stream{};
  const VoicePoolRecord voice{};
  const PlayerRecord player_record{};

  // A non-null start value shows that the failing call itself writes null; the pointer is never
  // dereferenced.
  AudioEngine* engine = reinterpret_cast<AudioEngine*>(uintptr_t{8});
  EXPECT_LT(CreateAudioEngine(&engine, 0, 0x30), 0);
  EXPECT_EQ(engine, nullptr);
  EXPECT_EQ(capture.sink().Count(kAudioLog.name, rex::log::Level::kError), 1u);

  SetKitAudioEngine(nullptr);
  InitializeAudioKit(&config, 0, 0);
  RegisterKitGlobalSettings(nullptr, 0, 0, 0);
  AttachMixerSetting("mixer", 0, 0);
  EXPECT_EQ(CalculateKitWorkSize(2, 48000), 0u);
  EXPECT_EQ(CreateKitStreamPool(&stream, 0, 0), kNoStreamPool);
  EXPECT_EQ(CreateVoicePoolA(&voice, 0, 0), kNoHandle);
  EXPECT_EQ(CreateVoicePoolB(nullptr, 0, 0), kNoHandle);
  EXPECT_EQ(CreatePlayer(&player_record, 0, 0), kNoHandle);
  EXPECT_EQ(LoadCueSheetFromMemory("x", 1, 0, "game:\\x", 0, 0), kNoHandle);
  SetPlayerCueByName(1, 0, "cue");
  SetPlayerSourceName(1, 0, "game:\\a.wav");
  SetPlayerVolume(1, 0.5f);
  SetPlayerSendLevel(1, 0, 1.0f);
  EXPECT_EQ(StartPlayback(1), kNoPlayback);
  EXPECT_EQ(GetPlayerStatus(1), kNoPlayer);
  EXPECT_EQ(GetPlayerStatus(kNoHandle), kNoPlayer);
  PausePlayer(1, 1);
  UpdatePlayerPlaybacks(1);
  StopPlayerWithRelease(1);
  StopPlayer(1);
  ResetPlayerParameters(1);
  ExecuteKitServer();
  ReleaseCueSheet(1);
  DestroyPlayer(1);
  DestroyVoicePool(1);
  DestroyKitStreamPool(1);
  DetachMixerSetting();
  UnregisterKitGlobalSettings();
  FinalizeAudioKit();
  ReleaseAudioEngine(nullptr);
  // Still the single error logged by CreateAudioEngine, so every other call without a backend
  // stayed silent.
  EXPECT_EQ(capture.sink().Records().size(), 1u);
}

TEST(AudioKit, CallbacksAreKeptWithOrWithoutABackend) {
  auto alloc = [](uint32_t, uint32_t) -> uint32_t { return 0x1000; };
  auto free_fn = [](uint32_t, uint32_t) {};
  auto error = [](uint32_t, std::string_view) {};
  {
    ScopedAudioKitBackend none(nullptr);
    // The unary plus turns a captureless lambda into a plain function pointer, which the
    // comparisons below need.
    SetKitAllocFunction(+alloc, 3);
    SetKitFreeFunction(+free_fn, 4);
    SetKitErrorCallback(+error, 5);
    EXPECT_EQ(CurrentKitAllocFunction(), +alloc);
    EXPECT_EQ(CurrentKitAllocWord(), 3u);
    EXPECT_EQ(CurrentKitFreeFunction(), +free_fn);
    EXPECT_EQ(CurrentKitFreeWord(), 4u);
    EXPECT_EQ(CurrentKitErrorCallback(), +error);
  }
  test::audio::TestAudioKit kit;
  ScopedAudioKitBackend installed(&kit);
  SetKitAllocFunction(nullptr, 0);
  SetKitFreeFunction(nullptr, 0);
  SetKitErrorCallback(nullptr, 0);
  EXPECT_EQ(CurrentKitAllocFunction(), nullptr);
  // Exactly three lines: the registrations made while no backend was installed are not replayed to
  // a kit installed later.
  EXPECT_EQ(kit.Lines(), (std::vector<std::string>{"SetKitAllocFunction(null, 0)", "SetKitFreeFunction(null, 0)",
                                                   "SetKitErrorCallback(null, 0)"}));
}

TEST(AudioKit, InstallingABackendReturnsThePreviousOneAndStatusesStayWithTheirBackend) {
  test::audio::TestAudioKit first;
  test::audio::TestAudioKit second;
  // Declared after both kits, so it is destroyed first and no destroyed kit stays installed.
  ScopedAudioKitBackend outer(&first);
  const PlayerRecord record{0, 1, 128, 1};
  const KitHandle player = CreatePlayer(&record, 0, 0);
  StartPlayback(player);
  EXPECT_EQ(GetPlayerStatus(player), kPlayerSounding);
  {
    ScopedAudioKitBackend inner(&second);
    EXPECT_EQ(InstalledAudioKitBackend(), &second);
    EXPECT_EQ(GetPlayerStatus(player), kNoPlayer);  // the second kit made no players
    // Reinstalling the current backend answers that same backend and leaves the scope's saved one
    // untouched, so leaving the block brings back the first kit.
    EXPECT_EQ(InstallAudioKitBackend(&second), &second);
  }
  EXPECT_EQ(InstalledAudioKitBackend(), &first);
  EXPECT_EQ(GetPlayerStatus(player), kPlayerSounding);
  EXPECT_EQ(second.journal().size(), 1u);  // the one status read
}

TEST(AudioKit, AnEngineIsMadeOnlyWithANonNegativeStatusAndAnObject) {
  test::audio::TestAudioKit kit;
  ScopedAudioKitBackend installed(&kit);
  AudioEngine* engine = nullptr;
  EXPECT_EQ(CreateAudioEngine(&engine, 0, 0x30), 0);
  ASSERT_NE(engine, nullptr);
  ReleaseAudioEngine(engine);
  EXPECT_EQ(kit.setup().engines_released, 1u);

  // Without an out word the engine is released again at once.
  EXPECT_EQ(CreateAudioEngine(nullptr, 0, 0x30), 0);
  EXPECT_EQ(kit.setup().engines_made, 2u);
  // One release from the explicit call above and one from the call without an out pointer, which
  // would otherwise leak its engine.
  EXPECT_EQ(kit.setup().engines_released, 2u);

  kit.SetEngineStatus(-5);
  engine = reinterpret_cast<AudioEngine*>(uintptr_t{8});
  EXPECT_EQ(CreateAudioEngine(&engine, 0, 0x30), -5);
  EXPECT_EQ(engine, nullptr);
}

TEST(AudioKit, NamesAreBoundedTextsAndNeverFormats) {
  test::audio::TestAudioKit kit;
  ScopedAudioKitBackend installed(&kit);
  std::vector<std::string> errors;
  // The callback is a plain function pointer and cannot capture, so it reaches the local vector
  // through this static pointer.
  static std::vector<std::string>* sink = nullptr;
  sink = &errors;
  SetKitErrorCallback([](uint32_t, std::string_view m) { sink->emplace_back(m); }, 0);
  // With an empty cue list every name is unknown, so each case must produce one error text.
  kit.SetCueList({});
  const uint8_t sheet[1] = {0};
  LoadCueSheetFromMemory(sheet, 1, 0, nullptr, 0, 0);
  const PlayerRecord record{0, 1, 128, 1};
  const KitHandle player = CreatePlayer(&record, 0, 0);

  const std::string long_name(kKitNameLength + 20, 'n');
  const std::string long_path(kKitPathLength + 5, 'p');
  struct Case {
    const char* name;
    std::string expected;
  };
  // An overlong name is cut to the limit, format characters come through unchanged, and null reads
  // as empty. The names differ because an unknown name is reported only once.
  const Case cases[] = {
      {long_name.c_str(), std::string(kKitNameLength, 'n')},
      {"{}{:>99999}%s%n", "{}{:>99999}%s%n"},
      {nullptr, ""},
  };
  for (const Case& c : cases) {
    kit.ClearJournal();
    errors.clear();
    SetPlayerCueByName(player, 0, c.name);
    EXPECT_EQ(kit.Lines(), std::vector<std::string>{"SetPlayerCueByName(1, 0, \"" + c.expected + "\")"});
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "unknown cue '" + c.expected + "'");
  }
  SetPlayerSourceName(player, 0, long_path.c_str());
  EXPECT_EQ(kit.Player(player)->source, "file:" + std::string(kKitPathLength, 'p'));
  AttachMixerSetting(long_name.c_str(), 0, 0);
  EXPECT_EQ(kit.setup().mixer_setting.size(), kKitNameLength);
  // Unregisters the callback before the vector it writes to goes out of scope.
  SetKitErrorCallback(nullptr, 0);
}

}  // namespace
}  // namespace platform::audio
