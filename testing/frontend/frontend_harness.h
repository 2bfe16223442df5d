// The front end's screen-test harness: everything a menu or flow screen runs on, set up fresh for
// each test and torn down so the next one starts clean.
//
// Under it: the guest arena with the small heaps, the render layer over a recording device, the
// draw queue, the task manager with the scene registry and its task, the real file layer over a
// scripted file API, the real pad reader and side records over a scripted pad backend, the real
// sound manager over the recording audio kit, the board's work RAM, fonts with fixed cells,
// message texts "<id>", the game side's standard title values (testing/title_values) and the
// flow's table of the screens' calls up (core::InstallFrontendServices). The neighbours' objects
// the harness does not build answer through the call journal (testing/journal), which the
// harness scripts.
//
// Windows play the front-end scene set (scene item 0 of bank 0) with phases of 2 frames: a window
// opened in a frame's update opens over that frame and the next two and is open in the fourth;
// a close runs the same way back to hidden. Its kinds carry the anchors of the set (parts 89 to
// 98) and the screens' parts of kHarnessScreenParts; item 6 carries the match name layouts of
// kHarnessNameLayouts.
//
// A frame (Frame): the input stage, the file pump, one update pass of the task manager, the
// sound update, then the draw pass (the queue cleared, the tasks drawn at levels 0 to 4), a view
// of what the frame queued (journal()), and the overlay's flush into the recording device.
//
// The journal view reads the draw queue after the tasks' draws: a text is one shape item (one
// line), decoded back to characters through the fixed cells of the harness fonts; sprites and
// rectangles keep their resource id (rectangles: none) and position. Table() prints one row per
// item, in slot order, so a failing assertion shows the whole frame.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "rex/hid/input_system.h"
#include "testing/frontend/message_table.h"
#include "testing/frontend/scene_fixture.h"
#include "testing/frontend_widgets/frontend_scene_set.h"
#include "testing/hid/scripted_pad_backend.h"
#include "testing/sound/scoped_sound_manager.h"
#include "testing/title_values/game_values.h"
#include "title/core/app/app.h"
#include "title/live/live.h"

namespace title::frontend {
struct OnlineMenuServices;
}  // namespace title::frontend

namespace test::frontend {

// The online menu's Live services as the harness scripts them: the reads, the gamer card and
// the presence are recorded in the call journal and answered from its scripts and the scripted
// board. A test builds the online menu on them: ConstructOnlineMenu(ScriptedOnlineMenuServices()).
const title::frontend::OnlineMenuServices& ScriptedOnlineMenuServices();

// One text line of a frame.
struct JournalText {
  int32_t layer = 0;
  int32_t slot = 0;
  int32_t blendMode = 0;  // 2 when the style asked for blend mode 2
  float x = 0.0f, y = 0.0f;  // where the line was placed (the pen after alignment)
  uint8_t rgba[4] = {0, 0, 0, 0};  // the first glyph's colour
  std::string text;  // UTF-8; a glyph outside the harness fonts reads as '?'
  float height = 0.0f;  // the glyphs' height on screen
  float width = 0.0f;  // the first glyph's width on screen
  uint32_t face = 0;  // the texture resource id of the face
};

// One sprite or rectangle of a frame.
struct JournalQuad {
  enum Kind { kSprite, kRect } kind = kSprite;
  int32_t layer = 0;
  int32_t slot = 0;
  uint32_t id = 0xFFFFFFFFu;  // a sprite's resource id; rectangles have none
  float x = 0.0f, y = 0.0f;  // sprite translation, rectangle corner
  float width = 0.0f, height = 0.0f;  // rectangles only
  uint8_t rgba[4] = {0, 0, 0, 0};
};

struct FrameJournal {
  std::vector<JournalText> texts;
  std::vector<JournalQuad> quads;

