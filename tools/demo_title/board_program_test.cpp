// The demo folder's board program on the real board: booted by the core's boot sequence from
// the folder's own region files, it raises the board-ready byte through its hook and ends every
// board frame at the frame-end hook, counting the frames in its state block; the ports move its
// shapes, and in local versus a round runs to the result point the game flow reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "rex/app/app.h"
#include "rex/base/log.h"
#include "testing/archive/boot_title_folder.h"
#include "testing/board/machine_fixture.h"
#include "testing/board/upper_services.h"
#include "title/board/board.h"
#include "title/board/board_constants.h"
#include "title/board/cpu/cpu_constants.h"
#include "title/board/devices/devices.h"
#include "title/board/display/display_ram.h"
#include "title/board/hooks/hooks.h"
#include "title/board/machine/machine.h"
#include "testing/display/display_list_assembler.h"
#include "testing/display/recording_board_display.h"
#include "title/board/link/link.h"
#include "title/display/display_list/display_list.h"
#include "title/core/app/app.h"
#include "title/memory/memory.h"
#include "testing/journal/call_journal.h"
#include "tools/demo_title/demo_title.h"
#include "tools/demo_title/demo_title_constants.h"
#include "tools/demo_title/pixel_font.h"

namespace tools::demo_title {
namespace {

// Arcade inputs of the directions.
constexpr uint32_t kUp = 3, kDown = 4, kLeft = 5, kRight = 6;

class DemoBoardProgram : public test::board::BoardMachineTest {
 protected:
  void SetUp() override {
    BoardMachineTest::SetUp();
    for (const auto& row : title::core::TitleInitializers())
      if (std::string_view(row.name) == "BootSequenceTask") row.init();
    ASSERT_NE(title::core::BootTask(), nullptr);
    title::core::BootTask()->set_state(16);  // the board's steps of the boot
    // The fixture's data regions are 4 KB: what lies beyond (the display list's preload table)
    // is left out, as this fixture's boot runs no preload.
    for (size_t i = 0; i < std::size(title::board::kRegionDescriptors); ++i) {
      const auto& region = title::board::kRegionDescriptors[i];
      const std::string path = test::archive::BootBoardFile(region.name);
      for (const auto& [file, bytes] : BuildDemoTitleFolder()) {
        if (file != path) continue;
        const size_t n = std::min<size_t>(bytes.size(), test::board::kTestRegions[i].size);
        AddFile(region.name, std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n)));
      }
    }
  }
  void TearDown() override {
    title::board::ResetPlayMode();
    rex::app::RunExitFunctions();
    BoardMachineTest::TearDown();
  }
  // Boots the board to the end of the boot sequence.
  void Boot() {
    for (int frames = 0; title::core::BootTask()->state() < 19u && frames < 600; ++frames) {
      title::core::BootTask()->Update();
      Frame();
    }
    ASSERT_EQ(title::core::BootTask()->state(), 19u);
  }
  // Board frames after the boot (the fixture starts no emulation task of its own).
  void Frames(int n) {
    for (int i = 0; i < n; ++i) {
      title::board::RunBoardFrame();
      Frame();
    }
  }
  static uint32_t State(uint32_t offset) { return WorkWord(kStateBlockAddress + offset); }
  // The target where neither shape goes in these tests.
  static void PutTargetAside() {
    title::board::WriteEmulatedWord(kStateBlockAddress + kStateTarget, 480);
    title::board::WriteEmulatedWord(kStateBlockAddress + kStateTarget + 4, 10);
  }
  // The character a square of 2 x 2 tiles of tile map 0 shows in the frame's snapshot, read back
  // as the tile layers draw it (each tile's pattern, the pixels' palette colours) and matched
  // against the pixel font at the score line's scale: ' ' for a square without a pixel, '?' for
  // one that no glyph matches, that lies behind the shapes or whose pixels are not the line's
  // colour.
  static char SquareText(uint32_t row, uint32_t column) {
    const title::board::DisplaySnapshot& snap = title::board::GetDisplaySnapshot();
    std::array<bool, 16 * 16> pixels{};
    bool any = false;
    for (uint32_t q = 0; q < 4; ++q) {
      const uint32_t entry = snap.DisplayRamCopy().Le16(kTileMapRowBytes * (row + q / 2) + 2 * (column + q % 2));
      const uint32_t pattern = entry & 0x3FFF;
      for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 8; ++x) {
          const uint8_t b = snap.PatternRam().U8(size_t{pattern} * kPatternBytes + 4 * y + x / 2);
          const uint32_t value = x % 2 ? b >> 4 : b & 0x0F;
          if (value == 0) continue;
          const uint32_t colour = (pattern / kPatternsPerPalette) * kPaletteColours + value;
          if (snap.TileTableCopy().Le16(2 * colour) != kScoreColour || (entry & kTilePriority) == 0) return '?';
          pixels[16 * (8 * (q / 2) + y) + 8 * (q % 2) + x] = true;
          any = true;
        }
    }
    if (!any) return ' ';
    for (const PixelGlyph& g : kPixelFont) {
      bool same = true;
      for (uint32_t y = 0; y < 16 && same; ++y)
        for (uint32_t x = 0; x < 16 && same; ++x) {
          const bool want = x >= kScoreGlyphLeft && y >= kScoreGlyphTop &&
                            PixelSet(g, (x - kScoreGlyphLeft) / kScoreGlyphScale, (y - kScoreGlyphTop) / kScoreGlyphScale);
          same = pixels[16 * y + x] == want;
        }
      if (same) return g.code;
    }
    return '?';
  }
  // A side's part of the score line: five squares from its first.
  static std::string LineText(uint32_t side) {
    std::string text;
    for (uint32_t k = 0; k < 5; ++k) text += SquareText(kScoreLineRow, kScoreLineColumn[side] + 2 * k);
    return text;
  }
  static void Hold(int side, std::initializer_list<uint32_t> inputs) {
    title::board::PlayerInputUnit& unit = *title::board::GetPlayerUnit(side);
    unit.held = {};
    for (uint32_t i : inputs) unit.held.Set(i);
  }
};

