// What the board's frames put on the screen: the emulation task's draw handing the board over to
// the display, and the board's display passes while the task is suspended.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "testing/board/screen_fixture.h"
#include "testing/display/display_list_assembler.h"
#include "testing/display/recording_board_display.h"
#include "title/board/board.h"
#include "title/board/machine/machine.h"
#include "title/display/board/board_display.h"
#include "title/display/board/tile_layers.h"
#include "title/display/display.h"
#include "title/render/render.h"

namespace title::board {
namespace {

using test::board::BoardScreenTest;

uint8_t Enabled(uint32_t id) {
  uint8_t on = 0;
  render::IsCapabilityEnabled(id, &on);
  return on;
}

// The uploads the tile map texture (tile texture 1) has taken.
uint64_t TileMapUploads() {
  const render::TextureRecord* t = display::TileTexture(1);
  return render::Globals().textures.records[t->textureId - 1].texture->generation();
}

// The draw's steps, as the board display sees them. At each call on it the probe reads the tile
// map texture's uploads of this draw (the flush of the table changes into the tile textures),
// the saved fill-target option and the uses of the display's reference. The viewport comes
// first, while the fill target is still 1 and nothing is flushed; the tile layers (which apply
// the picture level) draw from the flushed textures, holding a reference of their own; the
// display list is handed over after them, while the draw still holds its reference (the
// processing holds three more: the frame's, the list's and the interpreter's).
TEST_F(BoardScreenTest, TheDrawHandsTheBoardOverInItsStepsOrder) {
  ASSERT_NE(display::TileTexture(1), nullptr);
  test::display::RecordingBoardDisplay recording;
  recording.Publish();  // uses: the display's own and the published reference's
  const uint64_t uploads = TileMapUploads();
  recording.probe = [&] {
    return fmt::format(" | maps {} fill {} uses {}", TileMapUploads() - uploads,
                       display::SavedDisplayOptions().FillTarget(), recording.block().use_count);
  };
  // A frame without polygons, its list at the list memory's first word.
  test::display::ListAssembler().End(15).WriteTo(GetListMemory());
  SetGeometryWord(kListSizeOffset, 0);
  display::SavedDisplayOptions().words[display::kFillTargetWord] = 1;
  UpdateBoardDisplay();
  recording.probe = nullptr;
  test::display::RecordingBoardDisplay::Withdraw();
  EXPECT_EQ(recording.calls, (std::vector<std::string>{
                                 "SetBoardViewport 496 384 | maps 0 fill 1 uses 3",
                                 "ApplyPictureLevel | maps 1 fill 0 uses 4",
                                 "FinishFrameBatches 0 | maps 1 fill 0 uses 6",
                             }));
}

// While the emulation task is suspended the screen gets nothing new: its draw renders no tile
// layer, and the board's two passes draw nothing and leave the culling, the display's state
// index and the live display options as they were. Resumed, the frames draw as before.
TEST_F(BoardScreenTest, ASuspendedTaskPutsNothingNewOnTheScreen) {
  display::InstallDisplayUpperCalls();
  display::CreateBoardDisplay();
  display::BoardDisplayObject& board_display = *display::PublishedBoardDisplayObject();
  auto frame = [&] {
    Frame();
    display::DrawBoardFrame();
    display::DrawBoardForeground();
    render::PresentRenderFrame();
  };
  frame();  // the program boots
  ASSERT_EQ(Board().boardReady, 1);
  device().ClearRecords();
  frame();
  const size_t running = device().draws().size();
  EXPECT_GT(running, 2u);  // the tile layers, then the back and the front layer

  ASSERT_EQ(SuspendOrResumeEmulationTask(1), 1u);
  frame();  // the request takes effect in this frame's task pass
  ASSERT_EQ(QueryEmulationTask(), 1u);
  render::EnableCapability(122);
  display::LiveDisplayOptions().words[display::kFillTargetWord] = 1;
  board_display.currentStateIndex = 5;
  device().ClearRecords();
  frame();
  EXPECT_TRUE(device().draws().empty());
  EXPECT_EQ(Enabled(122), 1);
  EXPECT_EQ(display::LiveDisplayOptions().FillTarget(), 1);
  EXPECT_EQ(board_display.currentStateIndex, 5u);

  SuspendOrResumeEmulationTask(0);
  frame();
  device().ClearRecords();
  frame();
  EXPECT_EQ(device().draws().size(), running);
}

}  // namespace
}  // namespace title::board
