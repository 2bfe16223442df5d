// Fixture of the display-list tests: the render layer's fixture with a recording device and the
// texture manager, the board's geometry RAM cleared, the display-list processing made, and a
// recording board display published as the board display reference.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>

#include "testing/display/display_list_assembler.h"
#include "testing/display/recording_board_display.h"
#include "testing/render/render_fixture.h"
#include "title/board/devices/devices.h"
#include "title/display/display.h"
#include "title/display/display_list/display_list.h"
#include "title/render/render.h"

namespace test::display {

class DisplayListTest : public test::render::RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    CreateDevice();
    title::render::CreateTextureManager();
    const rex::MutableByteView ram = title::board::GetGeometryRam();
    std::fill(ram.data(), ram.data() + ram.size(), uint8_t{0});
    title::display::InitDisplayListSystem();
    display_.Publish();
  }
  void TearDown() override {
    RecordingBoardDisplay::Withdraw();
    title::display::DestroyDisplayListSystemForTest();
    title::render::DestroyTextureManager();
    RenderTest::TearDown();
  }
  static title::display::DisplayListWorkBuffer& Work() { return *title::display::DisplayListWork(); }
  // Places the list at word 0 of the list memory and hands the frame over.
  void Run(const ListAssembler& list, uint32_t start_offset = 0, uint8_t polygon_flag = 1) {
    PlaceFrame(list, start_offset, polygon_flag);
    HandOverFrame();
  }
  uint32_t Uses() { return display_.block().use_count; }

  RecordingBoardDisplay display_;
};

}  // namespace test::display