TEST_F(DemoBoardProgram, BootsThroughItsHookAndEndsEveryFrameAtTheFrameEndHook) {
  rex::log::ScopedCapture capture(rex::log::Level::kWarning);
  Boot();
  EXPECT_EQ(Board().boardReady, 1);
  EXPECT_EQ(Board().machineRunning, 1);
  EXPECT_GE(Board().frameCounter, 1);
  // One count per board frame: no frame ran out of its budget before the frame end.
  EXPECT_EQ(State(kStateFrames), static_cast<uint32_t>(Board().frameCounter));
  EXPECT_EQ(State(kStateStep), static_cast<uint32_t>(Board().frameCounter) % 32);
  // Without a game no round runs: the program's first frame shows its start-up state, the
  // next ones attract, past the states of a board that is not yet ready.
  EXPECT_EQ(State(kStateMode), 0u);
  EXPECT_EQ(State(kStateRound), kRoundNone);
  EXPECT_EQ(title::board::ReadEmulatedByte(0x50002B), Board().frameCounter == 1 ? kGameStateStartUp : kGameStateAttract);
  Frames(1);
  EXPECT_EQ(title::board::ReadEmulatedByte(0x50002B), kGameStateAttract);
  // Both shapes stand at their start places from the first frame, with their corners turned.
  for (uint32_t side = 0; side < 2; ++side) {
    const uint32_t shape = side ? kStateShape1 : kStateShape0, corner = side ? kStateCorner1 : kStateCorner0;
    EXPECT_EQ(State(shape), kShapeStartX[side]);
    EXPECT_EQ(State(shape + 4), kShapeStartY);
    EXPECT_NE(State(corner), 0u) << "side " << side << " has no corner";
  }
  // No warning but the render layer's and the tile renderer's: this fixture has no texture
  // manager, so the display lists' shading ramp is refused and the tile renderer's targets stay
  // empty.
  for (const rex::log::Record& r : capture.sink().Records()) {
    const bool tile_target = r.category == "display" && r.message.find("tile renderer") != std::string::npos;
    EXPECT_TRUE(r.category == "render" || tile_target) << r.category << ": " << r.message;
  }
  EXPECT_EQ(title::base::IsExitRequested(), 0);
  // The game's record area lies in the work RAM's copy of the backup RAM, where the hooks find it.
  EXPECT_EQ(title::board::ResolveGamePointer(), title::board::kBackupRamMirrorAddress + 0x3300);
  EXPECT_TRUE(title::board::IsGameRecordAreaInWorkRam(title::board::ResolveGamePointer()));
}

