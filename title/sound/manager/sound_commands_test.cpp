// The sound command translator, the command table's lower bound, the menu track slot and the
// music screen's task.
#include <gtest/gtest.h>

#include <algorithm>

#include <fmt/format.h>

#include "testing/sound/sound_fixture.h"
#include "title/board/board.h"
#include "title/board/input/board_input.h"
#include "title/core/app/app.h"
#include "title/frontend/frontend.h"
#include "title/frontend/menus/menus.h"
#include "testing/journal/call_journal.h"

namespace title::sound {
namespace {

using platform::audio::kPlayerSounding;
using test::sound::SoundTest;

// Our test table: every stop code also has a table entry, which must never play.
const SoundCommandEntry kTable[] = {
    {0x00A00002, 2, "shadowed_stop"}, {0x00A00310, 2, "shadowed_fade"}, {0x00AE1302, 4, "bgm_b"},
    {0x00AE130B, 4, "bgm_a"},        {0x00AE1401, 2, "shadowed_1"},    {0x00AE1402, 2, "se_hit"},
    {0x00AE1403, 1, nullptr},        {0x00AE1417, 2, "shadowed_5"},    {0x00AE1421, 2, "shadowed_8"},
    {0x00AE2000, 3, "voice"},
};

SoundTitleValues TestValues() {
  SoundTitleValues v = test::archive::StandardSoundValues();
  v.stop_code_cues = {"stop1", "stop2", "stop3", "stop4", "stop5", "stop6", "stop7", "stop8"};
  v.command_table = kTable;
  for (size_t i = 0; i < kMenuTrackSlots; ++i) v.menu_track_codes[i] = 0x00AE3000 + static_cast<int32_t>(i);
  v.menu_track_codes[5] = kSilentTrack;
  return v;
}

class SoundCommandsTest : public SoundTest {
 protected:
  void SetUp() override {
    SoundTest::SetUp();
    frontend::InstallSoundServices();
    test::journal::ResetJournal();
    board::ResetBoardInput();
    board::BoardSideActiveFlags().active = {1, 1};
    board::BoardSideRecord(0).pad = 0;
    board::BoardSideRecord(1).pad = 1;
  }
  void TearDown() override {
    board::ResetBoardInput();
    test::journal::ResetJournal();
    SetSoundUpperServices(nullptr);
    SoundTest::TearDown();
  }
  // Channel i sounds the cue (as a start leaves it).
  void Occupy(size_t i, int32_t category, const char* name) {
    CueRequest r;
    r.requestNumber = static_cast<uint32_t>(i + 1);
    r.category = category;
    r.cueName = name;
    r.gain = 1.0f;
    r.categoryVolume = 1.0f;
    StartRequestOnChannel(&Channel(i), &r);
    Channel(i).status = kPlayerSounding;
  }
  std::vector<std::string> Pending() const {
    std::vector<std::string> out;
    for (const CueRequest& r : State().pendingCues) {
      if (!r.cueName.empty()) out.push_back(fmt::format("{}:{}", r.category, r.cueName));
    }
    return out;
  }
  void Press(int side, uint32_t bits) { board::BoardPadReader().pads[static_cast<size_t>(side)].pressed = bits; }

