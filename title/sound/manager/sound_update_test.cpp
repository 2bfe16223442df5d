// The per-frame update: releases, starts, fade steps and status reads in their order; the
// music fades and the category volumes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "testing/sound/sound_fixture.h"

namespace title::sound {
namespace {

using test::sound::SoundTest;

class SoundUpdateTest : public SoundTest {
 protected:
  // Starts a music cue on channel 0 (player 1).
  void StartMusic(const char* name = "bgm") {
    PlayMusicCue(name);
    Frame();
    ASSERT_EQ(Channel(0).cue.cueName, name);
  }
  // The volumes sent to player 1 since the journal was last cleared.
  std::vector<std::string> Volumes() { return kit_.Lines("SetPlayerVolume"); }
};

TEST_F(SoundUpdateTest, OneUpdateReleasesStartsStepsReadsAndRunsTheKitInThatOrder) {
  PlayCueNoFlags(2, "hit");
  Frame();
  kit_.EndCue(1);  // the cue on player 1 ends at the next server step
  PlayCueNoFlags(2, "next");
  Frame();  // reads status 1 before the server step; the end arrives in the step
  EXPECT_EQ(Channel(0).cue.cueName, "hit");
  kit_.ClearJournal();
  Frame();  // reads 3 at its end
  EXPECT_EQ(Channel(0).status, platform::audio::kPlayerEnded);
  EXPECT_EQ(Channel(0).cue.cueName, "hit");
  kit_.ClearJournal();
  PlayCueNoFlags(1, "new");
  Frame();
  // The ended channel is freed first, so the new cue takes it.
  EXPECT_EQ(kit_.Lines(), (std::vector<std::string>{
                              "StopPlayer(1)", "ResetPlayerParameters(1)", "PausePlayer(1, 0)", "GetPlayerStatus(1) -> 0",
                              "SetPlayerCueByName(1, 0, \"new\")", "SetPlayerVolume(1, 1)",
                              "SetPlayerSendLevel(1, 0, 1)", "SetPlayerSendLevel(1, 1, 0)",
                              "SetPlayerSendLevel(1, 2, 0)", "StartPlayback(1)", "GetPlayerStatus(1) -> 1",
                              "GetPlayerStatus(2) -> 1", "ExecuteKitServer()"}));
  // Before set-up (or after a failed one) nothing runs, not even the kit step.
  State().ready = 0;
  kit_.ClearJournal();
  UpdateSound();
  EXPECT_TRUE(kit_.Lines().empty());
  State().ready = 1;
}

TEST_F(SoundUpdateTest, AFadeCodeOverFourFramesStepsByAQuarterAndLandsExactlyOnZero) {
  StartMusic();
  kit_.ClearJournal();
  PlayMenuMusic(0x00A00304);
  EXPECT_EQ(Channel(0).cue.gain, 1.0f);  // gains change only at the next update
  std::vector<float> gains;
  for (int f = 0; f < 5; ++f) {
    Frame();
    gains.push_back(Channel(0).cue.gain);
  }
  EXPECT_EQ(gains, (std::vector<float>{0.75f, 0.5f, 0.25f, 0.0f, 0.0f}));
  EXPECT_EQ(std::signbit(gains[3]), false);
  EXPECT_EQ(Volumes(), (std::vector<std::string>{"SetPlayerVolume(1, 0.75)", "SetPlayerVolume(1, 0.5)",
                                                 "SetPlayerVolume(1, 0.25)", "SetPlayerVolume(1, 0)"}));
  EXPECT_EQ(kit_.Count("UpdatePlayerPlaybacks"), 4u);
  EXPECT_EQ(Channel(0).cue.fadeFramesLeft, 0);
  EXPECT_EQ(Channel(0).cue.cueName, "bgm");  // faded music keeps playing silently
}

TEST_F(SoundUpdateTest, TheLastFadeStepLandsOnTheTargetWhereTheStepsWouldMissIt) {
  StartMusic();
  StartMusicFade(0.0f, 3);  // steps of -1/3 do not sum to -1 in single precision
  float value = 1.0f;
  for (int f = 0; f < 3; ++f) value = value + Channel(0).cue.fadeStep;
  ASSERT_NE(value, 0.0f);
  for (int f = 0; f < 3; ++f) Frame();
  EXPECT_EQ(Channel(0).cue.gain, 0.0f);
  EXPECT_EQ(Channel(0).cue.fadeValue, value);
}

TEST_F(SoundUpdateTest, AFadeWithinOneFrameAlsoSetsPendingMusic) {
  StartMusic();
  PlayMusicCue("bgm_next");  // pending when the fade starts
  PlayCueNoFlags(2, "hit");
  PlayMenuMusic(0x00A00300);
  EXPECT_EQ(State().pendingCues[0].gain, 0.0f);
  EXPECT_EQ(State().pendingCues[1].gain, 1.0f);  // not music
  kit_.ClearJournal();
  Frame();
  EXPECT_EQ(Channel(0).cue.gain, 0.0f);
  EXPECT_EQ(Channel(1).cue.gain, 0.0f);  // the new music starts at 0.0
  EXPECT_EQ(kit_.Lines("SetPlayerVolume")[0], "SetPlayerVolume(2, 0)");
  // With a frame count above 0 music queued before the call is not faded.
  PlayMusicCue("bgm_other");
  StartMusicFade(0.0f, 10);
  Frame();
  EXPECT_EQ(Channel(3).cue.cueName, "bgm_other");
  EXPECT_EQ(Channel(3).cue.gain, 1.0f);
}

TEST_F(SoundUpdateTest, ASecondFadeRestartsFromTheGainReached) {
  StartMusic();
  StartMusicFade(0.0f, 4);
  Frame();
  Frame();
  ASSERT_EQ(Channel(0).cue.gain, 0.5f);
  StartMusicFade(1.0f, 2);  // back up from 0.5 in two steps
  Frame();
  EXPECT_EQ(Channel(0).cue.gain, 0.75f);
  Frame();
  EXPECT_EQ(Channel(0).cue.gain, 1.0f);
  Frame();
  EXPECT_EQ(Channel(0).cue.gain, 1.0f);
}

TEST_F(SoundUpdateTest, FadesRunOnPausedChannelsAndOnlyOnSoundingMusic) {
  StartMusic();
  PlayCueNoFlags(2, "hit");
  Frame();
  PauseMusicChannels(1);
  StartMusicFade(0.0f, 2);
  EXPECT_EQ(Channel(1).cue.fadeFramesLeft, 0);  // not music
  Frame();
  Frame();
  EXPECT_EQ(Channel(0).cue.gain, 0.0f);
  EXPECT_TRUE(kit_.Player(1)->paused);
  EXPECT_EQ(kit_.Player(1)->playing_volume, 0.0f);
  EXPECT_EQ(Channel(1).cue.gain, 1.0f);
}

TEST_F(SoundUpdateTest, CategoryVolumesAreClampedAndReachSoundingChannels) {
  struct Case {
    float volume;
    float stored;
  };
  const Case cases[] = {{0.5f, 0.5f}, {1.5f, 1.0f}, {-0.25f, 0.0f}, {std::numeric_limits<float>::quiet_NaN(), 0.0f},
                        {std::numeric_limits<float>::infinity(), 1.0f}};
  StartMusic();
  for (const Case& c : cases) {
    kit_.ClearJournal();
    ApplyChannelParameters(4, c.volume);
    EXPECT_EQ(State().categoryVolumes[4], c.stored) << c.volume;
    EXPECT_EQ(Channel(0).cue.categoryVolume, c.stored);
    EXPECT_EQ(kit_.Player(1)->playing_volume, c.stored);
    EXPECT_EQ(kit_.Count("UpdatePlayerPlaybacks"), 1u);
  }
  // A category outside 0..4 changes nothing.
  kit_.ClearJournal();
  const auto before = State().categoryVolumes;
  ApplyChannelParameters(5, 0.5f);
  ApplyChannelParameters(-1, 0.5f);
  EXPECT_EQ(State().categoryVolumes, before);
  EXPECT_TRUE(kit_.Lines().empty());
}

// A category's new volume reaches each of its players times that player's own cue gain: music
// the program faded to silence stays silent, music in the middle of a fade sounds at its gain
// and fades on at the new volume, and the other categories keep theirs. Applying the volumes
// again (the options, a load, a soundtrack change) changes no gain.
TEST_F(SoundUpdateTest, ACategoryVolumeKeepsEachCuesOwnGain) {
  PlayMusicCue("faded");
  Frame();
  StartMusicFade(0.0f, 1);
  Frame();
  PlayMusicCue("fading");
  PlayCueNoFlags(2, "hit");
  Frame();
  StartMusicFade(0.0f, 4);  // "fading" from 1 in quarters, "faded" stays at 0
  Frame();
  Frame();
  ASSERT_EQ(Channel(0).cue.cueName, "faded");
  ASSERT_EQ(Channel(1).cue.cueName, "fading");
  ASSERT_EQ(Channel(2).cue.cueName, "hit");
  ASSERT_EQ(Channel(0).cue.gain, 0.0f);
  ASSERT_EQ(Channel(1).cue.gain, 0.5f);
  auto volume = [&](size_t channel) { return kit_.Player(PlayerOf(channel))->playing_volume; };
  struct Case {
    int32_t category;
    float volume;
    float faded, fading, hit;  // the players' volumes after it
  };
  const Case cases[] = {
      {4, 0.75f, 0.0f, 0.375f, 1.0f}, {4, 1.0f, 0.0f, 0.5f, 1.0f},  {2, 0.5f, 0.0f, 0.5f, 0.5f},
      {4, 0.25f, 0.0f, 0.125f, 0.5f}, {4, 0.25f, 0.0f, 0.125f, 0.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "category " << c.category << " at " << c.volume);
    ApplyChannelParameters(c.category, c.volume);
    EXPECT_EQ(volume(0), c.faded);
    EXPECT_EQ(volume(1), c.fading);
    EXPECT_EQ(volume(2), c.hit);
    EXPECT_EQ(Channel(0).cue.gain, 0.0f);
    EXPECT_EQ(Channel(1).cue.gain, 0.5f);
    EXPECT_EQ(Channel(2).cue.gain, 1.0f);
  }
  Frame();  // the fade's next step at the last music volume
  EXPECT_EQ(Channel(1).cue.gain, 0.25f);
  EXPECT_EQ(volume(1), 0.0625f);
  EXPECT_EQ(volume(0), 0.0f);
}

TEST_F(SoundUpdateTest, AVolumeChangeBetweenQueuingAndStartKeepsTheCopiedVolume) {
  ApplyChannelParameters(2, 0.5f);
  PlayCueNoFlags(2, "hit");
  ApplyChannelParameters(2, 0.25f);  // after queuing: the request keeps 0.5
  kit_.ClearJournal();
  Frame();
  EXPECT_EQ(Volumes(), (std::vector<std::string>{"SetPlayerVolume(1, 0.5)"}));
  EXPECT_EQ(Channel(0).cue.categoryVolume, 0.5f);
  // Until the next change, which reaches it at once.
  ApplyChannelParameters(2, 0.75f);
  EXPECT_EQ(Channel(0).cue.categoryVolume, 0.75f);
  EXPECT_EQ(kit_.Player(1)->playing_volume, 0.75f);
  // A fade step sends gain times category volume.
  ApplyChannelParameters(4, 0.5f);
  PlayMusicCue("bgm");
  Frame();
  kit_.ClearJournal();
  StartMusicFade(0.0f, 2);
  Frame();
  EXPECT_EQ(Volumes(), (std::vector<std::string>{"SetPlayerVolume(2, 0.25)"}));
}

TEST_F(SoundUpdateTest, APlayerThatNeverEndsKeepsItsChannel) {
  PlayCueNoFlags(2, "loop");
  for (int f = 0; f < 10; ++f) Frame();
  EXPECT_EQ(Channel(0).cue.cueName, "loop");
  EXPECT_EQ(kit_.Count("StopPlayer"), 0u);
}

}  // namespace
}  // namespace title::sound