// Local versus: the round starts at the versus set-up, the ports move the shapes within the
// picture, a shape on the target scores and draws a new one, and after the round's frames the
// work RAM holds the result point; leaving versus clears it.
TEST_F(DemoBoardProgram, ARoundOfLocalVersusMovesTheShapesScoresAndEndsAtTheResultPoint) {
  Boot();
  title::board::BeginPlayMode(title::board::kPlayModeJoin, title::board::PlayModeRecord{});
  Frames(1);
  ASSERT_EQ(State(kStateMode), 1u);
  ASSERT_EQ(State(kStateRound), kRoundRunning);
  EXPECT_EQ(title::board::ReadEmulatedByte(0x50002B), kGameStateRoundPlaying) << "local versus is never held";
  EXPECT_EQ(State(kStateFrames), 1u) << "the set-up starts the count again";
  EXPECT_EQ(WorkWord(0x500704), 48u) << "the versus set-up hook";
  EXPECT_NE(title::board::ReadEmulatedByte(0x500068) & 0x02, 0u);
  EXPECT_EQ(State(kStateDraws), 2u);
  EXPECT_LT(State(kStateTarget), static_cast<uint32_t>(title::board::kBoardPictureWidth));
  EXPECT_LT(State(kStateTarget + 4), static_cast<uint32_t>(title::board::kBoardPictureHeight));

  // Side 0 goes right and down, side 1 left; 20 frames.
  Hold(0, {kRight, kDown});
  Hold(1, {kLeft});
  const uint32_t x0 = State(kStateShape0), y0 = State(kStateShape0 + 4), x1 = State(kStateShape1);
  PutTargetAside();
  Frames(20);
  EXPECT_EQ(State(kStateShape0), x0 + 20 * kShapeSpeed);
  EXPECT_EQ(State(kStateShape0 + 4), y0 + 20 * kShapeSpeed);
  EXPECT_EQ(State(kStateShape1), x1 - 20 * kShapeSpeed);
  EXPECT_EQ(State(kStateShape1 + 4), kShapeStartY);
  // The coprocessor turned each shape's corner about its centre by the shape's x + y (its z
  // turn takes y towards -x).
  for (uint32_t side = 0; side < 2; ++side) {
    SCOPED_TRACE(side);
    const float cx = float(State(side ? kStateShape1 : kStateShape0)), cy = float(State((side ? kStateShape1 : kStateShape0) + 4));
    const auto corner_x = static_cast<int32_t>(State(side ? kStateCorner1 : kStateCorner0));
    const auto corner_y = static_cast<int32_t>(State((side ? kStateCorner1 : kStateCorner0) + 4));
    const uint32_t turns = State(side ? kStateShape1 : kStateShape0) + State((side ? kStateShape1 : kStateShape0) + 4);
    const double angle = double(turns * kShapeTurn % 65536) * 2.0 * 3.14159265358979 / 65536.0;
    EXPECT_NEAR(corner_x, cx + kShapeCorner * std::cos(angle), 1.0);
    EXPECT_NEAR(corner_y, cy - kShapeCorner * std::sin(angle), 1.0);
  }
  // The display list: the frame's parameters over the whole 496 x 384 picture (rows counted
  // up from 511) and a projection scale of half its size; each shape a strip group of one quad,
  // the square that has its corner, in view units about the picture's centre (y up) at the
  // shapes' depth; then the hand-over. It starts at word 0 and its polygons draw.
  test::display::ListAssembler expected;
  expected.FrameParameters({{0, 127}, {496, 511}, {248, 319}, {248, 319}, {248, 319}, {248, 319}});
  expected.ProjectionScale(248.0f, 192.0f);
  const float z = kShapeDepth;
  for (uint32_t shape : {kStateShape0, kStateShape1}) {
    // The view's y runs up, the program's down the picture.
    const auto view = [](uint32_t k, uint32_t v) { return k == 0 ? static_cast<int32_t>(v) - 248 : 192 - static_cast<int32_t>(v); };
    const auto c = [&](uint32_t k) { return view(k, State(shape + 4 * k)); };
    const auto corner = [&](uint32_t k) { return view(k, State(shape + kStateCorner0 - kStateShape0 + 4 * k)); };
    const int32_t vx = corner(0) - c(0), vy = corner(1) - c(1);
    using test::display::F32;
    auto f = [](int32_t v) { return static_cast<float>(v); };
    expected.DrawStripGroup(kStripTexcoords, 0, {f(c(0) + vx), f(c(1) + vy), z, f(c(0) - vy), f(c(1) + vx), z},
                            {{kStripHeader, 0, 0, F32(f(c(0) + vy)), F32(f(c(1) - vx)), F32(z), F32(f(c(0) - vx)),
                              F32(f(c(1) - vy)), F32(z)}},
                            kStripEnd);
  }
  expected.End(kDisplayListHandOverCommand);
  const rex::MutableByteView list = title::board::GetListMemory();
  for (uint32_t i = 0; i < expected.Here(); ++i) EXPECT_EQ(list.Be32(4 * i), expected.words()[i]) << "list word " << i;
  EXPECT_EQ(title::board::GeometryWord(title::board::kListSizeOffset), 0u);
  EXPECT_EQ(*title::board::GetDescriptorFlagByte(), 1u);
  // The board's hand-over turns it into two polygons of four vertices each (this fixture's boot
  // makes no geometry buffers for the display-list processing: they are made here).
  {
    test::display::RecordingBoardDisplay display;
    display.Publish();
    ASSERT_NE(title::display::DisplayListWork(), nullptr);
    title::display::AllocateDisplayListAuxBuffers(*title::display::DisplayListWork(), false);
    title::board::HandDisplayListToWorker();
    EXPECT_EQ(display.polygons.size(), 2u);
    ASSERT_EQ(display.handOvers.size(), 1u);
    EXPECT_EQ(display.handOvers[0].count, 8u);
    test::display::RecordingBoardDisplay::Withdraw();
  }

  // Up and left into the corner, and up and right: each shape stops with its square whole in
  // view, never wraps, and held against the top edge its turned square stays below the score
  // line ("P1 nn" at the left, "P2 nn" at the right), every corner of it.
  Hold(0, {kUp, kLeft});
  Hold(1, {kUp, kRight});
  Frames(150);
  EXPECT_EQ(State(kStateShape0), kShapeMargin);
  EXPECT_EQ(State(kStateShape1), static_cast<uint32_t>(title::board::kBoardPictureWidth) - kShapeMargin - 1);
  const uint32_t line_bottom = (kScoreLineRow + 2) * kTilePixels;
  for (uint32_t shape : {kStateShape0, kStateShape1}) {
    SCOPED_TRACE(shape);
    const auto cy = static_cast<int32_t>(State(shape + 4));
    EXPECT_EQ(static_cast<uint32_t>(cy), kPlayAreaTop + kShapeMargin);
    // The square's corners: c + v, c - v, c + w and c - w, with v the corner's offset and w it
    // turned a quarter.
    const auto cx = static_cast<int32_t>(State(shape));
    const int32_t vx = static_cast<int32_t>(State(shape + kStateCorner0 - kStateShape0)) - cx;
    const int32_t vy = static_cast<int32_t>(State(shape + kStateCorner0 - kStateShape0 + 4)) - cy;
    for (int32_t top : {cy + vy, cy - vy, cy + vx, cy - vx}) EXPECT_GE(top, static_cast<int32_t>(line_bottom));
  }
  Hold(0, {});
  Hold(1, {});

  // The target moved onto shape 1: side 1 scores once and a new target is drawn.
  const uint32_t draws = State(kStateDraws);
  title::board::WriteEmulatedWord(kStateBlockAddress + kStateTarget, State(kStateShape1) + 3);
  title::board::WriteEmulatedWord(kStateBlockAddress + kStateTarget + 4, State(kStateShape1 + 4) - 3);
  Frames(1);
  EXPECT_EQ(State(kStateScore1), 1u);
  EXPECT_EQ(State(kStateScore0), 0u);
  EXPECT_EQ(State(kStateDraws), draws + 2);
  PutTargetAside();

  // The round runs out: the result point with side 1 the winner.
  const uint32_t left = State(kStateFramesLeft);
  ASSERT_GT(left, 1u);
  EXPECT_EQ(WorkWord(0x500024), left);
  EXPECT_NE(title::board::ReadEmulatedByte(0x50002B), 9u);
  Frames(static_cast<int>(left));
  EXPECT_EQ(State(kStateRound), kRoundEnded);
  EXPECT_EQ(title::board::ReadEmulatedByte(0x50002B), 9u);
  EXPECT_EQ(title::board::ReadEmulatedByte(0x500031), 15u);
  EXPECT_NE(title::board::ReadEmulatedByte(0x500068) & 0x02, 0u);
  EXPECT_EQ(WorkWord(0x500024), 0u);
  EXPECT_EQ(title::board::ReadEmulatedByte(0x500065), 1u);
  // An ended round holds: the shapes no longer move.
  Hold(1, {kRight});
  const uint32_t held_x = State(kStateShape1);
  Frames(5);
  EXPECT_EQ(State(kStateShape1), held_x);
  EXPECT_EQ(State(kStateRound), kRoundEnded);

  // The result point's menu chose a row that goes on (its code 6 or 7): the next round is set
  // up, with the scores and the frame count from 0; the online match's rounds do not take it.
  for (const auto& [six, seven] : {std::pair{1, 0}, std::pair{0, 1}}) {
    SCOPED_TRACE(six);
    Frames(2);
    ASSERT_EQ(State(kStateRound), kRoundEnded);
    test::board::ForceTopMenuAnswers(static_cast<uint8_t>(six), static_cast<uint8_t>(seven));
    Frames(1);
    test::board::ClearTopMenuAnswers();
    EXPECT_EQ(State(kStateRound), kRoundRunning);
    EXPECT_EQ(State(kStateScore0) + State(kStateScore1), 0u);
    EXPECT_EQ(State(kStateFrames), 1u);
    EXPECT_EQ(title::board::ReadEmulatedByte(0x50002B), kGameStateRoundPlaying);
    PutTargetAside();
    Frames(static_cast<int>(State(kStateFramesLeft)));
    EXPECT_EQ(State(kStateRound), kRoundEnded);
  }

  // Out of versus: the result point is cleared and attract comes back.
  title::board::ResetPlayMode();
  Frames(1);
  EXPECT_EQ(State(kStateMode), 0u);
  EXPECT_EQ(State(kStateRound), kRoundNone);
  EXPECT_EQ(title::board::ReadEmulatedByte(0x50002B), kGameStateAttract);
  EXPECT_EQ(title::board::ReadEmulatedByte(0x500031), 0u);
  EXPECT_EQ(title::board::ReadEmulatedByte(0x500068) & 0x02, 0u);
}

