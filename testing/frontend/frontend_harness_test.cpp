// The harness itself: a toy screen task driven by a pad and read back through the journal, and
// a clean start for every test.
#include "testing/frontend/frontend_harness.h"

#include <gtest/gtest.h>

#include "title/board/board.h"
#include "title/core/app/app.h"
#include "title/files/resources/resource_bank.h"
#include "title/files/resources/resource_groups.h"
#include "title/files/resources/resources.h"
#include "title/frontend/frontend.h"
#include "title/render/render.h"
#include "title/live/live.h"

namespace test::frontend {
namespace {

namespace tf = title::frontend;

// A toy screen: draws message 12 and a counter at slot 16 with face 1 in a colour; confirm (A)
// bumps the counter, cancel (B) ends it.
class ToyScreen final : public title::base::Task {
 public:
  uint8_t OnUpdate() override {
    title::board::SetActiveSides(2);
    if (title::board::FindSidePressingConfirm() >= 0) ++presses;
    return title::board::FindSidePressingCancel() >= 0 ? 1 : 0;
  }
  void OnDraw() override {
    tf::TextElement element;
    tf::InitTextElement(element);
    tf::ApplyTextFont(element, 1);
    tf::TextStyle style;
    tf::InitTextStyle(style);
    style.element = &element;
    style.drawSlot = 16;
    style.textColour[0] = 10;
    style.textColour[1] = 74;
    style.textColour[2] = 132;
    style.textColour[3] = 200;
    style.pen[0] = 100.0f;
    style.pen[1] = 50.0f;
    tf::FormatText(style, 0, "%s", tf::GetMessageText(12));
    style.pen[1] = 120.0f;
    tf::FormatText(style, 0, "n=%d", presses);
    tf::RectDrawParams r;
    r.width = 640.0f;
    r.height = 480.0f;
    r.colour[3] = 128;
    tf::QueueRectItem(r, 3, 0, -1);
  }
  int presses = 0;
};

class FrontEndHarnessTest : public FrontEndHarness {};

TEST_F(FrontEndHarnessTest, AToyScreenIsDrivenByPadsAndReadBackFrameByFrame) {
  ToyScreen screen;
  ASSERT_EQ(title::base::StartTask(screen, "toy"), 1);
  Frame();  // starts
  ASSERT_EQ(journal().texts.size(), 2u) << journal().Table();
  const JournalText& label = journal().texts[0];
  EXPECT_EQ(label.text, "<12>");
  EXPECT_EQ(label.slot, 16);
  EXPECT_EQ(label.x, 100.0f);
  EXPECT_EQ(label.y, 50.0f);
  EXPECT_EQ(label.rgba[0], 10);
  EXPECT_EQ(label.rgba[2], 132);
  EXPECT_EQ(label.rgba[3], 200);
  EXPECT_GT(label.height, 0.0f);
  EXPECT_EQ(journal().texts[1].text, "n=0");
  ASSERT_EQ(journal().quads.size(), 1u);
  EXPECT_EQ(journal().quads[0].kind, JournalQuad::kRect);
  EXPECT_EQ(journal().quads[0].slot, 3);
  EXPECT_EQ(journal().quads[0].width, 640.0f);

  // A tap is one press: the next frame counts it, the one after does not.
  Tap(0, pad::kA);
  Frame();
  Frame();
  EXPECT_EQ(screen.presses, 1);
  EXPECT_EQ(journal().texts[1].text, "n=1") << journal().Table();
  // Holding counts the first frame only; the swap turns A into cancel.
  SetButtonSwap(1);
  Tap(0, pad::kA);
  Frame();  // the update asks for the end
  Frame();  // the manager ends it
  EXPECT_FALSE(title::base::IsTaskAlive(screen));
  EXPECT_EQ(screen.presses, 1);
  EXPECT_TRUE(journal().texts.empty()) << journal().Table();
  // The overlay reached the recording device.
  EXPECT_FALSE(recorder().journal().empty());
}

TEST_F(FrontEndHarnessTest, MessageTextsAnswerTheirIdAndNullFromTheTableEnd) {
  for (const uint8_t swap : {0, 1}) {  // ids 0 to 30 show their own text either way
    SetButtonSwap(swap);
    EXPECT_STREQ(tf::GetMessageText(0), "<0>");
    EXPECT_STREQ(tf::GetMessageText(30), "<30>");
  }
  SetButtonSwap(0);
  EXPECT_STREQ(tf::GetMessageText(5272), "<5272>");
  EXPECT_EQ(tf::GetMessageText(5273), nullptr);
  EXPECT_EQ(tf::GetMessageText(static_cast<uint32_t>(-1)), nullptr);
  SetMessageText(40, "100%\nline");
  EXPECT_STREQ(tf::GetMessageText(40), "100%\nline");
}

TEST_F(FrontEndHarnessTest, WorkRamEventsAndStandIns) {
  PokeWorkRam32(0x500024, 0x11223344);
  EXPECT_EQ(PeekWorkRam8(0x500024), 0x44);  // little-endian, as the board program sees it
  RaiseMatchResult(1);
  EXPECT_EQ(PeekWorkRam8(0x500065), 1);
  RaiseSessionEvent(7, {9, 9});
  ASSERT_EQ(events().size(), 2u);
  EXPECT_EQ(events()[0], "15:0x500000");
  EXPECT_EQ(events()[1].rfind("7:0x", 0), 0u);
  EXPECT_EQ(title::live::IsSaveDataTaskIdle(), 1);  // no save-data request runs
  SetActiveUser(0, true);
  EXPECT_EQ(title::live::IsUserOnline(), 1);
  SetActiveUser(0, false);
  EXPECT_EQ(title::live::IsUserOnline(), 0);
  Unplug(1);
  Frame();
  EXPECT_EQ(title::board::IsSidePadConnected(1), 0);
  EXPECT_EQ(title::board::IsSidePadConnected(0), 1);
}

// Group 6 and bank 5 through the real file layer: ready after the scripted polls, or ended
// without items when their reads fail.
TEST_F(FrontEndHarnessTest, GroupSixAndBankFiveLoadOrFail) {
  check_heaps_ = false;  // the resource layer keeps its read buffers until the file layer stops
  for (bool fail : {false, true}) {
    SCOPED_TRACE(fail);
    ServeGroupSixAndBankFive(3, fail);
    title::files::RequestResourceGroup(6);
    title::files::StartBankLoad(5);
    int frames = 0;
    while ((title::files::PollResourceGroup(6) != 0 || title::files::PollBankLoad(5) != 0) && frames < 100) {
      Frame();
      ++frames;
    }
    EXPECT_LT(frames, 100);
    if (!fail) {
      EXPECT_GE(frames, 3);  // the pending polls held it back
    }
    EXPECT_EQ(title::files::ResolveBankItem(SceneItemId(5, 1)) != 0, !fail);
    title::files::ReleaseResourceGroup(6);
    title::files::ReleaseBank(5);
    title::files::ShutdownResourceTables();
    title::render::DestroyTextureManager();
  }
}

// A toy panel of the toolkit: three rows drawn at the window's part 91 while the window is open,
// the cursor row in yellow; confirm closes it.
class ToyPanel final : public tf::MenuPanel {
 public:
  uint8_t OnStart() override {
    tf::InitMenuPanel(*this);
    lastRow = 2;
    tf::InitWindow(window);
    tf::OpenWindow(window, 20);
    closing = 0;
    return 1;
  }
  uint8_t OnUpdate() override {
    tf::UpdateWindow(window);
    const uint8_t done = closing != 0 && !tf::IsMenuPanelBusy(*this) && tf::IsWindowHidden(window) ? 1 : 0;
    if (closing == 0) tf::UpdateMenuPanel(*this);
    return done;
  }
  uint8_t OnEnd() override {
    tf::ResetPanelLines(*this);
    tf::ResetWindow(window);
    return 1;
  }
  void OnConfirm(int32_t /*side*/) override {
    tf::PlayDecideSound(*this);
    tf::EndPanelLineTasks(*this);
    tf::CloseWindow(window);
    closing = 1;
  }
  void OnDraw() override {
    if (!tf::IsWindowOpen(window)) return;
    float at[3] = {0.0f, 0.0f, 0.0f};
    if (!tf::GetWindowPartPosition(window, at, 91, true)) return;
    tf::TextElement element;
    tf::InitTextElement(element);
    tf::ApplyTextFont(element, 1);
    tf::TextStyle style;
    tf::InitTextStyle(style);
    style.element = &element;
    style.drawSlot = 16;
    for (int32_t r = 0; r <= lastRow; ++r) {
      style.pen[0] = style.lineOrigin[0] = at[0];
      style.pen[1] = style.lineOrigin[1] = at[1] + 60.0f * static_cast<float>(r);
      style.textColour[2] = r == row ? 0 : 255;  // the cursor row in yellow
      tf::FormatText(style, 0, "%s", tf::GetMessageText(300 + r));
    }
  }
  tf::MenuWindow window;
  uint8_t closing = 0;
};

class ToyPanelTest : public FrontEndHarnessTest {
 protected:
  ToyPanel panel;  // outlives the tear-down, which ends its task
};

TEST_F(ToyPanelTest, AToyPanelOpensTakesInputAndClosesFrameByFrame) {
  ASSERT_EQ(title::base::StartTask(panel, "toy panel"), 1);
  // The opening: the start frame builds it, its two frames play, then it is open.
  for (int i = 0; i < 3; ++i) {
    Frame();
    EXPECT_EQ(panel.window.state, tf::kWindowOpening) << i;
    EXPECT_TRUE(journal().texts.empty()) << journal().Table();
  }
  Frame();
  ASSERT_TRUE(tf::IsWindowOpen(panel.window));
  ASSERT_EQ(journal().Texts(), (std::vector<std::string>{"<300>", "<301>", "<302>"})) << journal().Table();
  EXPECT_EQ(journal().texts[0].rgba[2], 0);
  EXPECT_EQ(journal().texts[0].x, 200.0f);  // part 91 of the scene set
  EXPECT_EQ(journal().texts[1].y - journal().texts[0].y, 60.0f);
  // Down moves the cursor (the first update after the start reads no input).
  Tap(0, pad::kDown);
  Frame();
  EXPECT_EQ(panel.row, 1);
  EXPECT_EQ(journal().texts[1].rgba[2], 0);
  EXPECT_EQ(journal().texts[0].rgba[2], 255);
  // Confirm: the window closes over its two frames, then the task ends.
  Tap(0, pad::kA);
  Frame();
  EXPECT_EQ(panel.decided, 1);
  EXPECT_TRUE(journal().texts.empty()) << journal().Table();
  // The close request, the closing's frames, then hidden; the task ends once its lines are gone.
  std::vector<int32_t> states;
  for (int i = 0; i < 5; ++i) {
    states.push_back(panel.window.state);
    Frame();
    EXPECT_TRUE(journal().texts.empty());
  }
  EXPECT_EQ(states, (std::vector<int32_t>{tf::kWindowCloseRequested, tf::kWindowClosing, tf::kWindowClosing,
                                           tf::kWindowClosing, tf::kWindowHidden}));
  ASSERT_TRUE(FramesUntil([&] { return !title::base::IsTaskAlive(panel); }, 8));
  EXPECT_TRUE(tf::IsWindowHidden(panel.window));
}

// Two tests in a row: the first leaves a task running and a guest block of its stand-in traffic
// behind; its tear-down ends and frees them, and the next set-up starts with only the scene task
// listed and the heaps as the first one started.
TEST_F(FrontEndHarnessTest, TwoTestsInARowStartClean) {
  static ToyScreen left_running;
  const auto heaps = HeapBlocksInUse();
  ASSERT_EQ(title::base::StartTask(left_running, "left"), 1);
  RaiseSessionEvent(6, {1, 2, 3, 4});
  Frames(3);
  EXPECT_EQ(ListedTaskCount(), 2u);
  TearDown();
  SetUp();
  EXPECT_EQ(ListedTaskCount(), 1u);  // the scene task only
  EXPECT_EQ(HeapBlocksInUse(), heaps);
  EXPECT_FALSE(title::base::IsTaskListed(left_running));
}

}  // namespace
}  // namespace test::frontend