  SoundTitleValues values_ = TestValues();
  ScopedSoundValues scoped_values_{&values_};
};

TEST_F(SoundCommandsTest, EqualityCodesComeFirstAndShadowTheTable) {
  struct Case {
    uint32_t code;
    std::vector<std::string> stops;  // kit stop lines, in order
  };
  // Players: 1 music, 2..9 the eight stop cues on category 2, 10 category 3.
  const Case cases[] = {
      {0x00000000, {}},
      {0x00A00000, {}},
      {0x00A00001,
       {"StopPlayer(2)", "StopPlayer(3)", "StopPlayer(4)", "StopPlayer(5)", "StopPlayer(6)", "StopPlayer(7)",
        "StopPlayer(8)", "StopPlayer(9)", "StopPlayer(1)"}},
      {0x00A00002, {"StopPlayer(1)"}},
      {0x00A00003,
       {"StopPlayer(2)", "StopPlayer(3)", "StopPlayer(4)", "StopPlayer(5)", "StopPlayer(6)", "StopPlayer(7)",
        "StopPlayer(8)", "StopPlayer(9)"}},
      {0x00AE1401, {"StopPlayerWithRelease(2)"}}, {0x00AE1404, {"StopPlayerWithRelease(3)"}},
      {0x00AE1405, {"StopPlayerWithRelease(4)"}}, {0x00AE1413, {"StopPlayerWithRelease(5)"}},
      {0x00AE1417, {"StopPlayerWithRelease(6)"}}, {0x00AE141D, {"StopPlayerWithRelease(7)"}},
      {0x00AE141F, {"StopPlayerWithRelease(8)"}}, {0x00AE1421, {"StopPlayerWithRelease(9)"}},
  };
  for (const Case& c : cases) {
    StopAllExceptCategoryZero();
    Occupy(0, 4, "bgm");
    for (size_t i = 0; i < kStopCodeCues; ++i) Occupy(i + 1, 2, values_.stop_code_cues[i]);
    Occupy(9, 3, "voice");
    kit_.ClearJournal();
    PlayMenuMusic(c.code);
    std::vector<std::string> stops;
    for (const std::string& line : kit_.Lines()) {
      if (line.starts_with("StopPlayer")) stops.push_back(line);
    }
    EXPECT_EQ(stops, c.stops) << fmt::format("{:#x}", c.code);
    EXPECT_TRUE(Pending().empty()) << fmt::format("{:#x}", c.code);  // no table entry played
  }
}

TEST_F(SoundCommandsTest, FadeCodesFadeTheMusicOverTheirLowByte) {
  struct Case {
    uint32_t code;
    int32_t frames;
  };
  for (const Case c : {Case{0x00A00300, 1}, Case{0x00A00301, 1}, Case{0x00A00310, 16}, Case{0x00A003FF, 255}}) {
    StopMusic();
    Occupy(0, 4, "bgm");
    PlayMusicCue("bgm_next");
    PlayMenuMusic(c.code);
    EXPECT_EQ(Channel(0).cue.fadeFramesLeft, c.frames) << fmt::format("{:#x}", c.code);
    EXPECT_EQ(Channel(0).cue.fadeTarget, 0.0f);
    // Only the code whose low byte is 0 also silences pending music.
    EXPECT_EQ(State().pendingCues[0].gain, c.code == 0x00A00300 ? 0.0f : 1.0f);
  }
  EXPECT_TRUE(std::none_of(State().pendingCues.begin(), State().pendingCues.end(),
                           [](const CueRequest& r) { return r.cueName == "shadowed_fade"; }));
}

TEST_F(SoundCommandsTest, TheTablePathPlaysExactEntriesOnly) {
  struct Case {
    uint32_t code;
    std::vector<std::string> pending;
  };
  const Case cases[] = {
      {0x00AE1402, {"2:se_hit"}},
      {0x00AE2000, {"3:voice"}},
      {0x00AE130B, {"4:bgm_a"}},   // music through PlayMusicCue
      {0x00AE1403, {}},            // an entry without a cue
      {0x00AE1FFF, {}},            // not in the table: the bound lands on another code
      {0xFFFFFFFF, {}},            // past the end
      {0x00A00400, {}},            // just outside the fade class, not in the table
  };
  for (const Case& c : cases) {
    StopAllExceptCategoryZero();
    PlayMenuMusic(c.code);
    EXPECT_EQ(Pending(), c.pending) << fmt::format("{:#x}", c.code);
  }
  // The fixed-cue entry points take the table path for their codes.
  StopAllExceptCategoryZero();
  PlayMusicCueA();
  PlayMusicCueB();
  EXPECT_EQ(Pending(), (std::vector<std::string>{"4:bgm_a", "4:bgm_b"}));
  // Without the title's table nothing plays.
  StopAllExceptCategoryZero();
  ScopedSoundValues defaults(&kNeutralSoundValues);
  PlayMenuMusic(0x00AE1402);
  PlayMusicCueB();
  PlayMusicCueA();
  EXPECT_TRUE(Pending().empty());
}

TEST(LookupMusicTrack, IsTheLowerBoundOfTheCode) {
  std::vector<SoundCommandEntry> table;
  uint32_t code = 3;
  for (int i = 0; i < 123; ++i) {
    table.push_back({code, 2, "cue"});
    code += 1u + static_cast<uint32_t>(i % 7) * 0x1000u;  // uneven gaps
  }
  table.back().code = 0xFFFFFFF0u;  // codes compare unsigned
  std::vector<uint32_t> keys = {0, 1, 2, 0xFFFFFFFFu, 0x7FFFFFFFu, 0x80000000u};
  for (const SoundCommandEntry& e : table) {
    keys.push_back(e.code);
    keys.push_back(e.code - 1);
    keys.push_back(e.code + 1);
  }
  const SoundCommandEntry* first = table.data();
  const SoundCommandEntry* end = first + table.size();
  for (uint32_t key : keys) {
    const SoundCommandEntry* expect = std::lower_bound(
        first, end, key, [](const SoundCommandEntry& e, uint32_t k) { return e.code < k; });
    EXPECT_EQ(LookupMusicTrack(first, end, &key), expect) << key;
  }
  uint32_t key = 5;
  EXPECT_EQ(LookupMusicTrack(first, first, &key), first);  // an empty table
}

TEST_F(SoundCommandsTest, UpdateMenuMusicStepsTheSlotWithWrapAround) {
  struct Case {
    int32_t slot;
    uint32_t side0, side1;  // pressed words
    int32_t expect;
  };
  const Case cases[] = {
      {3, 0x10, 0, 2},     {0, 0x10, 0, 18},  // back, wrapping to 18
      {3, 0, 0x20, 4},     {18, 0x20, 0, 0},  // forward, wrapping to 0
      {7, 0x20, 0x10, 6},  {7, 0x30, 0, 6},   // back wins
      {7, 0, 0, 7},        {7, 0x01, 0, 7},   // nothing pressed
      {25, 0, 0, 18},      {-4, 0x20, 0, 1},  // out of range: clamped first
  };
  values_.menu_track_codes.fill(0x00AE1402);  // every slot plays the effect "se_hit"
  for (const Case& c : cases) {
    MenuTrackSlot() = c.slot;
    Press(0, c.side0);
    Press(1, c.side1);
    StopAllExceptCategoryZero();
    UpdateMenuMusic();
    EXPECT_EQ(MenuTrackSlot(), c.expect) << c.slot << " " << c.side0 << " " << c.side1;
    // A change plays the new slot's command; an unchanged slot plays nothing.
    const bool moved = std::clamp(c.slot, 0, 18) != c.expect;
    EXPECT_EQ(Pending(), moved ? std::vector<std::string>{"2:se_hit"} : std::vector<std::string>{});
  }
  values_.menu_track_codes = TestValues().menu_track_codes;
  // The silent slot stops the music.
  Occupy(0, 4, "bgm");
  MenuTrackSlot() = 4;
  Press(0, 0x20);
  Press(1, 0);
  kit_.ClearJournal();
  UpdateMenuMusic();
  EXPECT_EQ(MenuTrackSlot(), 5);
  EXPECT_EQ(kit_.Lines("StopPlayer"), (std::vector<std::string>{"StopPlayer(1)"}));
  // A slot whose command is in the table plays it.
  values_.menu_track_codes[6] = 0x00AE1402;
  UpdateMenuMusic();
  EXPECT_EQ(Pending(), (std::vector<std::string>{"2:se_hit"}));
  // Nothing at all while the settings screen holds its music flag, buttons or not.
  test::journal::SetResult("IsSettingsMusicFlagSet", 1);
  StopAllExceptCategoryZero();
  MenuTrackSlot() = 0;
  test::journal::ClearJournal();
  UpdateMenuMusic();
  EXPECT_EQ(MenuTrackSlot(), 0);
  EXPECT_TRUE(Pending().empty());
  EXPECT_EQ(test::journal::CallCount("IsSettingsMusicFlagSet 0"), 1u);
}

TEST_F(SoundCommandsTest, ResumeAndResetOfTheMenuMusic) {
  values_.menu_track_codes[18] = 0x00AE130B;
  values_.menu_track_codes[0] = 0x00AE1302;
  MenuTrackSlot() = 25;
  ResumeMenuMusic();
  EXPECT_EQ(MenuTrackSlot(), 18);
  EXPECT_EQ(Pending(), (std::vector<std::string>{"4:bgm_a"}));
  MenuTrackSlot() = -3;  // a negative slot no longer reads before the table
  StopAllExceptCategoryZero();
  ResumeMenuMusic();
  EXPECT_EQ(MenuTrackSlot(), 0);
  EXPECT_EQ(Pending(), (std::vector<std::string>{"4:bgm_b"}));
  // A silent slot stops the music.
  Occupy(0, 4, "bgm");
  MenuTrackSlot() = 5;
  kit_.ClearJournal();
  ResumeMenuMusic();
  EXPECT_EQ(kit_.Lines("StopPlayer"), (std::vector<std::string>{"StopPlayer(1)"}));
  // StopMenuMusic stops; StopMenuMusicAndReset also returns the slot to 0.
  Occupy(0, 4, "bgm");
  StopMenuMusic();
  EXPECT_TRUE(Channel(0).cue.cueName.empty());
  EXPECT_EQ(MenuTrackSlot(), 5);
  Occupy(0, 4, "bgm");
  StopMenuMusicAndReset();
  EXPECT_TRUE(Channel(0).cue.cueName.empty());
  EXPECT_EQ(MenuTrackSlot(), 0);
}

TEST_F(SoundCommandsTest, StartMusicTaskSetsTheWordAndStartsTheTask) {
  EXPECT_EQ(StartMusicTask(7), nullptr);  // no task object yet
  frontend::InstallSoundServices();
  frontend::InitMusicGlobals();
  // No task manager: the start is refused, after the word reached the text roll.
  EXPECT_EQ(StartMusicTask(9), nullptr);
  EXPECT_EQ(frontend::TextRollScreenObject()->sideMode, 9u);
  frontend::DestroyMusicGlobals();
}

}  // namespace
}  // namespace title::sound
