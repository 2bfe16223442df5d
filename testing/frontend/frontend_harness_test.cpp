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
class ToyScreen final : public title::core::Task {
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
  ASSERT_EQ(title::core::StartTask(screen, "toy"), 1);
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
  EXPECT_FALSE(title::core::IsTaskAlive(screen));
  EXPECT_EQ(screen.presses, 1);
  EXPECT_TRUE(journal().texts.empty()) << journal().Table();
  // The overlay reached the recording device.
  EXPECT_FALSE(recorder().journal().empty());
}

TEST_F(FrontEndHarnessTest, MessageTextsAnswerTheirIdAndNullFromTheTableEnd) {
  EXPECT_STREQ(tf::GetMessageText(0), "<0>");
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
  Script("IsSaveDataTaskIdle", 0);
  EXPECT_EQ(title::live::IsSaveDataTaskIdle(), 0);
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

// Two tests in a row: the first leaves a task running and a guest block behind in its
// stand-in traffic; the second starts with only the scene task listed and the heaps as fresh.
std::array<uint32_t, 4> g_first_heaps{};
TEST_F(FrontEndHarnessTest, CleanStartA) {
  g_first_heaps = HeapBlocksInUse();
  static ToyScreen left_running;
  ASSERT_EQ(title::core::StartTask(left_running, "left"), 1);
  RaiseSessionEvent(6, {1, 2, 3, 4});
  Frames(3);
  EXPECT_EQ(ListedTaskCount(), 2u);
}
TEST_F(FrontEndHarnessTest, CleanStartB) {
  EXPECT_EQ(ListedTaskCount(), 1u);  // the scene task only
  EXPECT_EQ(HeapBlocksInUse(), g_first_heaps);
}

}  // namespace
}  // namespace test::frontend