// The score line: tile layer 0, the others off, shows both sides' scores from the first frame
// after the boot; a score that changes is written again (and only then), a score above the
// line's two digits shows as 99, and after a restart of the board the line is set up afresh.
TEST_F(DemoBoardProgram, TheScoreLineShowsBothScoresInTileLayerZero) {
  Boot();
  Frames(2);  // the register ring hands the frame's registers on one frame later
  EXPECT_EQ(LineText(0), "P1 00");
  EXPECT_EQ(LineText(1), "P2 00");
  EXPECT_EQ(title::board::ReadSnapshotLayerValue(0), 0u) << "layer 0 shown, unscrolled";
  EXPECT_EQ(title::board::ReadSnapshotLayerValueB(0), 0);
  EXPECT_EQ(title::board::ReadSnapshotLayerValueC(0), 0);
  for (uint32_t layer = 1; layer < 4; ++layer) EXPECT_EQ(title::board::ReadSnapshotLayerValue(layer), 3u) << layer;
  // Nothing else of the picture: the rest of the line's rows stay empty.
  for (uint32_t column = 0; column < 62; column += 2) {
    const bool used = (column >= kScoreLineColumn[0] && column < kScoreLineColumn[0] + 10) ||
                      (column >= kScoreLineColumn[1] && column < kScoreLineColumn[1] + 10);
    if (!used) {
      EXPECT_EQ(SquareText(kScoreLineRow, column), ' ') << column;
    }
  }

  // A round: side 1 scores.
  title::board::BeginPlayMode(title::board::kPlayModeJoin, title::board::PlayModeRecord{});
  PutTargetAside();
  Frames(1);
  PutTargetAside();
  title::board::WriteEmulatedWord(kStateBlockAddress + kStateTarget, State(kStateShape1));
  title::board::WriteEmulatedWord(kStateBlockAddress + kStateTarget + 4, State(kStateShape1 + 4));
  Frames(1);
  ASSERT_EQ(State(kStateScore1), 1u);
  EXPECT_EQ(LineText(0), "P1 00");
  EXPECT_EQ(LineText(1), "P2 01");
  EXPECT_EQ(State(kStateShown1), 1u);

  // A frame without a change leaves the map as it is; the next change writes both sides again.
  PutTargetAside();
  const uint32_t digit = kTileMapRowBytes * kScoreLineRow + 2 * (kScoreLineColumn[0] + kScoreDigitsColumn);
  title::board::BoardDisplayState().Bytes().SetLe16(title::board::DisplayDeviceState::kDisplayRamOffset + digit, 0);
  Frames(1);
  EXPECT_EQ(LineText(0), "P1 ?0");
  title::board::WriteEmulatedWord(kStateBlockAddress + kStateScore0, 123);
  title::board::WriteEmulatedWord(kStateBlockAddress + kStateScore1, 10);
  Frames(1);
  EXPECT_EQ(LineText(0), "P1 99");
  EXPECT_EQ(LineText(1), "P2 10");

  // The board restarts: the work RAM and the tile map are cleared, and the line comes back.
  title::board::ResetPlayMode();
  title::board::RestartMachine();
  Frames(3);
  EXPECT_EQ(Board().boardReady, 1);
  EXPECT_EQ(LineText(0), "P1 00");
  EXPECT_EQ(LineText(1), "P2 00");
}

