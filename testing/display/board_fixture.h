// Fixture of the board display's tests: the render layer's fixture with a recording device,
// the display options at their start-up contents, and no board display left published after a
// case.
#pragma once

#include <gtest/gtest.h>

#include "rex/base/log.h"
#include "testing/render/render_fixture.h"
#include "testing/title_values/render_values.h"
#include "title/display/board/board_display.h"
#include "title/render/device/render_device.h"

namespace title::display {

inline constexpr memory::HeapDescriptor kBoardHeaps[4] = {
    {0, 1u << 20, 32, "test.system"},
    {2, 4u << 20, 32, memory::kWriteCombinedHeapName},
    {4, 1u << 20, 128, "test.gpu"},
    {6, 16u << 20, 32, "test.main"},
};

class BoardDisplayTest : public test::render::RenderTest {
 protected:
  void SetUp() override {
    // The render fixture's set-up over heaps with room for a frame of 65,535 polygons.
    MemoryTest::SetUp();
    memory::SetHeapDescriptors(kBoardHeaps);
    test::journal::ResetJournal();
    title::render::InstallRenderUpperCalls();  // the render heap's allocator, as the title's start
    memory::InstallAllocationHooks();
    test::title_values::InstallStandardRenderValues();  // the mode table and the built-in shaders
    render::ConstructRenderGlobals();
    render::InitSecondModeRecord();
    CreateDevice();
    ResetDisplayOptions();
  }
  void TearDown() override {
    ReleaseBoardDisplay();
    RenderTest::TearDown();
  }

  // Creates and publishes the board display; the object.
  BoardDisplayObject& Create() {
    InstallDisplayUpperCalls();
    CreateBoardDisplay();
    BoardDisplayObject* display = PublishedBoardDisplayObject();
    EXPECT_NE(display, nullptr);
    return *display;
  }
  static std::array<int32_t, 4> RenderViewport() {
    const int32_t* v = render::Globals().stateBlock.current.viewport.viewport;
    return {v[0], v[1], v[2], v[3]};
  }
};

}  // namespace title::display
