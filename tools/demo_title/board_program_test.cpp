// The demo folder's board program on the real board: booted by the core's boot sequence from
// the folder's own region files, it raises the board-ready byte through its hook and ends every
// board frame at the frame-end hook, counting the frames in its state block.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "rex/app/app.h"
#include "rex/base/log.h"
#include "testing/archive/boot_title_folder.h"
#include "testing/board/machine_fixture.h"
#include "title/board/cpu/cpu_constants.h"
#include "title/core/app/app.h"
#include "tools/demo_title/demo_title.h"
#include "tools/demo_title/demo_title_constants.h"

namespace tools::demo_title {
namespace {

class DemoBoardProgram : public test::board::BoardMachineTest {
 protected:
  void SetUp() override {
    BoardMachineTest::SetUp();
    for (const auto& row : title::core::TitleInitializers())
      if (std::string_view(row.name) == "BootSequenceTask") row.init();
    ASSERT_NE(title::core::BootTask(), nullptr);
    title::core::BootTask()->set_state(16);  // the board's steps of the boot
  }
  void TearDown() override {
    rex::app::RunExitFunctions();
    BoardMachineTest::TearDown();
  }
};

TEST_F(DemoBoardProgram, BootsThroughItsHookAndEndsEveryFrameAtTheFrameEndHook) {
  for (const auto& region : title::board::kRegionDescriptors) {
    const std::string path = test::archive::BootBoardFile(region.name);
    for (const auto& [file, bytes] : BuildDemoTitleFolder()) {
      if (file == path) AddFile(region.name, bytes);
    }
  }
  rex::log::ScopedCapture capture(rex::log::Level::kWarning);
  for (int frames = 0; title::core::BootTask()->state() < 19u && frames < 600; ++frames) {
    title::core::BootTask()->Update();
    Frame();
  }
  ASSERT_EQ(title::core::BootTask()->state(), 19u);
  EXPECT_EQ(Board().boardReady, 1);
  EXPECT_EQ(Board().machineRunning, 1);
  EXPECT_GE(Board().frameCounter, 1);
  // One count per board frame: no frame ran out of its budget before the frame end.
  EXPECT_EQ(WorkWord(kStateBlockAddress), static_cast<uint32_t>(Board().frameCounter));
  EXPECT_EQ(WorkWord(kStateBlockAddress + 4), static_cast<uint32_t>(Board().frameCounter) % 32);
  // No warning but the render layer's (this fixture has no texture manager for the display
  // lists' shading ramp).
  for (const rex::log::Record& r : capture.sink().Records()) EXPECT_EQ(r.category, "render") << r.message;
  EXPECT_EQ(title::core::IsExitRequested(), 0);
}

}  // namespace
}  // namespace tools::demo_title
