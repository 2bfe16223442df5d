/*
 * Drives a test double of the audio kit through the kit's free functions and checks what it
 * recorded. The fixture installs the double as the backend, so each kit call lands in kit_, while
 * calls made on kit_ itself script the device side: ended cues, release lengths, failures and cue
 * lists. ExecuteKitServer is the clock: it closes a frame, adds timeline rows and lets releases
 * run out. The tests then compare journal text, timeline, player state and set-up data with exact
 * expected values.
 */
#include "testing/audio/test_audio_kit.h"

#include <bit>

#include <gtest/gtest.h>

namespace test::audio {
namespace {

namespace kit = platform::audio;

const kit::PlayerRecord kPlayerRecord = {0, 1, 128, 1};

class TestAudioKitTest : public ::testing::Test {
 protected:
  TestAudioKit kit_;
  // Declared after kit_ because it points to it: members are destroyed in reverse order, so the
  // backend registration goes away before the double does.
  kit::ScopedAudioKitBackend installed_{&kit_};
};

TEST_F(TestAudioKitTest, JournalAndTimelineOfAScriptedFrameSequence) {
  const kit::KitHandle a = kit::CreatePlayer(&kPlayerRecord, 0, 0);
  const kit::KitHandle b = kit::CreatePlayer(&kPlayerRecord, 0, 0);
  // Frame 0: a starts a cue at a third of full volume on send 1.
  kit::SetPlayerCueByName(a, 0, "bgm");
  // A third has no exact float value, so the journal must print enough digits to identify it:
  // 0.33333334, against plain 0.25 and 1 for the exact values.
  kit::SetPlayerVolume(a, 1.0f / 3.0f);
  kit::SetPlayerSendLevel(a, 1, 1.0f);
  kit::StartPlayback(a);
  kit::ExecuteKitServer();
  // Frame 1: a new volume that reaches the playback only with the update; b plays a file.
  kit::SetPlayerVolume(a, 0.25f);
  kit::GetPlayerStatus(a);
  kit::UpdatePlayerPlaybacks(a);
  kit::SetPlayerSourceName(b, 0, "game:\\sound\\se.wav");
  kit::StartPlayback(b);
  kit::ExecuteKitServer();
  // Frame 2: a pauses, b ends on the device side, c is never made.
  kit::PausePlayer(a, 1);
  // Called on the double, not through the kit, so it adds no journal line; it shows up only as
  // kPlayerEnded in b's last timeline row.
  kit_.EndCue(b);
  kit::ExecuteKitServer();

  EXPECT_EQ(kit_.Lines(), (std::vector<std::string>{
                              "CreatePlayer([0, 1, 128, 1], 0, 0) -> 1",
                              "CreatePlayer([0, 1, 128, 1], 0, 0) -> 2",
                              "SetPlayerCueByName(1, 0, \"bgm\")",
                              "SetPlayerVolume(1, 0.33333334)",
                              "SetPlayerSendLevel(1, 1, 1)",
                              "StartPlayback(1)",
                              "ExecuteKitServer()",
                              "SetPlayerVolume(1, 0.25)",
                              "GetPlayerStatus(1) -> 1",
                              "UpdatePlayerPlaybacks(1)",
                              "SetPlayerSourceName(2, 0, \"game:\\sound\\se.wav\")",
                              "StartPlayback(2)",
                              "ExecuteKitServer()",
                              "PausePlayer(1, 1)",
                              "ExecuteKitServer()",
                          }));
  // Frames count from 0, so frame 2 holds what was called after the second server step. The
  // ExecuteKitServer that ends the frame is not among its lines.
  EXPECT_EQ(kit_.LinesOfFrame(2), std::vector<std::string>{"PausePlayer(1, 1)"});
  EXPECT_EQ(kit_.Count("ExecuteKitServer"), 3u);
  EXPECT_EQ(kit_.frame(), 3u);

  // Each server step adds one row for each of the two players, numbered with the frame count after
  // the step: the calls of frame 0 show in the rows of 1. There b exists but has no source and is
  // stopped, and a's volume of 0.25 first appears in row 2, after its update.
  const std::vector<TimelineRow> expected = {
      {1, a, "cue:bgm", 1.0f / 3.0f, false, kit::kPlayerSounding},
      {1, b, "", 1.0f, false, kit::kPlayerStopped},
      {2, a, "cue:bgm", 0.25f, false, kit::kPlayerSounding},
      {2, b, "file:game:\\sound\\se.wav", 1.0f, false, kit::kPlayerSounding},
      {3, a, "cue:bgm", 0.25f, true, kit::kPlayerSounding},
      {3, b, "file:game:\\sound\\se.wav", 1.0f, false, kit::kPlayerEnded},
  };
  EXPECT_EQ(kit_.timeline(), expected);

  const TestPlayer* pa = kit_.Player(a);
  ASSERT_NE(pa, nullptr);
  EXPECT_EQ(pa->start_count, 1u);
  // Only send 1 was set by the script; the 1 on send 0 is there without a call.
  EXPECT_EQ(pa->sends, (std::array<float, 8>{1, 1, 0, 0, 0, 0, 0, 0}));
  kit::ResetPlayerParameters(a);
  // Read through the pointer taken before the reset, so Player must give access to the live state
  // and not to a snapshot.
  EXPECT_EQ(pa->volume, kit::kDefaultPlayerVolume);
  EXPECT_EQ(pa->sends, kit::kDefaultSendLevels);
  kit::DestroyPlayer(b);
  EXPECT_EQ(kit_.LivePlayers(), std::vector<kit::KitHandle>{a});
  // A destroyed player leaves LivePlayers but can still be looked up by its handle, with its flag
  // set.
  EXPECT_TRUE(kit_.Player(b)->destroyed);
}

TEST_F(TestAudioKitTest, ReleaseLastsTheConfiguredServerSteps) {
  const kit::KitHandle p = kit::CreatePlayer(&kPlayerRecord, 0, 0);
  for (uint32_t steps : {1u, 3u}) {
    SCOPED_TRACE(steps);
    kit_.SetReleaseSteps(steps);
    kit::SetPlayerCueByName(p, 0, "se");
    kit::StartPlayback(p);
    kit::ExecuteKitServer();
    kit::StopPlayerWithRelease(p);
    // Checks the steps before the last one. With 1 step the body never runs and the single server
    // call below stops the player; with 3 it must still sound after steps 1 and 2 and stop at the
    // third.
    for (uint32_t i = 1; i < steps; ++i) {
      kit::ExecuteKitServer();
      EXPECT_EQ(kit::GetPlayerStatus(p), kit::kPlayerSounding) << i;
    }
    kit::ExecuteKitServer();
    EXPECT_EQ(kit::GetPlayerStatus(p), kit::kPlayerStopped);
  }
  // With 0 steps only EndRelease ends it.
  kit_.SetReleaseSteps(0);
  // No new cue is set: the player starts again with the "se" left from the loop.
  kit::StartPlayback(p);
  kit::StopPlayerWithRelease(p);
  for (int i = 0; i < 5; ++i) kit::ExecuteKitServer();
  EXPECT_EQ(kit::GetPlayerStatus(p), kit::kPlayerSounding);
  // Ending the release by hand takes effect at the next server step, so the status still reads
  // sounding right after this call.
  kit_.EndRelease(p);
  EXPECT_EQ(kit::GetPlayerStatus(p), kit::kPlayerSounding);
  kit::ExecuteKitServer();
  EXPECT_EQ(kit::GetPlayerStatus(p), kit::kPlayerStopped);
}

TEST_F(TestAudioKitTest, FailureSwitches) {
  const kit::StreamPoolRecord stream = {0, 1, 8};
  const kit::VoicePoolRecord voice = {0, 32, 2, 48000, 0, 0, 0};

  kit_.SetEngineStatus(-2147467259);
  kit::AudioEngine* engine = nullptr;
  EXPECT_EQ(kit::CreateAudioEngine(&engine, 0, 0x30), -2147467259);
  EXPECT_EQ(engine, nullptr);
  // A nonzero status need not mean failure: with 1 the call returns that status and still hands
  // out an engine, while the negative one above left the pointer null.
  kit_.SetEngineStatus(1);
  EXPECT_EQ(kit::CreateAudioEngine(&engine, 0, 0x30), 1);
  EXPECT_NE(engine, nullptr);

  kit_.FailStreamPool();
  EXPECT_EQ(kit::CreateKitStreamPool(&stream, 0, 0), kit::kNoStreamPool);
  kit_.FailStreamPool(false);
  EXPECT_GE(kit::CreateKitStreamPool(&stream, 0, 0), 0);

  // The count runs over both kinds of voice pool: two A calls pass, the first B call is the third
  // creation and fails, and the next B call succeeds again. The journal check below shows 0 for
  // the failed call and 3 for the one after it.
  kit_.FailVoicePool(3);
  EXPECT_NE(kit::CreateVoicePoolA(&voice, 0, 0), kit::kNoHandle);
  EXPECT_NE(kit::CreateVoicePoolA(&voice, 0, 0), kit::kNoHandle);
  EXPECT_EQ(kit::CreateVoicePoolB(&voice, 0, 0), kit::kNoHandle);
  EXPECT_NE(kit::CreateVoicePoolB(&voice, 0, 0), kit::kNoHandle);

  kit_.FailPlayer(2);
  const kit::KitHandle first = kit::CreatePlayer(&kPlayerRecord, 0, 0);
  const kit::KitHandle second = kit::CreatePlayer(&kPlayerRecord, 0, 0);
  const kit::KitHandle third = kit::CreatePlayer(&kPlayerRecord, 0, 0);
  EXPECT_NE(first, kit::kNoHandle);
  EXPECT_EQ(second, kit::kNoHandle);
  EXPECT_NE(third, kit::kNoHandle);
  EXPECT_EQ(kit::GetPlayerStatus(second), kit::kNoPlayer);
  // The refused creation is recorded as well, so three calls give three records though only two
  // players exist.
  EXPECT_EQ(kit_.player_records().size(), 3u);

  EXPECT_EQ(kit_.Lines("CreateAudioEngine"),
            (std::vector<std::string>{"CreateAudioEngine(0, 48) -> -2147467259", "CreateAudioEngine(0, 48) -> 1 engine#1"}));
  EXPECT_EQ(kit_.Lines("CreateVoicePoolB"),
            (std::vector<std::string>{"CreateVoicePoolB([0, 32, 2, 48000, 0, 0, 0], 0, 0) -> 0",
                                      "CreateVoicePoolB([0, 32, 2, 48000, 0, 0, 0], 0, 0) -> 3"}));
}

uint32_t FakeAlloc(uint32_t, uint32_t) { return 0x10000; }
void FakeFree(uint32_t, uint32_t) {}
void NoErrors(uint32_t, std::string_view) {}

TEST_F(TestAudioKitTest, RecordsTheSetUpData) {
  const float a = 0.75f;
  const float b = 2.5f;
  // The config record is made of 32-bit words, so its floats travel as bit patterns. Word 10 holds
  // wb and must turn back into 2.5 when cast the other way.
  const uint32_t wa = std::bit_cast<uint32_t>(a);
  const uint32_t wb = std::bit_cast<uint32_t>(b);
  const kit::KitConfigRecord config = {0, wa, 1, 32, 16, 16, 16, 32, 32, 8, wb, 0, 0, 0,
                                       0, wa, 6, 48000, 1, wa, 1, 16, 2, 48000, 6, 48000, 0};
  const std::string settings = "settings-bytes";

  kit::SetKitErrorCallback(&NoErrors, 0);
  kit::SetKitAllocFunction(&FakeAlloc, 0);
  kit::SetKitFreeFunction(&FakeFree, 0);
  kit::AudioEngine* engine = nullptr;
  kit::CreateAudioEngine(&engine, 0, 0x30);
  kit::SetKitAudioEngine(engine);
  kit::InitializeAudioKit(&config, 0, 0);
  kit::RegisterKitGlobalSettings(settings.data(), static_cast<uint32_t>(settings.size()), 0, 0);
  kit::AttachMixerSetting("DefaultMixer", 0, 0);
  const uint32_t work = kit::CalculateKitWorkSize(2, 48000);
  const kit::StreamPoolRecord stream = {0, 1, work * 8};
  kit::CreateKitStreamPool(&stream, 0, 0);
  const kit::VoicePoolRecord pool1 = {0, 32, 2, 48000, 0, 0, 0};
  const kit::VoicePoolRecord pool2 = {0, 1, 2, 48000, 1, 0, 0};
  kit::CreateVoicePoolA(&pool1, 0, 0);
  kit::CreateVoicePoolA(&pool2, 0, 0);
  kit::CreateVoicePoolB(&pool2, 0, 0);
  kit::CreatePlayer(&kPlayerRecord, 0, 0);
  // A null record is a valid call here; it is kept as an empty optional, which tells it apart from
  // a record of zeros.
  kit::CreatePlayer(nullptr, 0, 0);
  const uint8_t sheet[5] = {1, 2, 3, 4, 5};
  kit::LoadCueSheetFromMemory(sheet, sizeof sheet, 0, "game:\\sound\\all.awb", 0, 0);
  // Passes 3 for the same five-byte array, so the recorded size must come from the argument; the
  // null path must be kept as no path, not as empty text.
  kit::LoadCueSheetFromMemory(sheet, 3, 0, nullptr, 0, 0);

  // A reference, so the checks after the tear-down calls see the flags change without fetching the
  // set-up again.
  const KitSetup& s = kit_.setup();
  EXPECT_EQ(s.error_callback, &NoErrors);
  EXPECT_EQ(s.alloc, &FakeAlloc);
  EXPECT_EQ(s.free, &FakeFree);
  EXPECT_EQ(s.kit_engine, engine);
  ASSERT_TRUE(s.config.has_value());
  EXPECT_EQ(*s.config, config);
  EXPECT_EQ(std::bit_cast<float>((*s.config)[10]), b);
  // Compares addresses: the double keeps the caller's pointer, not a copy of the bytes.
  EXPECT_EQ(s.settings_data, settings.data());
  EXPECT_EQ(s.settings_size, settings.size());
  EXPECT_EQ(s.mixer_setting, "DefaultMixer");
  EXPECT_EQ(work, kit::KitWorkSize(2, 48000));
  ASSERT_EQ(s.stream_pools.size(), 1u);
  EXPECT_EQ(s.stream_pools[0], stream);
  // A and B pools share one list in call order, so index 2 is the single B pool.
  ASSERT_EQ(s.voice_pools.size(), 3u);
  EXPECT_EQ(s.voice_pools[0].record, pool1);
  EXPECT_EQ(s.voice_pools[2].kind, kit::VoicePoolKind::kB);
  EXPECT_EQ(s.voice_pools[2].record, pool2);
  ASSERT_EQ(kit_.player_records().size(), 2u);
  EXPECT_EQ(kit_.player_records()[0], kPlayerRecord);
  EXPECT_FALSE(kit_.player_records()[1].has_value());
  ASSERT_EQ(kit_.cue_sheets().size(), 2u);
  EXPECT_EQ(kit_.cue_sheets()[0].size, 5u);
  EXPECT_EQ(kit_.cue_sheets()[0].stream_path, "game:\\sound\\all.awb");
  EXPECT_EQ(kit_.cue_sheets()[1].size, 3u);
  EXPECT_FALSE(kit_.cue_sheets()[1].stream_path.has_value());
  EXPECT_EQ(kit_.Lines("RegisterKitGlobalSettings"),
            std::vector<std::string>{"RegisterKitGlobalSettings(data, 14, 0, 0)"});
  EXPECT_EQ(kit_.Lines("LoadCueSheetFromMemory")[0],
            "LoadCueSheetFromMemory(data, 5, 0, \"game:\\sound\\all.awb\", 0, 0) -> 1");

  kit::DetachMixerSetting();
  kit::UnregisterKitGlobalSettings();
  kit::FinalizeAudioKit();
  kit::ReleaseAudioEngine(engine);
  EXPECT_FALSE(s.mixer_attached);
  EXPECT_FALSE(s.settings_registered);
  EXPECT_FALSE(s.initialized);
  EXPECT_EQ(s.engines_released, 1u);
  EXPECT_EQ(kit_.journal().back().Text(), "ReleaseAudioEngine(engine#1)");
}

TEST_F(TestAudioKitTest, CueListsDecideWhichNamesAreKnown) {
  // Static because the callback is a plain function pointer and its lambda can capture nothing;
  // cleared at the start since it would keep messages from an earlier run in the same process.
  static std::vector<std::string> errors;
  errors.clear();
  kit::SetKitErrorCallback([](uint32_t, std::string_view m) { errors.emplace_back(m); }, 0);
  const kit::KitHandle p = kit::CreatePlayer(&kPlayerRecord, 0, 0);
  const uint8_t data[1] = {0};

  kit::SetPlayerCueByName(p, 0, "anything");  // no lists at all: every name is known
  // A list applies to sheets loaded after it is set. The sheet loaded next knows only "jump" and
  // "coin"; the one loaded after ClearCueList knows every name.
  kit_.SetCueList({"jump", "coin"});
  const kit::KitHandle listed = kit::LoadCueSheetFromMemory(data, 1, 0, nullptr, 0, 0);
  kit::SetPlayerCueByName(p, 0, "coin");
  kit::SetPlayerCueByName(p, 0, "anything");
  kit::SetPlayerCueByName(p, listed, "jump");
  kit_.ClearCueList();
  const kit::KitHandle open = kit::LoadCueSheetFromMemory(data, 1, 0, nullptr, 0, 0);
  kit::SetPlayerCueByName(p, open, "other");
  // The same name passed on the open sheet just before, but the listed sheet lacks it, so this
  // call makes the one report for "other".
  kit::SetPlayerCueByName(p, listed, "other");
  kit::ReleaseCueSheet(open);
  kit::SetPlayerCueByName(p, 0, "other");  // already reported once
  // With the open sheet released, sheet 0 has only the listed names to go by, so a new unknown
  // name is reported again.
  kit::SetPlayerCueByName(p, 0, "third");

  EXPECT_EQ(errors, (std::vector<std::string>{"unknown cue 'anything'", "unknown cue 'other'",
                                              "unknown cue 'third'"}));
  kit::SetKitErrorCallback(nullptr, 0);
}

}  // namespace
}  // namespace test::audio
