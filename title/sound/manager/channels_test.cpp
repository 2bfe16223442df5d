// Cue requests and channels: queuing, the channel-choice rule as a table, music restarts, the
// stops and pauses, frame by frame on the recording test kit.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include <fmt/format.h>

#include "testing/sound/sound_fixture.h"

namespace title::sound {
namespace {

using platform::audio::kPlayerSounding;
using test::sound::SoundTest;

class ChannelsTest : public SoundTest {
 public:
  // Puts a cue on channel i directly, as a start would leave it (sounding, request number n).
  void Occupy(size_t i, int32_t category, std::string name, uint32_t number) {
    CueRequest r;
    r.requestNumber = number;
    r.category = category;
    r.cueName = std::move(name);
    r.gain = 1.0f;
    r.categoryVolume = 1.0f;
    StartRequestOnChannel(&Channel(i), &r);
    Channel(i).status = kPlayerSounding;
  }
  // Fills every channel: category `category` and name "c<i>" with request number 100 + i.
  void FillAll(int32_t category) {
    for (size_t i = 0; i < kChannelCount; ++i) Occupy(i, category, fmt::format("c{}", i), 100 + static_cast<uint32_t>(i));
  }
 protected:
  // The channel the next update started the request on (-1: none), by its player's journal.
  int StartedChannel() {
    const std::vector<std::string> starts = kit_.Lines("StartPlayback");
    if (starts.empty()) return -1;
    const std::string& line = starts.back();
    const uint32_t player = static_cast<uint32_t>(std::stoul(line.substr(line.find('(') + 1)));
    return static_cast<int>(player) - 1;
  }
};

TEST_F(ChannelsTest, QueuingNumbersRequestsAndRefusesWhatItCannotTake) {
  EXPECT_EQ(PlayCueNoFlags(2, "se_a"), 1u);
  EXPECT_EQ(PlayCueNoFlags(2, "se_a"), 0u);  // the pending request stands
  EXPECT_EQ(PlayCueNoFlags(3, "se_a"), 2u);  // the same name on another category
  EXPECT_EQ(PlayCueCategoryOne("cursor"), 3u);
  EXPECT_EQ(PlayCueOnCategory(5, "x", 0), 0u);
  EXPECT_EQ(PlayCueOnCategory(-1, "x", 0), 0u);
  State().categoryEnabled[0] = 0;
  EXPECT_EQ(PlayCueNoFlags(0, "x"), 0u);
  State().categoryEnabled[0] = 1;
  const CueRequest& r = State().pendingCues[2];
  EXPECT_EQ(r.category, 1);
  EXPECT_EQ(r.gain, 1.0f);
  EXPECT_EQ(r.categoryVolume, 1.0f);
  EXPECT_EQ(r.fadeFramesLeft, 0);
  // Twenty-nine more fill the table; the 33rd is refused.
  for (int i = 0; i < 29; ++i) EXPECT_NE(PlayCueNoFlags(0, fmt::format("fill{}", i).c_str()), 0u);
  EXPECT_EQ(PlayCueNoFlags(0, "one too many"), 0u);
  // The number after 4294967295 is 1.
  StopCategory(0);
  State().nextRequestNumber = 0xFFFFFFFFu;
  EXPECT_EQ(PlayCueNoFlags(0, "last"), 0xFFFFFFFFu);
  EXPECT_EQ(PlayCueNoFlags(0, "wrapped"), 1u);
  // Both "se_a" requests start, on two channels.
  StopCategory(0);
  StopCategory(1);
  Frame();
  EXPECT_EQ(Channel(0).cue.cueName, "se_a");
  EXPECT_EQ(Channel(0).cue.category, 2);
  EXPECT_EQ(Channel(1).cue.cueName, "se_a");
  EXPECT_EQ(Channel(1).cue.category, 3);
  EXPECT_EQ(kit_.Count("StartPlayback"), 2u);
}

TEST_F(ChannelsTest, TheChannelChoiceRule) {
  struct Case {
    const char* what;
    std::function<void(ChannelsTest&)> arrange;
    int32_t category;
    const char* name;
    int expect;          // the channel the request starts on, -1 when discarded
    bool stopped;        // the channel was taken over (stopped at once first)
  };
  const Case cases[] = {
      {"a free channel: the lowest", [](ChannelsTest& t) { t.Occupy(0, 2, "x", 5); t.Occupy(2, 2, "y", 6); },
       2, "new", 1, false},
      {"all in use, the name on two channels: the smaller number",
       [](ChannelsTest& t) { t.FillAll(1); t.Occupy(4, 1, "same", 300); t.Occupy(9, 3, "same", 200); },
       2, "same", 9, true},
      {"all in use, the name on two channels with equal numbers: the higher index",
       [](ChannelsTest& t) { t.FillAll(1); t.Occupy(4, 1, "same", 200); t.Occupy(9, 3, "same", 200); },
       2, "same", 9, true},
      {"no channel with the name: the oldest of the category",
       [](ChannelsTest& t) { t.FillAll(1); t.Occupy(20, 2, "a", 500); t.Occupy(7, 2, "b", 400); },
       2, "new", 7, true},
      {"equal numbers in the category: the lower index",
       [](ChannelsTest& t) { t.FillAll(1); t.Occupy(20, 2, "a", 50); t.Occupy(7, 2, "b", 50); },
       2, "new", 7, true},
      {"no channel of the category: the oldest that is not music",
       [](ChannelsTest& t) {
         t.FillAll(4);
         t.Occupy(12, 3, "e1", 90);
         t.Occupy(3, 0, "e2", 90);
         t.Occupy(30, 1, "e3", 95);
       },
       2, "new", 3, true},
      {"only music left: an effect is discarded", [](ChannelsTest& t) { t.FillAll(4); }, 2, "new", -1, false},
      {"a music request takes the oldest music channel",
       [](ChannelsTest& t) { t.FillAll(0); t.Occupy(15, 4, "m1", 700); t.Occupy(25, 4, "m2", 600); },
       4, "m3", 25, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StopAllExceptCategoryZero();
    StopCategory(0);
    c.arrange(*this);
    ASSERT_NE(PlayCueNoFlags(c.category, c.name), 0u);
    kit_.ClearJournal();
    UpdateSound();
    EXPECT_EQ(StartedChannel(), c.expect);
    if (c.expect >= 0) {
      const SoundChannel& ch = Channel(static_cast<size_t>(c.expect));
      EXPECT_EQ(ch.cue.cueName, c.name);
      EXPECT_EQ(ch.cue.category, c.category);
      const uint32_t player = ch.player;
      const std::vector<std::string> stops = kit_.Lines("StopPlayer");
      const bool stopped = std::find(stops.begin(), stops.end(), fmt::format("StopPlayer({})", player)) != stops.end();
      EXPECT_EQ(stopped, c.stopped);
    }
    // Every pending request was started or discarded.
    for (const CueRequest& r : State().pendingCues) EXPECT_TRUE(r.cueName.empty());
  }
}

TEST_F(ChannelsTest, PlayMusicCueKeepsAudibleMusicAndRestartsFadedMusic) {
  EXPECT_EQ(PlayMusicCue("bgm"), 1u);
  Frame();
  EXPECT_EQ(Channel(0).cue.cueName, "bgm");
  EXPECT_EQ(Channel(0).cue.category, kMusicCategory);
  // Audible: nothing changes, nothing is queued.
  kit_.ClearJournal();
  EXPECT_EQ(PlayMusicCue("bgm"), 1u);
  EXPECT_TRUE(State().pendingCues[0].cueName.empty());
  Frame();
  EXPECT_EQ(kit_.Count("StartPlayback"), 0u);
  // Faded to 0.0: stopped at once and queued again, so it starts over at gain 1.0.
  StartMusicFade(0.0f, 0);
  Frame();
  EXPECT_EQ(Channel(0).cue.gain, 0.0f);
  kit_.ClearJournal();
  EXPECT_EQ(PlayMusicCue("bgm"), 1u);
  EXPECT_EQ(kit_.Lines(), (std::vector<std::string>{"StopPlayer(1)", "ResetPlayerParameters(1)", "PausePlayer(1, 0)",
                                                    "GetPlayerStatus(1) -> 0"}));
  Frame();
  EXPECT_EQ(Channel(0).cue.cueName, "bgm");
  EXPECT_EQ(Channel(0).cue.gain, 1.0f);
  EXPECT_EQ(kit_.Player(1)->start_count, 2u);
  // Music of another name sounds beside it.
  PlayMusicCue("bgm2");
  Frame();
  EXPECT_EQ(Channel(1).cue.cueName, "bgm2");
  EXPECT_EQ(Channel(0).cue.cueName, "bgm");
  // StopMusic after PlayMusicCue in one frame: nothing starts.
  StopMusic();
  kit_.ClearJournal();
  PlayMusicCue("bgm3");
  StopMusic();
  Frame();
  EXPECT_EQ(kit_.Count("StartPlayback"), 0u);
}

TEST_F(ChannelsTest, StopCueByNameReleasesOneChannelAndFreesItOnceTheReleaseEnds) {
  kit_.SetReleaseSteps(2);
  PlayCueNoFlags(2, "loop");
  Frame();
  PlayCueNoFlags(2, "loop");  // a second copy starts on another channel
  Frame();
  ASSERT_EQ(Channel(1).cue.cueName, "loop");
  PlayCueNoFlags(2, "loop");  // and a third is pending
  kit_.ClearJournal();
  EXPECT_EQ(StopCueByName(2, "loop"), 1u);
  EXPECT_EQ(kit_.Lines(), (std::vector<std::string>{"StopPlayerWithRelease(1)"}));  // the lower channel only
  EXPECT_TRUE(State().pendingCues[0].cueName.empty());                             // the pending one is gone
  EXPECT_EQ(StopCueByName(3, "loop"), 1u);  // another category: nothing
  EXPECT_EQ(kit_.Count("StopPlayerWithRelease"), 1u);
  // The channel stays in use while the release sounds (two server steps), and is freed at the
  // update after the one that read its status leave the sounding values.
  std::vector<std::pair<bool, int32_t>> frames;
  for (int f = 0; f < 4; ++f) {
    Frame();
    frames.emplace_back(!Channel(0).cue.cueName.empty(), Channel(0).status);
  }
  EXPECT_EQ(frames, (std::vector<std::pair<bool, int32_t>>{{true, 1}, {true, 1}, {true, 0}, {false, 0}}));
  EXPECT_EQ(Channel(1).cue.cueName, "loop");
  // Not ready: refused.
  State().ready = 0;
  EXPECT_EQ(StopCueByName(2, "loop"), 0u);
  State().ready = 1;
}

TEST_F(ChannelsTest, StopsByCategoryAndTheMachineRestart) {
  const std::pair<int32_t, const char*> cues[] = {{0, "decide"}, {1, "cursor"}, {2, "hit"}, {3, "voice"}, {4, "bgm"}};
  auto play_all = [&] {
    for (auto [category, name] : cues) PlayCueNoFlags(category, name);
    Frame();
    for (auto [category, name] : cues) PlayCueNoFlags(category, fmt::format("{}_pending", name).c_str());
  };
  auto sounding = [&] {
    std::vector<std::string> names;
    for (const SoundChannel& c : State().channels) {
      if (!c.cue.cueName.empty()) names.push_back(c.cue.cueName);
    }
    for (const CueRequest& r : State().pendingCues) {
      if (!r.cueName.empty()) names.push_back(r.cueName);
    }
    return names;
  };
  play_all();
  StopEffectCategories();
  EXPECT_EQ(sounding(), (std::vector<std::string>{"decide", "bgm", "decide_pending", "bgm_pending"}));
  StopAllExceptCategoryZero();
  StopCategory(0);
  play_all();
  kit_.ClearJournal();
  StopSoundChannels();  // the machine restart: only category 0 keeps sounding
  EXPECT_EQ(sounding(), (std::vector<std::string>{"decide", "decide_pending"}));
  EXPECT_EQ(kit_.Count("StopPlayer"), 4u);  // stopped at once, not with release
  EXPECT_EQ(kit_.Count("StopPlayerWithRelease"), 0u);
  // Not ready: the stops do nothing.
  StopAllExceptCategoryZero();
  StopCategory(0);
  play_all();
  State().ready = 0;
  StopCategory(0);
  StopMusic();
  StopAllExceptCategoryZero();
  State().ready = 1;
  EXPECT_EQ(sounding().size(), 10u);
}

TEST_F(ChannelsTest, PausingTouchesOnlySoundingChannelsOfTheCategory) {
  PlayMusicCue("bgm");
  PlayCueNoFlags(2, "hit");
  Frame();
  PlayMusicCue("bgm_queued");
  kit_.ClearJournal();
  PauseMusicChannels(1);
  EXPECT_EQ(kit_.Lines(), (std::vector<std::string>{"PausePlayer(1, 1)", "UpdatePlayerPlaybacks(1)"}));
  EXPECT_TRUE(kit_.Player(1)->paused);
  EXPECT_FALSE(kit_.Player(2)->paused);
  // A paused channel stays in use; music queued meanwhile starts unpaused.
  Frame();
  Frame();
  EXPECT_EQ(Channel(0).cue.cueName, "bgm");
  EXPECT_EQ(Channel(2).cue.cueName, "bgm_queued");
  EXPECT_FALSE(kit_.Player(3)->paused);
  PauseCategoryChannels(4, 0);
  EXPECT_FALSE(kit_.Player(1)->paused);
  // Freeing a paused channel resumes its player.
  PauseCategoryChannels(2, 1);
  StopCategory(2);
  EXPECT_FALSE(kit_.Player(2)->paused);
}

}  // namespace
}  // namespace title::sound