  // The texts in queue order (slot by slot).
  std::vector<std::string> Texts() const;
  // The first text line equal to `text`, or null.
  const JournalText* Find(std::string_view text) const;
  // Texts drawn into the slot.
  std::vector<const JournalText*> InSlot(int32_t slot) const;
  // One line per item: kind, layer/slot, position, colour, size, text or id.
  std::string Table() const;
};

// Pad button bits of the controller (XInput order).
namespace pad {
inline constexpr uint16_t kUp = 0x0001, kDown = 0x0002, kLeft = 0x0004, kRight = 0x0008;
inline constexpr uint16_t kStart = 0x0010, kBack = 0x0020;
inline constexpr uint16_t kA = 0x1000, kB = 0x2000, kX = 0x4000, kY = 0x8000;
}  // namespace pad

class FrontEndHarness : public SceneTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // --- the frame ----------------------------------------------------------------------------
  // One frame as above; `ticks` due ticks for the task pass.
  void Frame(int32_t ticks = 1);
  void Frames(int count) {
    for (int i = 0; i < count; ++i) Frame();
  }
  // Frames until the predicate holds (checked before each frame), at most `limit`; false when
  // it never held.
  template <class Predicate>
  bool FramesUntil(Predicate done, int limit = 600) {
    for (int i = 0; i < limit; ++i) {
      if (done()) return true;
      Frame();
    }
    return done();
  }
  // What the last frame queued.
  const FrameJournal& journal() const { return journal_; }
  // The recording device after the last flush.
  platform::d3d::RecordingDevice& recorder() { return device(); }

  // --- pads (the real pad reader over the scripted backend) ----------------------------------
  // Controller `pad` connected, holding the buttons from the next frame on.
  void Hold(int pad, uint16_t buttons);
  // Holds the buttons for the next frame only, then releases them (a press). A pad still read as
  // holding buttons is read released first, so taps in consecutive frames are separate presses.
  void Tap(int pad, uint16_t buttons);
  void Release(int pad) { Hold(pad, 0); }
  void Unplug(int pad);
  // The confirm/cancel swap (0: A confirms, B cancels).
  static void SetButtonSwap(uint8_t swap);
  // The board's play mode (its start prepares the game RAM as the board does).
  static void SetPlayMode(int32_t mode);
  // The controller that drives a side (-1 none).
  static void SetSidePad(uint32_t side, int32_t pad);

  // --- the board's work RAM and events --------------------------------------------------------
  // Emulated addresses 0x500000.. (little-endian, as the board program sees them).
  static void PokeWorkRam8(uint32_t address, uint8_t value);
  static void PokeWorkRam32(uint32_t address, uint32_t value);
  static uint8_t PeekWorkRam8(uint32_t address);
  // The program hooks' match result: the winner byte at 0x500065, then event 15 with the work
  // RAM's emulated address.
  static void RaiseMatchResult(uint8_t winner);
  // Events 6 and 7 of the match session: the payload in a guest block (kept until tear-down),
  // its guest address as the parameter.
  void RaiseSessionEvent(uint32_t channel, const std::vector<uint8_t>& payload);

  // --- files: resource group 6 and bank 5 ----------------------------------------------------
  // Writes group 6 (one image frame) and bank 5 (one scene item) into the title folder; their
  // reads complete after `pending_polls` polls, or fail. Builds the tables they load through.
  void ServeGroupSixAndBankFive(uint32_t pending_polls, bool fail = false);

  // --- Live, save data and the online layers -------------------------------------------------
  // The active user 0-3 signed in and online (or offline), or no active user (-1).
  static void SetActiveUser(int32_t user, bool online);
  static void SetSystemUiVisible(bool visible);
  // The online menu's Live services are scripted (its leaderboard reads, gamer card, system-UI
  // test and presence): they record their calls as the stand-ins do and answer the scripts
  // "StartLeaderboardRead", "IsLeaderboardReady", "LeaderboardSucceeded" and "IsSystemUiTaskIdle"
  // (default 1). A ready, successful read gives these results.
  static void ScriptLeaderboard(const title::live::LeaderboardResults& results);
  // A board of `total` ranked players that answers every read as the Live layer would: by rank
  // (the rows from the start rank), around the user (from `before` rows above the user's rank,
  // or rank 1), or the friends (the given ranks, in order). The row of rank r holds player id
  // 0x1000 + r, gamertag "P<r>" and rating 100000 - r; the user's rank 0 is none.
  static void ScriptBoard(uint32_t total, uint32_t user_rank, std::vector<uint32_t> friend_ranks = {},
                          uint32_t before = 9);
  // A leaderboard row as the scripted board makes it.
  static title::live::LeaderboardEntry BoardEntry(uint32_t rank);
  // A stand-in's scripted answer (key as the stand-in names it).
  static void Script(std::string_view key, uint32_t value);
  static void ScriptSequence(std::string_view key, std::vector<uint32_t> values);
  // Stand-in calls recorded since the start, and those beginning with a prefix.
  static std::vector<std::string> Calls();
  static std::vector<std::string> CallsOf(std::initializer_list<std::string_view> prefixes);

