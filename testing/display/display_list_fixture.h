// Fixture of the display-list tests: guest memory and the title's heaps, the render layer over a
// recording device with the texture manager, the board's geometry RAM cleared, the display-list
// processing made, and a recording board display published as the board display reference.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "testing/display/display_list_assembler.h"
#include "testing/display/recording_board_display.h"
#include "testing/render/render_fixture.h"
#include "testing/title_values/render_values.h"
#include "testing/memory/memory_fixture.h"
#include "title/board/devices/devices.h"
#include "title/display/display.h"
#include "title/display/display_list/display_list.h"
#include "title/render/render.h"

namespace test::display {

// The heaps of the render layer's fixture with a main heap large enough for the boot job's
// geometry buffers.
inline constexpr title::memory::HeapDescriptor kDisplayListHeaps[4] = {
    {0, 1u << 20, 32, "test.system"},
    {2, 4u << 20, 32, title::memory::kWriteCombinedHeapName},
    {4, 1u << 20, 128, "test.gpu"},
    {6, 48u << 20, 32, "test.main"},
};

class DisplayListTest : public title::memory::MemoryTest {
 protected:
  void SetUp() override {
    MemoryTest::SetUp();
    title::memory::SetHeapDescriptors(kDisplayListHeaps);
    test::journal::ResetJournal();
    title::render::InstallRenderUpperCalls();  // the render heap's allocator, as the title's start
    title::memory::InstallAllocationHooks();
    test::title_values::InstallStandardRenderValues();  // the mode table and the built-in shaders
    title::render::ConstructRenderGlobals();
    title::render::InitSecondModeRecord();
    devices_ = std::make_unique<test::render::RecordingDevices>();
    ASSERT_EQ(title::render::CreateRenderDevice(), 1u);
    title::render::InstallResourceTextureServices();
    title::render::CreateTextureManager();
    const rex::MutableByteView ram = title::board::GetGeometryRam();
    std::fill(ram.data(), ram.data() + ram.size(), uint8_t{0});
    title::display::InitDisplayListSystem();
    display_.Publish();
  }
  void TearDown() override {
    RecordingBoardDisplay::Withdraw();
    title::display::DestroyDisplayListSystem();
    title::render::DestroyTextureManager();
    devices_.reset();
    MemoryTest::TearDown();
  }
  static title::display::DisplayListWorkBuffer& Work() { return *title::display::DisplayListWork(); }
  // Places the list at word 0 of the list memory and hands the frame over.
  void Run(const ListAssembler& list, uint32_t start_offset = 0, uint8_t polygon_flag = 1) {
    PlaceFrame(list, start_offset, polygon_flag);
    HandOverFrame();
  }
  uint32_t Uses() { return display_.block().use_count; }

  rex::ppc::ScopedFunctionRegistry registry_;
  std::unique_ptr<test::render::RecordingDevices> devices_;
  RecordingBoardDisplay display_;
};

}  // namespace test::display
