// The save status text on the front end's screen harness: "saving" or "loading" in the
// progress window's text box, only while the window is open.
#include <gtest/gtest.h>

#include "title/core/app/app.h"
#include "testing/frontend/frontend_harness.h"
#include "title/frontend/screen_layer.h"
#include "title/live/save_data/save_data.h"

namespace title::live {
namespace {

// Steps the progress window and draws the status text, as the save-data task does.
class StatusTask final : public base::Task {
 public:
  uint8_t OnUpdate() override {
    frontend::UpdateWindow(frontend::SaveProgressWindow());
    return 0;
  }
  void OnDraw() override { DrawSaveStatusScreen(*SaveContextObject()); }
};

class SaveStatusTest : public test::frontend::FrontEndHarness {
 protected:
  void SetUp() override {
    title::core::InstallUpperCalls();  // every area's tables of calls up, as the title's process entry installs them
    FrontEndHarness::SetUp();
    ConstructSaveContextObject();
    base::StartTask(task_, "status");
  }
  void TearDown() override {
    frontend::ResetWindow(frontend::SaveProgressWindow());
    base::EndTask(task_);
    Frames(2);
    DestroySaveContextObject();
    FrontEndHarness::TearDown();
  }
  bool Shows(const char* text) { return journal().Find(text) != nullptr; }
  StatusTask task_;
};

TEST_F(SaveStatusTest, TheTextShowsOnlyWhileTheWindowIsOpen) {
  SaveContext& c = *SaveContextObject();
  c.kind = kSaveKindLoad;
  c.progress_kind = kSaveKindLoad;
  c.auto_mode = 0;
  StartSaveProgress(c);
  frontend::MenuWindow& window = frontend::SaveProgressWindow();
  // The harness's scene set carries the window kinds from 1 up: the progress window (kind 0)
  // plays kind 1's frame here, with the same parts.
  frontend::OpenWindow(window, 1);
  Frame();
  EXPECT_FALSE(frontend::IsWindowOpen(window));
  EXPECT_FALSE(Shows("<173>"));  // opening: no text yet
  ASSERT_TRUE(FramesUntil([&] { return frontend::IsWindowOpen(window); }));
  Frame();
  EXPECT_TRUE(Shows("<173>")) << journal().Table();
  const test::frontend::JournalText* line = journal().Find("<173>");
  ASSERT_NE(line, nullptr);
  // Slot 28, at the box's left and centred in its height: parts 91 (200, 250) to 92 (1080,
  // 400) hold a 20-unit line at y 250 + (150 - 20) / 2; part 91's third value 1 is full alpha.
  EXPECT_EQ(line->slot, 28);
  EXPECT_FLOAT_EQ(line->x, 200.0f);
  EXPECT_FLOAT_EQ(line->y, 315.0f);
  EXPECT_EQ(line->rgba[3], 255);
  // A load that goes on to make a new save says so from the next frame.
  c.progress_kind = kSaveKindSave;
  Frame();
  EXPECT_TRUE(Shows("<174>"));
  EXPECT_FALSE(Shows("<173>"));
  StopSaveProgress(c);
  Frame();
  EXPECT_FALSE(Shows("<174>"));  // closing
}

}  // namespace
}  // namespace title::live