  // --- sound -------------------------------------------------------------------------------
  // The cues queued with the sound manager since the start (or the last clear), "category:cue",
  // in order.
  const std::vector<std::string>& sounds() const { return sounds_; }
  void ClearSounds() { sounds_.clear(); }
  // The cues on channels in use whose players are paused (or sounding), "category:cue".
  std::vector<std::string> CuesOnChannels(bool paused);

  // --- event channels -----------------------------------------------------------------------------
  // Every raise on channels 0 to 15 since the start (or the last clear), "channel:parameter".
  const std::vector<std::string>& events() const { return events_; }
  void ClearEvents() { events_.clear(); }

  // --- message texts --------------------------------------------------------------------------
  // The harness's message table gives every id below 5273 the text "<id>", read as the program
  // reads its table (ids from 5273 up and negative ids: null); ids 31 to 61, the other-button
  // forms of ids 0 to 30, hold their texts, so that those show "<id>" with the swap on or off.
  // A test may give an id another text (the empty text for a missing one); the table lasts for
  // the test.
  void SetMessageText(uint32_t id, std::string text);

  // --- tasks and heaps --------------------------------------------------------------------------
  static uint32_t ListedTaskCount();
  static std::vector<title::base::Task*> ListedTasks();
  // Blocks in use per heap kind 0, 2, 4, 6. Tear-down expects the counts of the set-up's end
  // once every task the test started has ended and the last frame's queue is cleared.
  static std::array<uint32_t, 4> HeapBlocksInUse();

  test::hid::ScriptedPadBackend* pads_ = nullptr;
  // Parts left out of every window's layout; set before SetUp.
  std::set<uint32_t> omitted_parts_;
  // Off for tests that load resource groups: the resource layer keeps its read buffers until the
  // file layer stops, after the check.
  bool check_heaps_ = true;

 private:
  void CaptureJournal();
  void LoadWindowScenes();
  template <uint32_t Channel>
  static void LogEvent(uint32_t context, uint32_t parameter);
  template <size_t... Channels>
  void SubscribeEventLog(std::index_sequence<Channels...>);
  void ApplyHarnessFont();
  void InstallMessageTexts();

  std::unique_ptr<rex::hid::InputSystem> input_;
  std::optional<test::sound::ScopedSoundManager> sound_;
  std::vector<std::string> sounds_;
  std::vector<std::string> events_;
  test::frontend::MessageTable messages_;
  std::array<std::optional<rex::hid::XInputGamepad>, 4> after_tap_{};
  std::vector<uint32_t> guest_blocks_;
  std::array<uint32_t, 4> heaps_at_start_{};
  std::vector<title::base::Task*> base_tasks_;  // listed at the set-up's end (the scene task)
  FrameJournal journal_;
  test::title_values::ScopedStandardGameValues game_values_;
};

