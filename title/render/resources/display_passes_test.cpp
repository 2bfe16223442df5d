#include "title/render/resources/display_passes.h"

#include <gtest/gtest.h>

#include "rex/clock/clock.h"
#include "testing/clock/fake_clock.h"
#include "testing/render/pass_double.h"
#include "testing/render/resources_fixture.h"
#include "title/render/resources/resources_constants.h"
#include "title/render/resources/texture_manager.h"

namespace title::render {
namespace {

using test::journal::JournalOf;

class DisplayPassesTest : public test::render::ResourcesTest {
 protected:
  void SetUp() override {
    ResourcesTest::SetUp();
    CreateDevice({1920, 1080, false});
    InstallResourceTextureServices();
    CreateTextureManager();
    test::journal::ClearJournal();
  }
  void TearDown() override {
    DestroyDisplaySingleton();
    rex::app::RunExitFunctions();
    DestroyTextureManager();
    ResourcesTest::TearDown();
  }
  RenderPass* Pass(uint32_t slot) {
    return static_cast<RenderPass*>(static_cast<SharedObject*>(DisplaySingletonInstance()->slots[slot].object));
  }
  uint64_t HeapFree() {
    memory::HeapWalk walk;
    memory::GetHeap(6)->CheckInvariants(&walk);
    return walk.free_bytes;
  }
};

TEST_F(DisplayPassesTest, TheFactoryAndTheSlots) {
  struct Case {
    uint32_t kind;
    bool made;
  };
  for (Case c : {Case{0, true}, Case{1, true}, Case{2, true}, Case{3, true}, Case{4, false}, Case{5, true},
                 Case{6, true}, Case{7, false}, Case{8, false}, Case{0xFFFFFFFFu, false}}) {
    SCOPED_TRACE(c.kind);
    SharedRef ref{reinterpret_cast<void*>(1), reinterpret_cast<memory::SharedRefBlock*>(1)};
    RenderPassFactory(&ref, c.kind);
    EXPECT_EQ(ref.object != nullptr, c.made);
    EXPECT_EQ(ref.block != nullptr, c.made);
    if (!c.made) continue;
    EXPECT_EQ(ref.block->use_count, 1u);
    EXPECT_EQ(ref.block->weak_count, 1u);
    EXPECT_EQ(static_cast<RenderPass*>(static_cast<SharedObject*>(ref.object))->drawMicros, 0);
    memory::ReleaseSharedRef(ref.block);
  }
  // Each kind its own class, in our slot order.
  SharedRef ref;
  RenderPassFactory(&ref, kTargetSetEndPassSlot);
  EXPECT_NE(dynamic_cast<TargetSetEndPass*>(static_cast<SharedObject*>(ref.object)), nullptr);
  memory::ReleaseSharedRef(ref.block);

  CreateDisplaySingleton();
  ASSERT_NE(DisplaySingletonInstance(), nullptr);
  for (uint32_t slot = 0; slot < kDisplayPassSlots; ++slot) {
    const SharedRef& s = DisplaySingletonInstance()->slots[slot];
    EXPECT_EQ(s.object == nullptr, slot == 4 || slot == 7) << slot;
    if (s.block != nullptr) {
      EXPECT_EQ(s.block->use_count, 1u) << slot;
    }
  }
  EXPECT_NE(dynamic_cast<ClearPass*>(Pass(kClearPassSlot)), nullptr);
  EXPECT_NE(dynamic_cast<TargetSetBeginPass*>(Pass(kTargetSetBeginPassSlot)), nullptr);
  EXPECT_NE(dynamic_cast<BoardPicturePass*>(Pass(kBoardPicturePassSlot)), nullptr);
  EXPECT_NE(dynamic_cast<OverlayPass*>(Pass(kOverlayPassSlot)), nullptr);
  EXPECT_NE(dynamic_cast<OverlayOnlyPass*>(Pass(kOverlayOnlyPassSlot)), nullptr);
  // The creation prepared the set for the display and render modes (both 1280 x 720 here).
  ASSERT_EQ(DisplayTargetSet(), GetRenderTargetSet());
  EXPECT_EQ(DisplayTargetSet()->targetWidth, static_cast<int32_t>(GetSecondModeRecord().width));
  // A second creation changes nothing.
  DisplaySingleton* first = DisplaySingletonInstance();
  const uint32_t counter = RenderSurfaceCounter();
  CreateDisplaySingleton();
  EXPECT_EQ(DisplaySingletonInstance(), first);
  EXPECT_EQ(RenderSurfaceCounter(), counter);
}

rex::FakeClockSource* g_clock = nullptr;

TEST_F(DisplayPassesTest, AFrameRunsThePassesInSlotOrderTimed) {
  rex::FakeClockSource clock(1000);
  g_clock = &clock;
  CreateDisplaySingleton();
  // The board picture takes a second of the clock (50 MHz).
  test::render::ReplaceDisplayPass(kBoardPicturePassSlot, [] {
    g_clock->Advance(50'000'000);
    test::journal::RecordCall("board picture");
  });
  SetBackgroundColorWord(0xFF800000u);
  test::journal::ClearJournal();
  device().ClearRecords();
  DrawDisplayPasses();
  EXPECT_EQ(JournalOf({"board picture"}), (std::vector<std::string>{"board picture"}));
  EXPECT_EQ(Pass(kBoardPicturePassSlot)->drawMicros, 1'000'000);
  EXPECT_EQ(Pass(kClearPassSlot)->drawMicros, 0);
  EXPECT_EQ(Pass(kOverlayOnlyPassSlot)->drawMicros, 0);
  // The clear: the background's red, green and blue, alpha 0, and depth 1.
  ASSERT_FALSE(device().clears().empty());
  const platform::d3d::ClearCall& clear = device().clears()[0];
  EXPECT_EQ(clear.colour, 0x00FF8000u);
  EXPECT_EQ(clear.depth, kDepthClearValue);
  const float* c = globals().stateBlock.current.color.clearColor;
  EXPECT_EQ(c[0], 1.0f);
  EXPECT_NEAR(c[1], 0.502f, 0.001f);
  EXPECT_EQ(c[2], 0.0f);
  EXPECT_EQ(c[3], 0.0f);
  // The composite drew the set onto the screen; the overlays leave depth test on, blending off
  // and the model-view stack selected.
  ASSERT_FALSE(device().draws().empty());
  EXPECT_EQ(device().draws().back().samplers[0].texture,
            globals().textures.records[DisplayTargetSet()->levelTexture->textureId - 1].texture);
  uint8_t on = 0;
  IsCapabilityEnabled(141, &on);
  EXPECT_EQ(on, 1);
  IsCapabilityEnabled(172, &on);
  EXPECT_EQ(on, 0);
  EXPECT_EQ(globals().matrixMode, kMatrixModeModelView);
  EXPECT_EQ(globals().framebuffers.boundFramebuffer, nullptr);
  // A second frame times afresh (the last frame's time, never an average).
  test::render::ReplaceDisplayPass(kBoardPicturePassSlot, nullptr);
  DrawDisplayPasses();
  EXPECT_EQ(Pass(kBoardPicturePassSlot)->drawMicros, 0);
}

// A pass whose draw releases the singleton's reference to it lives until its draw returns.
TEST_F(DisplayPassesTest, APassThatReleasesItselfOutlivesItsDraw) {
  CreateDisplaySingleton();
  test::render::ReplaceDisplayPass(kBoardPicturePassSlot, [] {
    SharedRef& slot = DisplaySingletonInstance()->slots[kBoardPicturePassSlot];
    memory::ReleaseSharedRef(slot.block);
    slot.block = nullptr;
  });
  const uint64_t before = HeapFree();
  DrawDisplayPasses();
  EXPECT_GT(HeapFree(), before);  // the pass and its block were freed after the draw
  EXPECT_EQ(DisplaySingletonInstance()->slots[kBoardPicturePassSlot].block, nullptr);
}

TEST_F(DisplayPassesTest, NothingBeforeTheCreationOrAfterTheDestruction) {
  // A destruction without a creation touches no set.
  DestroyDisplaySingleton();
  DrawDisplayPasses();
  EXPECT_TRUE(device().clears().empty());
  CreateDisplaySingleton();
  const uint32_t textures = LiveTextureRecords(TextureManagerInstance());
  EXPECT_EQ(textures, 2u);
  const uint64_t free_with = HeapFree();
  DestroyDisplaySingleton();
  EXPECT_EQ(DisplaySingletonInstance(), nullptr);
  EXPECT_EQ(LiveTextureRecords(TextureManagerInstance()), 0u);  // the set's surfaces went first
  EXPECT_GT(HeapFree(), free_with);                              // then the passes
  device().ClearRecords();
  test::journal::ClearJournal();
  DrawDisplayPasses();
  EXPECT_TRUE(device().clears().empty());
  DestroyDisplaySingleton();  // again: nothing
  // A new creation builds everything anew.
  CreateDisplaySingleton();
  EXPECT_EQ(LiveTextureRecords(TextureManagerInstance()), 2u);
}

}  // namespace
}  // namespace title::render
