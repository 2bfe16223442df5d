// Menu panels: the input step over real presses (a table of pad cases), the panel's lines as
// child tasks, their reset against their end, and the panel's destruction.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "rex/hid/xinput.h"
#include "testing/frontend/message_table.h"
#include "testing/frontend_widgets/widget_fixture.h"
#include "title/frontend/widgets/widgets.h"

namespace title::frontend {
namespace {

// A screen whose reactions are written down; rows and columns in `rejected` are refused.
class ScriptedPanel final : public MenuPanel {
 public:
  uint8_t OnStart() override { return static_cast<uint8_t>(InitMenuPanel(*this)); }
  uint8_t OnUpdate() override { return static_cast<uint8_t>(UpdateMenuPanel(*this)); }
  uint8_t OnEnd() override { return static_cast<uint8_t>(ResetPanelLines(*this)); }
  uint8_t OnRowChanged(int32_t direction) override {
    calls.push_back("row " + std::to_string(direction) + " @" + std::to_string(row));
    return rejected.contains(row) ? 0 : 1;
  }
  uint8_t OnColumnChanged(int32_t direction) override {
    calls.push_back("column " + std::to_string(direction) + " @" + std::to_string(column));
    return rejected.contains(column) ? 0 : 1;
  }
  void OnCancel(int32_t side) override { calls.push_back("cancel " + std::to_string(side)); }
  void OnConfirm(int32_t side) override { calls.push_back("confirm " + std::to_string(side)); }
  std::vector<std::string> calls;
  std::set<int32_t> rejected;
};

using Calls = std::vector<std::string>;
constexpr uint16_t kUp = rex::hid::kButtonDpadUp, kDown = rex::hid::kButtonDpadDown, kLeft = rex::hid::kButtonDpadLeft,
                   kRight = rex::hid::kButtonDpadRight, kConfirm = rex::hid::kButtonA, kCancel = rex::hid::kButtonB;

class MenuPanelTest : public test::frontend_widgets::WidgetTest {
 protected:
  // One input step with controller 0 pressing the buttons (from released).
  void Step(ScriptedPanel& panel, uint16_t buttons) {
    Hold(0, 0);
    board::RunInputStage();
    Hold(0, buttons);
    board::RunInputStage();
    UpdateMenuPanel(panel);
    Hold(0, 0);
  }
};

TEST_F(MenuPanelTest, TheInputStepTakesOneReactionPerFrame) {
  struct Case {
    const char* what;
    int32_t lastRow, row;
    uint8_t wrap;
    std::set<int32_t> rejected;
    int32_t lastColumn;
    uint16_t buttons;
    Calls calls;
    int32_t rowAfter;
  };
  const Case cases[] = {
      {"one row: no rows to step", 0, 0, 0, {}, 0, kDown | kConfirm, {"confirm 0"}, 0},
      {"no rows at all", -1, 0, 0, {}, 0, kDown | kConfirm, {"confirm 0"}, 0},
      {"the others rejected: back at the start, then the buttons", 2, 0, 1, {1, 2}, 0, kDown | kConfirm,
       {"row 1 @1", "row 1 @2", "confirm 0"}, 0},
      {"a rejected row is stepped past", 2, 0, 0, {1}, 0, kDown, {"row 1 @1", "row 1 @2"}, 2},
      {"at the end without wrap", 2, 2, 0, {}, 0, kDown, {}, 2},
      {"wrapping from the end", 2, 2, 1, {}, 0, kDown, {"row 1 @0"}, 0},
      {"a held backward button: direction -1", 2, 1, 0, {}, 0, kUp, {"row -1 @0"}, 0},
      {"an accepted row hides the confirm", 2, 0, 0, {}, 0, kDown | kConfirm, {"row 1 @1"}, 1},
      {"cancel before confirm", 2, 0, 0, {}, 0, kCancel | kConfirm, {"cancel 0"}, 0},
      {"columns after rows", 0, 0, 0, {}, 2, kRight, {"column 1 @2"}, 0},
      {"columns backwards", 0, 0, 0, {}, 2, kLeft | kConfirm, {"column -1 @0"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedPanel panel;
    panel.lastRow = c.lastRow;
    panel.row = c.row;
    panel.rowWrap = c.wrap;
    panel.rejected = c.rejected;
    panel.lastColumn = c.lastColumn;
    panel.column = c.lastColumn > 0 ? 1 : 0;
    panel.columnWrap = 0;
    Step(panel, c.buttons);
    EXPECT_EQ(panel.calls, c.calls);
    EXPECT_EQ(panel.row, c.rowAfter);
  }
}

TEST_F(MenuPanelTest, TheFrameAfterTheStartReadsNoPadsAndTheTextsFollowTheirIds) {
  test::frontend::MessageTable texts;
  texts.Put(40, "forty").Put(41, "forty-one").Install();
  ScriptedPanel panel;
  panel.line1TextId = 40;  // given before the start: kept by it
  ASSERT_TRUE(base::StartTask(panel, "panel"));
  Hold(0, kConfirm);
  Frame();  // the start (InitMenuPanel) and the first update: no pads, only the texts
  Hold(0, 0);
  EXPECT_TRUE(panel.calls.empty());
  EXPECT_EQ(panel.skipInputOnce, 0);
  EXPECT_STREQ(panel.line1.text, "forty");
  // A changed text behind the id shows at the next step; 5273 leaves the text alone.
  texts.Set(40, "changed");
  SetPanelLine2Text(panel, 41);
  EXPECT_STREQ(panel.line2.text, "forty-one");
  Frame();
  EXPECT_STREQ(panel.line1.text, "changed");
  SetPanelLine2Text(panel, kNoTextId);
  EXPECT_EQ(panel.line2.text, nullptr);
  Frame();
  EXPECT_EQ(panel.line2.text, nullptr);
  base::EndTask(panel);
  Frames(3);
}

TEST_F(MenuPanelTest, TheLinesRunAsChildTasksAndEndWithOrWithoutClosing) {
  test::frontend::MessageTable texts;
  texts.Put(50, "one").Put(51, "two").Install();
  ScriptedPanel panel;
  SetPanelLine1Flags(panel, 0);  // line 1 bare, line 2 framed
  SetPanelLine1DrawSlot(panel, 13);
  panel.line1TextId = 50;
  panel.line2TextId = 51;
  ASSERT_TRUE(base::StartTask(panel, "panel"));
  Frames(14);
  EXPECT_EQ(panel.line1.parent, &panel);
  EXPECT_EQ(panel.line1.flags & kLineFramed, 0);
  EXPECT_EQ(panel.line1.drawSlot, 13);
  EXPECT_TRUE(IsWindowOpen(panel.line2.window));
  EXPECT_NE(QueuedAt(14), 0u);  // line 1's text
  EXPECT_NE(QueuedAt(20), 0u);  // line 2's text
  // Line 2 hidden: its text at once, its frame's object from its next update; shown again.
  ShowPanelLine2(panel, 0);
  ClearDrawQueue();
  base::DrawTasks();
  EXPECT_EQ(QueuedAt(20), 0u);
  Frame();
  EXPECT_TRUE(IsSceneObjectHidden(panel.line2.window.mainNode));
  EXPECT_TRUE(base::IsTaskListed(panel.line2));
  ShowPanelLine2(panel, 1);
  Frame();
  EXPECT_FALSE(IsSceneObjectHidden(panel.line2.window.mainNode));
  EXPECT_NE(QueuedAt(20), 0u);

  // The end with closing: busy while line 2's frame closes.
  EndPanelLineTasks(panel);
  int busy = 0;
  for (; IsMenuPanelBusy(panel) && busy < 30; ++busy) Frame();
  EXPECT_GT(busy, 3);
  EXPECT_LT(busy, 30);
  EXPECT_TRUE(IsWindowHidden(panel.line2.window));

  // The reset: both gone at the next end call, without a closing.
  ASSERT_TRUE(base::StartTask(panel.line2, kPanelLine2TaskName));
  for (int i = 0; i < 10 && !IsWindowOpen(panel.line2.window); ++i) Frame();
  ASSERT_TRUE(IsWindowOpen(panel.line2.window));
  ResetPanelLines(panel);
  EXPECT_TRUE(IsWindowHidden(panel.line2.window));
  EXPECT_EQ(panel.line1TextId, kNoTextId);
  EXPECT_EQ(panel.line2TextId, kNoTextId);
  EXPECT_EQ(panel.lastRow, 0);
  Frames(2);
  EXPECT_FALSE(IsMenuPanelBusy(panel));
  base::EndTask(panel);
  Frames(3);
  EXPECT_EQ(CountSceneObjects(), 0u);
}

TEST_F(MenuPanelTest, DestructionFreesOnlyWithBitZero) {
  const uint32_t blocks = BlocksInUse();
  const uint32_t block = memory::OperatorNew(sizeof(ScriptedPanel));
  auto* panel = ::new (memory::HostPointer(block)) ScriptedPanel();
  panel->line2.window.partCache[89] = {};
  EXPECT_EQ(DestroyMenuPanel(panel, 1), panel);
  EXPECT_EQ(BlocksInUse(), blocks);
  alignas(ScriptedPanel) unsigned char storage[sizeof(ScriptedPanel)];
  auto* local = ::new (static_cast<void*>(storage)) ScriptedPanel();
  local->line1.window.partCache[91] = {};
  EXPECT_EQ(DestroyMenuPanel(local, 0), local);
  EXPECT_EQ(BlocksInUse(), blocks);
  // The decide sound sets the panel's decided byte.
  ScriptedPanel decider;
  PlayDecideSound(decider);
  EXPECT_EQ(decider.decided, 1);
}

}  // namespace
}  // namespace title::frontend