// The screens' window parts beside the set's (x, y, opacity in video mode 13).
inline constexpr std::array<test::frontend_widgets::FrontEndPart, 35> kHarnessScreenParts = {{
    {32, 640.0f, 120.0f, 1.0f},    // header
    {383, 1100.0f, 600.0f, 1.0f},  // list arrow down
    {384, 1100.0f, 200.0f, 1.0f},  // list arrow up
    {536, 300.0f, 520.0f, 1.0f},   // tally entry 0: label, caption, number
    {537, 300.0f, 560.0f, 1.0f},
    {538, 500.0f, 560.0f, 1.0f},
    {539, 800.0f, 520.0f, 1.0f},   // tally entry 1
    {540, 800.0f, 560.0f, 1.0f},
    {541, 1000.0f, 560.0f, 1.0f},
    {543, 640.0f, 170.0f, 1.0f},   // page title
    {284, 400.0f, 180.0f, 1.0f},   // settings captions
    {285, 880.0f, 180.0f, 1.0f},
    {534, 300.0f, 215.0f, 1.0f},   // settings preset marker x, preset name
    {535, 640.0f, 210.0f, 1.0f},
    {301, 200.0f, 190.0f, 1.0f},   // info pages: heading lines
    {302, 200.0f, 330.0f, 1.0f},
    {303, 200.0f, 470.0f, 1.0f},
    {306, 300.0f, 220.0f, 1.0f},   // info pages: boxes (first and second corner)
    {307, 1000.0f, 300.0f, 1.0f},
    {308, 300.0f, 360.0f, 1.0f},
    {309, 1000.0f, 440.0f, 1.0f},
    {310, 300.0f, 500.0f, 1.0f},
    {311, 1000.0f, 580.0f, 1.0f},
    {312, 300.0f, 600.0f, 1.0f},
    {313, 1000.0f, 680.0f, 1.0f},
    {372, 960.0f, 140.0f, 1.0f},   // online screens: countdown box, search line
    {607, 640.0f, 190.0f, 1.0f},
    {611, 300.0f, 300.0f, 1.0f},   // online screens: first and second list row
    {612, 300.0f, 340.0f, 1.0f},
    {615, 640.0f, 600.0f, 1.0f},   // online match screen: footer, the two panels
    {617, 200.0f, 300.0f, 1.0f},
    {618, 700.0f, 300.0f, 1.0f},
    {608, 300.0f, 600.0f, 1.0f},   // online play menu: name, legend, record
    {609, 300.0f, 640.0f, 1.0f},
    {610, 1000.0f, 680.0f, 1.0f},
}};
// The rankings screen's parts. The list header's opacity is above 1 (its alpha saturates).
inline constexpr std::array<test::frontend_widgets::FrontEndPart, 9> kHarnessRankingParts = {{
    {276, 640.0f, 180.0f, 1.0f},   // column title
    {542, 640.0f, 150.0f, 1.0f},   // board title
    {278, 300.0f, 240.0f, 1.0f},   // list origin (gamertag column, line 0)
    {776, 800.0f, 240.0f, 1.0f},   // rank column
    {533, 1000.0f, 240.0f, 1.0f},  // rating column
    {374, 300.0f, 210.0f, 1.5f},   // list header
    {373, 1000.0f, 210.0f, 1.0f},  // total entries
    {282, 400.0f, 300.0f, 1.0f},   // text box: top left
    {283, 880.0f, 420.0f, 1.0f},   // text box: bottom right
}};
// The match name layouts: tracks 708 and 709 of item 6 with the name parts (704 the first
// name, 705 the second); track 708 lacks part 705.
struct HarnessNameLayout {
  uint32_t track;
  size_t partCount;
  std::array<test::frontend_widgets::FrontEndPart, 2> parts;
};
inline constexpr std::array<HarnessNameLayout, 2> kHarnessNameLayouts = {{
    {708, 1, {{{704, 320.0f, 600.0f, 1.0f}, {}}}},
    {709, 2, {{{704, 400.0f, 100.0f, 1.0f}, {705, 880.0f, 140.0f, 1.0f}}}},
}};
inline constexpr float kHarnessWindowPhaseFrames = 2.0f;

// The harness font: faces 1 and 2 with fixed cells, code c at column c % 16, row c / 16 (codes
// 0x20 to 0x7E); face 0 is the built-in grid of the same order.
inline constexpr uint32_t kHarnessFontColumns = 16;

}  // namespace test::frontend
