// Fixture of the tests that follow the board's frames onto the screen: the machine fixture with
// the render layer over a recording device and a texture manager, the board's memory set up as
// the boot sets it up (the tile renderer with its textures and layer targets, the display
// lists), the board's files loaded, the machine reset and the emulation task started. No board
// display is published; a test publishes the one it draws with.
#pragma once

#include <gtest/gtest.h>

#include <optional>

#include "testing/board/machine_fixture.h"
#include "testing/render/render_fixture.h"
#include "testing/title_values/render_values.h"
#include "title/display/board/board_display.h"
#include "title/display/display.h"
#include "title/display/display_list/display_list.h"
#include "title/render/render.h"

namespace test::board {

class BoardScreenTest : public BoardMachineTest {
 protected:
  void SetUp() override {
    // The render area's calls up first, as the title's start has them: the machine's set-up makes
    // the first allocation, which installs the allocation hooks and hands the render heap's
    // allocator to the render layer.
    title::render::InstallRenderUpperCalls();
    BoardMachineTest::SetUp();
    test::title_values::InstallStandardRenderValues();  // the mode table and the built-in shaders
    title::render::ConstructRenderGlobals();
    title::render::InitSecondModeRecord();
    devices_.emplace();
    ASSERT_EQ(title::render::CreateRenderDevice(), 1u);
    title::render::InstallResourceTextureServices();
    title::render::CreateTextureManager();
    title::display::ResetDisplayOptions();
    title::display::DestroyDisplayListSystem();  // made again with this texture manager
    title::board::InitBoardMemory();
    AddBoardFiles();
    ASSERT_LT(PrepareUntilDone(), 200);
    title::board::StartEmulationTask();
    device().ClearJournal();
    device().ClearRecords();
  }
  void TearDown() override {
    title::display::ReleaseBoardDisplay();
    title::display::DestroyDisplayListSystem();
    for (title::display::LayerTargetRecord* t : {&title::display::PageTarget(), &title::display::BackLayerTarget(),
                                                 &title::display::FrontLayerTarget()}) {
      title::render::ReleaseRenderTargets(&t->target);
      t->texture = nullptr;
    }
    title::render::DestroyTextureManager();
    devices_.reset();
    BoardMachineTest::TearDown();
  }

  platform::d3d::RecordingDevice& device() { return *devices_->draw(); }

  std::optional<test::render::RecordingDevices> devices_;
};

}  // namespace test::board
