// The player-status rules of the audio kit as one table of scripted steps, run against any
// backend through a small rig (the test kit, the software mixer). Include only in tests.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/audio/audio_kit.h"

namespace test::audio {

// What a backend needs for the table: a loaded sound under kPlayableCue that is short enough
// to play out in EndCueOnDevice, and ways to let its device side run.
class KitStatusRig {
 public:
  static constexpr const char* kPlayableCue = "tone";
  static constexpr const char* kUnknownCue = "no-such-cue";

  virtual ~KitStatusRig() = default;
  virtual platform::audio::AudioKitBackend& backend() = 0;
  // Called once with the backend installed, before the table runs.
  virtual void Prepare() = 0;
  // The device side plays the player's current sound out (it has reached the device).
  virtual void EndCueOnDevice(platform::audio::KitHandle player) = 0;
  // The device side finishes a release that has reached it.
  virtual void EndReleaseOnDevice(platform::audio::KitHandle player) = 0;
  // The device side runs for longer than the sound lasts, ending nothing by itself.
  virtual void RunDevice() = 0;
};

enum class KitStep {
  kSelectPlayable,
  kSelectUnknown,
  kStart,
  kStop,
  kStopWithRelease,
  kPause,
  kResume,
  kDeviceEnd,
  kDeviceReleaseEnd,
  kDeviceRun,
  kServer,
};

// One scripted row: each step with the status expected right after it.
struct KitStatusRow {
  const char* name;
  std::vector<std::pair<KitStep, int32_t>> steps;
};

inline std::vector<KitStatusRow> KitStatusRows() {
  using S = KitStep;
  constexpr int32_t kStopped = platform::audio::kPlayerStopped;
  constexpr int32_t kSounding = platform::audio::kPlayerSounding;
  constexpr int32_t kEnded = platform::audio::kPlayerEnded;
  return {
      {"start sounds before any server step",
       {{S::kSelectPlayable, kStopped}, {S::kStart, kSounding}, {S::kServer, kSounding}}},
      {"stop gives 0 at once",
       {{S::kSelectPlayable, kStopped}, {S::kStart, kSounding}, {S::kServer, kSounding},
        {S::kStop, kStopped}, {S::kServer, kStopped}}},
      {"stop with release sounds until the release is over and a server step",
       {{S::kSelectPlayable, kStopped}, {S::kStart, kSounding}, {S::kServer, kSounding},
        {S::kStopWithRelease, kSounding}, {S::kServer, kSounding},
        {S::kDeviceReleaseEnd, kSounding}, {S::kServer, kStopped}}},
      {"a sound that plays out gives 3 at the next server step only",
       {{S::kSelectPlayable, kStopped}, {S::kStart, kSounding}, {S::kServer, kSounding},
        {S::kDeviceEnd, kSounding}, {S::kServer, kEnded}, {S::kServer, kEnded}}},
      {"an unknown cue sounds until the next server step, then 3",
       {{S::kSelectUnknown, kStopped}, {S::kStart, kSounding}, {S::kServer, kEnded}}},
      {"a start with nothing selected ends at the next server step",
       {{S::kStart, kSounding}, {S::kServer, kEnded}}},
      {"stop and stop with release after the end give 0",
       {{S::kSelectPlayable, kStopped}, {S::kStart, kSounding}, {S::kServer, kSounding},
        {S::kDeviceEnd, kSounding}, {S::kServer, kEnded}, {S::kStopWithRelease, kStopped},
        {S::kStart, kSounding}, {S::kServer, kSounding}, {S::kDeviceEnd, kSounding},
        {S::kServer, kEnded}, {S::kStop, kStopped}}},
      {"a stop before the device's end surfaces stays 0",
       {{S::kSelectPlayable, kStopped}, {S::kStart, kSounding}, {S::kServer, kSounding},
        {S::kDeviceEnd, kSounding}, {S::kStop, kStopped}, {S::kServer, kStopped}}},
      {"the end of an earlier playback does not end a restart",
       {{S::kSelectPlayable, kStopped}, {S::kStart, kSounding}, {S::kServer, kSounding},
        {S::kDeviceEnd, kSounding}, {S::kStart, kSounding}, {S::kServer, kSounding},
        {S::kDeviceEnd, kSounding}, {S::kServer, kEnded}}},
      {"a paused player keeps sounding",
       {{S::kSelectPlayable, kStopped}, {S::kStart, kSounding}, {S::kServer, kSounding},
        {S::kPause, kSounding}, {S::kServer, kSounding}, {S::kDeviceRun, kSounding},
        {S::kServer, kSounding}, {S::kResume, kSounding}, {S::kServer, kSounding},
        {S::kDeviceEnd, kSounding}, {S::kServer, kEnded}}},
      {"a release of a paused player ends",
       {{S::kSelectPlayable, kStopped}, {S::kStart, kSounding}, {S::kServer, kSounding},
        {S::kPause, kSounding}, {S::kServer, kSounding}, {S::kStopWithRelease, kSounding},
        {S::kServer, kSounding}, {S::kDeviceReleaseEnd, kSounding}, {S::kServer, kStopped}}},
  };
}

namespace detail {
struct ErrorCount {
  static std::vector<std::string>& Messages() {
    static std::vector<std::string> messages;
    return messages;
  }
  static void Callback(uint32_t, std::string_view message) { Messages().emplace_back(message); }
};
}  // namespace detail

// Runs every row on a fresh player of the rig's backend, then the rules for missing players
// and for the error callback of unknown cues.
inline void RunKitStatusTable(KitStatusRig& rig) {
  namespace kit = platform::audio;
  kit::ScopedAudioKitBackend installed(&rig.backend());
  rig.Prepare();
  const kit::PlayerRecord record = {0, 1, 128, 1};

  for (const KitStatusRow& row : KitStatusRows()) {
    SCOPED_TRACE(row.name);
    const kit::KitHandle player = kit::CreatePlayer(&record, 0, 0);
    ASSERT_NE(player, kit::kNoHandle);
    int index = 0;
    for (const auto& [step, expected] : row.steps) {
      switch (step) {
        case KitStep::kSelectPlayable: kit::SetPlayerCueByName(player, 0, KitStatusRig::kPlayableCue); break;
        case KitStep::kSelectUnknown: kit::SetPlayerCueByName(player, 0, KitStatusRig::kUnknownCue); break;
        case KitStep::kStart: kit::StartPlayback(player); break;
        case KitStep::kStop: kit::StopPlayer(player); break;
        case KitStep::kStopWithRelease: kit::StopPlayerWithRelease(player); break;
        case KitStep::kPause: kit::PausePlayer(player, 1); break;
        case KitStep::kResume: kit::PausePlayer(player, 0); break;
        case KitStep::kDeviceEnd: rig.EndCueOnDevice(player); break;
        case KitStep::kDeviceReleaseEnd: rig.EndReleaseOnDevice(player); break;
        case KitStep::kDeviceRun: rig.RunDevice(); break;
        case KitStep::kServer: kit::ExecuteKitServer(); break;
      }
      EXPECT_EQ(kit::GetPlayerStatus(player), expected) << "after step " << index;
      ++index;
    }
    kit::DestroyPlayer(player);
    EXPECT_EQ(kit::GetPlayerStatus(player), kit::kNoPlayer) << "destroyed player";
  }

  // Missing players.
  EXPECT_EQ(kit::GetPlayerStatus(kit::kNoHandle), kit::kNoPlayer);
  EXPECT_EQ(kit::StartPlayback(kit::kNoHandle), kit::kNoPlayback);
  kit::StopPlayer(kit::kNoHandle);
  kit::StopPlayerWithRelease(kit::kNoHandle);
  kit::PausePlayer(kit::kNoHandle, 1);
  kit::UpdatePlayerPlaybacks(kit::kNoHandle);
  kit::ExecuteKitServer();
  EXPECT_EQ(kit::GetPlayerStatus(kit::kNoHandle), kit::kNoPlayer);

  // An unknown cue reaches the error callback once per name.
  const kit::KitErrorCallback old_callback = kit::CurrentKitErrorCallback();
  detail::ErrorCount::Messages().clear();
  kit::SetKitErrorCallback(&detail::ErrorCount::Callback, 7);
  const kit::KitHandle a = kit::CreatePlayer(&record, 0, 0);
  const kit::KitHandle b = kit::CreatePlayer(&record, 0, 0);
  kit::SetPlayerCueByName(a, 0, "missing-one");
  kit::SetPlayerCueByName(b, 0, "missing-one");
  kit::SetPlayerCueByName(a, 0, "missing-two");
  kit::SetPlayerCueByName(b, 0, KitStatusRig::kPlayableCue);
  ASSERT_EQ(detail::ErrorCount::Messages().size(), 2u);
  EXPECT_NE(detail::ErrorCount::Messages()[0].find("missing-one"), std::string::npos);
  EXPECT_NE(detail::ErrorCount::Messages()[1].find("missing-two"), std::string::npos);
  kit::DestroyPlayer(a);
  kit::DestroyPlayer(b);
  kit::SetKitErrorCallback(old_callback, 0);
}

}  // namespace test::audio