// The online match: after its set-up the round holds at the online-wait site, frame after
// frame, while the online start holds the game (a match session runs and its inputs are not yet
// live), and a held frame changes nothing of the state block, so that two consoles that hold
// for different lengths keep equal blocks. Once the inputs are live the round plays, passing
// the sync point in the round; its end passes the sync site once and leaves the result point.
// The match's result, as the game flow hears it: the work RAM at each raise of channel 15.
std::vector<uint32_t> g_results;
void OnResult(uint32_t, uint32_t work_ram) { g_results.push_back(work_ram); }

TEST_F(DemoBoardProgram, TheOnlineMatchHoldsItsRoundUntilTheInputsAreLiveAndSyncsAtTheEnd) {
  g_results.clear();
  Boot();
  title::memory::InitEventChannels();  // this fixture's boot leaves the event channels to the test
  ASSERT_NE(title::memory::SubscribeEvent(15, OnResult, 0, 0), 0u);
  test::journal::SetResult("IsNetGameRunning", 1);
  title::board::BeginPlayMode(title::board::kPlayModeOnline, title::board::PlayModeRecord{});
  Frames(1);
  ASSERT_EQ(State(kStateMode), 2u);
  ASSERT_EQ(State(kStateRound), kRoundRunning);
  EXPECT_EQ(test::journal::CallCount("ResumeBoardSession"), 1u) << "the versus set-up";
  EXPECT_EQ(title::board::ReadEmulatedByte(0x50002B), kGameStateRoundHeld);
  EXPECT_EQ(State(kStateFrames), 0u);
  EXPECT_EQ(State(kStateFramesLeft), kRoundFrames);
  EXPECT_NE(title::board::ReadEmulatedByte(0x500068) & 0x02, 0u);
  auto block = [] {
    std::vector<uint32_t> words;
    for (uint32_t offset = 0; offset < kStateCorner1 + 8; offset += 4) words.push_back(State(offset));
    return words;
  };
  const std::vector<uint32_t> set_up = block();
  Hold(0, {kRight});
  Hold(1, {kLeft});
  Frames(30);
  EXPECT_EQ(block(), set_up) << "held frames";
  EXPECT_EQ(title::board::ReadEmulatedByte(0x50002B), kGameStateRoundHeld);
  EXPECT_EQ(test::journal::CallCount("SyncBoardSession"), 0u);

  test::journal::SetResult("IsMatchActiveAndReady", 1);
  Frames(10);
  EXPECT_EQ(title::board::ReadEmulatedByte(0x50002B), kGameStateRoundPlaying);
  EXPECT_EQ(State(kStateFrames), 10u);
  EXPECT_EQ(State(kStateFramesLeft), kRoundFrames - 10);
  EXPECT_EQ(WorkWord(0x500024), kRoundFrames - 10);
  EXPECT_EQ(test::journal::CallCount("SyncBoardSession"), 0u) << "no sync while the round plays";

  Frames(static_cast<int>(kRoundFrames - 10));
  EXPECT_EQ(State(kStateRound), kRoundEnded);
  EXPECT_EQ(title::board::ReadEmulatedByte(0x50002B), 9u);
  EXPECT_EQ(title::board::ReadEmulatedByte(0x500031), 15u);
  EXPECT_NE(title::board::ReadEmulatedByte(0x500068) & 0x02, 0u);
  EXPECT_EQ(WorkWord(0x500024), 0u);
  EXPECT_LE(title::board::ReadEmulatedByte(0x500065), 2u);
  EXPECT_EQ(test::journal::CallCount("SyncBoardSession"), 1u) << "the round's end";
  EXPECT_EQ(g_results, std::vector<uint32_t>{0x500000u}) << "the result, once, with the winner in the work RAM";
  Frames(5);
  EXPECT_EQ(test::journal::CallCount("SyncBoardSession"), 1u) << "an ended round holds";
  EXPECT_EQ(g_results.size(), 1u);
  title::memory::UnsubscribeEvent(15, OnResult, 0);
  title::memory::ShutdownEventChannels();
}

}  // namespace
}  // namespace tools::demo_title
