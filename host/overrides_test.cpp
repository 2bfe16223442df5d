#include "host/overrides.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "host/host_constants.h"
#include "host/host_os.h"
#include "testing/host/recording_host_os.h"
#include "testing/host/replaced_functions.h"
#include "host/launch_options.h"
#include "platform/d3d/d3d_constants.h"
#include "rex/base/log.h"
#include "rex/clock/clock.h"
#include "testing/clock/fake_clock.h"
#include "rex/memory/guest_arena.h"

namespace host {
namespace {

using rex::ppc::PPCContext;

class OverrideTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The environment outlives a test, and the video mode test leaves its sizes set, so the
    // variables are cleared before each test and not after.
    for (const char* v : {"ZQR_GUEST_WIDTH", "ZQR_GUEST_HEIGHT", "ZQR_FORCE_1X_MSAA", "ZQR_SKIP_INTRO_LOGOS",
                          "ZQR_SCREEN_MODE"}) {
      unsetenv(v);
    }
    // The first range serves the mode table and record at their title addresses; the one at
    // 0x40000000 holds the structures the tests lay out themselves.
    ASSERT_TRUE(arena_->Commit(kImageBase, 0x00100000));
    ASSERT_TRUE(arena_->Commit(0x40000000, 0x00100000));
    test::host::ForgetReplacedFunctions();
    // The once-only flags are global: without this, a message written in one test would be missing
    // from the next.
    ResetOverrideState();
    StoreLaunchOptions({});
    calls = 0;
  }
  void TearDown() override {
    test::host::ForgetReplacedFunctions();
    StoreLaunchOptions({});
  }
  // The overrides log to the core channel, so messages of other channels do not disturb the
  // counts.
  std::vector<std::string> CoreMessages() { return capture_.sink().Messages("core"); }

  rex::memory::ScopedGuestArena arena_;
  rex::log::ScopedCapture capture_{rex::log::Level::kInfo};

 public:
  static inline int calls = 0;
  // Not cleared between tests; it holds the arguments of the latest call to Record.
  static inline uint32_t seen[8] = {};
};

// Copies the arguments during the call, so a test sees what the override passed on. The result is
// left as it was.
void Record(PPCContext& ctx, uint8_t*) {
  ++OverrideTest::calls;
  for (int i = 0; i < 8; ++i) OverrideTest::seen[i] = ctx.Arg32(i);
}

// An entry is the width, the height four bytes on, both big-endian, and a flag byte at 8. Entries
// not written here stay zero and are skipped by the search.
void WriteMode(uint32_t index, uint32_t w, uint32_t h, uint8_t flag) {
  auto* a = rex::memory::CurrentArena();
  uint32_t e = kVideoModeTableAddress + index * kVideoModeStride;
  a->StoreBe32(e, w);
  a->StoreBe32(e + 4, h);
  a->Store8(e + 8, flag);
}

// SetVideoModes stand-in: copies the first index's size into the display record.
void FakeSetVideoModes(PPCContext& ctx, uint8_t* base) {
  Record(ctx, base);
  auto* a = rex::memory::CurrentArena();
  uint32_t e = kVideoModeTableAddress + ctx.Arg32(0) * kVideoModeStride;
  a->StoreBe32(kVideoModeRecordAddress + kVideoModeRecordWidthOffset, a->LoadBe32(e));
  a->StoreBe32(kVideoModeRecordAddress + kVideoModeRecordHeightOffset, a->LoadBe32(e + 4));
}

TEST_F(OverrideTest, VideoModeSelectionScoresTheTable) {
  RegisterReplacedFunction(kSetVideoModesAddress, FakeSetVideoModes);
  WriteMode(0, 640, 480, 1);
  WriteMode(1, 1280, 720, 1);
  WriteMode(2, 1360, 768, 0);
  StoreLaunchOptions({1366, 768, false, false, ScreenMode::kOriginal});
  PPCContext ctx{};
  ctx.SetArg32(0, 13);
  ctx.SetArg32(1, 13);
  OverrideVideoModeSelection(ctx, nullptr);
  EXPECT_EQ(seen[0], 2u);  // 1280x720 scores 278, 1360x768 scores 206
  EXPECT_EQ(seen[1], 2u);
  ASSERT_EQ(CoreMessages().size(), 1u);
  EXPECT_EQ(CoreMessages()[0], "video mode 2: 1360x768 (the nearest to 1366x768), in place of the title's mode 13");

  // An exact entry wins; the message is not written twice.
  setenv("ZQR_GUEST_WIDTH", "1280", 1);
  setenv("ZQR_GUEST_HEIGHT", "720", 1);
  OverrideVideoModeSelection(ctx, nullptr);
  EXPECT_EQ(seen[0], 1u);
  EXPECT_EQ(CoreMessages().size(), 1u);

  // Huge sizes from the environment do not overflow the score.
  setenv("ZQR_GUEST_WIDTH", "4294967295", 1);
  setenv("ZQR_GUEST_HEIGHT", "4294967295", 1);
  // 1360x768 is nearer by 80 + 4 * 48 = 272, which outweighs the 200 that its zero flag costs.
  OverrideVideoModeSelection(ctx, nullptr);
  EXPECT_EQ(seen[0], 2u);  // the largest entry is nearest; flags no longer matter this far out

  // Too small: nothing changes.
  setenv("ZQR_GUEST_WIDTH", "639", 1);
  // The height is still huge, but a width under 640 cancels the whole request. The two arguments
  // differ, which shows that each passes through by itself and that the default-mode rule stays
  // out.
  ctx.SetArg32(0, 13);
  ctx.SetArg32(1, 5);
  OverrideVideoModeSelection(ctx, nullptr);
  EXPECT_EQ(seen[0], 13u);
  EXPECT_EQ(seen[1], 5u);
}

// Both entries are 20 columns away from 1020 with the same height and flag, so their scores are
// equal.
TEST_F(OverrideTest, VideoModeTieKeepsTheEarlierEntry) {
  RegisterReplacedFunction(kSetVideoModesAddress, FakeSetVideoModes);
  WriteMode(3, 1000, 700, 1);
  WriteMode(4, 1040, 700, 1);
  StoreLaunchOptions({1020, 700, false, false, ScreenMode::kOriginal});
  PPCContext ctx{};
  OverrideVideoModeSelection(ctx, nullptr);
  EXPECT_EQ(seen[0], 3u);
}

// Without a guest size the title's default mode gives way to the entry of the back buffer's
// size, so that the picture fills the frame; a mode the title's command line named is kept, and
// before any device is made nothing changes.
TEST_F(OverrideTest, WithoutAGuestSizeTheDefaultModeFollowsTheBackBuffer) {
  RegisterReplacedFunction(kSetVideoModesAddress, FakeSetVideoModes);
  WriteMode(6, 1280, 720, 1);
  WriteMode(8, 1920, 1080, 0);
  WriteMode(kDefaultVideoModeIndex, 1280, 720, 1);
  PPCContext ctx{};
  ctx.SetArg32(0, kDefaultVideoModeIndex);
  ctx.SetArg32(1, kDefaultVideoModeIndex);
  // The fixture set the noted back buffer to 0x0, so the arguments are not rewritten and still
  // name the default mode for the call after the device is made.
  OverrideVideoModeSelection(ctx, nullptr);
  EXPECT_EQ(seen[0], kDefaultVideoModeIndex);  // no device yet: no back buffer to follow

  RegisterReplacedFunction(platform::d3d::kCreateDeviceFromParametersAddress, Record);
  auto* a = rex::memory::CurrentArena();
  a->StoreBe32(0x40000100, 1920);
  a->StoreBe32(0x40000104, 1080);
  PPCContext device{};
  // The address of the present parameters is the argument at index 4; they begin with the width
  // and the height.
  device.SetArg32(4, 0x40000100);
  OverridePresentParameters(device, nullptr);
  EXPECT_EQ(a->LoadBe32(0x40000100), 1920u);  // no guest size: the parameters stay

  // Entry 8 is taken although its flag is 0, since its size is exact.
  OverrideVideoModeSelection(ctx, nullptr);
  EXPECT_EQ(seen[0], 8u);
  EXPECT_EQ(seen[1], 8u);
  EXPECT_EQ(a->LoadBe32(kVideoModeRecordAddress + kVideoModeRecordWidthOffset), 1920u);

  // The back buffer is still known to be 1920x1080, so it is the index alone that keeps this mode.
  ctx.SetArg32(0, 6);
  ctx.SetArg32(1, 6);
  OverrideVideoModeSelection(ctx, nullptr);
  EXPECT_EQ(seen[0], 6u);
}

TEST_F(OverrideTest, PresentParametersTakeTheGuestSize) {
  RegisterReplacedFunction(platform::d3d::kCreateDeviceFromParametersAddress, Record);
  auto* a = rex::memory::CurrentArena();
  a->StoreBe32(0x40000100, 1280);
  a->StoreBe32(0x40000104, 720);
  StoreLaunchOptions({1920, 1080, false, false, ScreenMode::kOriginal});
  PPCContext ctx{};
  ctx.SetArg32(4, 0x40000100);
  OverridePresentParameters(ctx, nullptr);
  // The title's function runs once, after the new size has been written to its parameters.
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(a->LoadBe32(0x40000100), 1920u);
  EXPECT_EQ(a->LoadBe32(0x40000104), 1080u);
  ASSERT_EQ(CoreMessages().size(), 1u);
  EXPECT_EQ(CoreMessages()[0], "Guest D3DPRESENT_PARAMETERS override: 1280x720 -> 1920x1080");
}

// At 1920x1080 and factor 4 there are 48 columns, which leaves room for 21 rows of 8 lines: six
// bands have up to 192 lines (24 rows), seven have 160 (20 rows). For 8192x8192 even fourteen
// bands are far too tall, so the answer is the fallback 15.
TEST(ComputeTilingBands, Table) {
  struct Case {
    uint32_t w, h, factor, bands;
  } cases[] = {{1280, 720, 1, 1}, {1920, 1080, 4, 7}, {1280, 720, 2, 2}, {1280, 720, 4, 3}, {800, 480, 1, 1},
               {1920, 1080, 1, 2}, {8192, 8192, 4, 15}};
  for (const auto& c : cases) EXPECT_EQ(ComputeTilingBands(c.w, c.h, c.factor), c.bands) << c.w << "x" << c.h;
}

TEST_F(OverrideTest, RenderTargetFlagsAreRewritten) {
  RegisterReplacedFunction(kSetupFramebufferRenderTargetAddress, Record);
  auto* a = rex::memory::CurrentArena();
  uint32_t table = 0x40001000;
  // The record of target 2 in the render layer's field order: flags and multisample first, the
  // colour attachment's level size at bytes 20 and 24.
  static_assert(kFramebufferDefaultWidthOffset == 20 && kFramebufferDefaultHeightOffset == 24);
  // Indices start at 1, so the record of target 2 lies one stride into the table.
  a->StoreBe32(table + 1 * kFramebufferObjectStride, 0x80000000);
  a->StoreBe32(table + 1 * kFramebufferObjectStride + 4, 1);
  a->StoreBe32(table + 1 * kFramebufferObjectStride + kFramebufferDefaultWidthOffset, 1280);
  a->StoreBe32(table + 1 * kFramebufferObjectStride + kFramebufferDefaultHeightOffset, 720);
  PPCContext ctx{};
  // Sets every argument again, as the override rewrites the flags in the shared context, and
  // returns the flags that reached the title's function.
  auto run = [&](uint32_t index, uint32_t w, uint32_t h, uint32_t flags) {
    ctx.SetArg32(0, table);
    ctx.SetArg32(1, index);
    ctx.SetArg32(2, w);
    ctx.SetArg32(3, h);
    ctx.SetArg32(4, flags);
    OverrideRenderTargetMsaa(ctx, nullptr);
    return seen[4];
  };
  // 2x, one band, sizes from the record of target 2: recomputed for factor 2.
  EXPECT_EQ(run(2, 0, 0, 0x00010008), 0x00020008u);
  EXPECT_EQ(seen[2], 0u);  // the size arguments keep their values
  // One band without 2x or 4x passes unchanged, also with force_1x_msaa.
  StoreLaunchOptions({0, 0, true, false, ScreenMode::kOriginal});
  EXPECT_EQ(run(3, 1280, 720, 0x00010004), 0x00010004u);
  // force_1x_msaa turns 2x into 1x with bands for factor 1.
  EXPECT_EQ(run(2, 1920, 1080, 0x00010008), 0x00020004u);
  // 4x at seven bands.
  StoreLaunchOptions({});
  // The count grows as well as shrinks: one band is too few for 4x at this size.
  EXPECT_EQ(run(4, 1920, 1080, 0x00010010), 0x00070010u);
  // The display target's flags (4x, seven bands, no depth resolve) at 1280 x 720: 4x needs three
  // bands there; force_1x_msaa makes them 1x in one band. The depth-resolve bit stays.
  EXPECT_EQ(run(4, 1280, 720, 0x00070110), 0x00030110u);
  StoreLaunchOptions({0, 0, true, false, ScreenMode::kOriginal});
  EXPECT_EQ(run(4, 1280, 720, 0x00070110), 0x00010104u);
  StoreLaunchOptions({});
  // Index 0 passes unchanged.
  EXPECT_EQ(run(0, 1920, 1080, 0x00030010), 0x00030010u);
  // The later runs for targets 2 and 4 add nothing, although their flags differ from the first
  // ones.
  auto msgs = CoreMessages();
  ASSERT_EQ(msgs.size(), 2u);  // once per target index; target 3 took the unchanged path
  // The size named here comes from the record, since the call passed zeros.
  EXPECT_EQ(msgs[0], "Guest 3D RT[2] 1280x720: MSAA 2x -> 2x, tiling 1 -> 2 band(s) (flags 0x00010008 -> 0x00020008)");
  EXPECT_EQ(msgs[1], "Guest 3D RT[4] 1920x1080: MSAA 4x -> 4x, tiling 1 -> 7 band(s) (flags 0x00010010 -> 0x00070010)");
}

TEST_F(OverrideTest, BoardViewportFillsTheTargetInWideModes) {
  uint32_t display = 0x40002000;
  // Writes the title's own values on every call, so each pass of the loop below starts from scale
  // 2 and offset 160 and not from an already stretched picture.
  RegisterReplacedFunction(kSetBoardViewportAddress, [](PPCContext& ctx, uint8_t*) {
    auto* a = rex::memory::CurrentArena();
    uint32_t d = ctx.Arg32(0);
    a->StoreBeF32(d + kViewportSourceWidth, 500.0f);
    a->StoreBeF32(d + kViewportSourceHeight, 400.0f);
    a->StoreBeF32(d + kViewportTargetWidth, 1920.0f);
    a->StoreBeF32(d + kViewportTargetHeight, 1080.0f);
    a->StoreBeF32(d + kViewportScaleX, 2.0f);
    a->StoreBeF32(d + kViewportOffsetX, 160.0f);
  });
  auto* a = rex::memory::CurrentArena();
  PPCContext ctx{};
  ctx.SetArg32(0, display);
  ExpandBoardViewport(ctx, nullptr);  // original: untouched
  EXPECT_EQ(a->LoadBeF32(display + kViewportScaleX), 2.0f);
  EXPECT_EQ(a->LoadBeF32(display + kViewportOffsetX), 160.0f);
  for (ScreenMode mode : {ScreenMode::kWide16_9, ScreenMode::kFullscreen}) {
    StoreLaunchOptions({0, 0, false, false, mode});
    ExpandBoardViewport(ctx, nullptr);
    // 1920 / 500 is 3.84 and 1080 / 400 is 2.7: the axes are scaled apart.
    EXPECT_FLOAT_EQ(a->LoadBeF32(display + kViewportScaleX), 3.84f);
    EXPECT_FLOAT_EQ(a->LoadBeF32(display + kViewportScaleY), 2.7f);
    EXPECT_EQ(a->LoadBeF32(display + kViewportAspectFactor), 1.0f);
    EXPECT_EQ(a->LoadBeF32(display + kViewportOffsetX), 0.0f);
    EXPECT_EQ(a->LoadBeF32(display + kViewportOutputWidth), 1920.0f);
    EXPECT_EQ(a->LoadBeF32(display + kViewportOutputHeight), 1080.0f);
  }
  // One flag serves both wide modes, so the message names the first of them.
  ASSERT_EQ(CoreMessages().size(), 1u);
  EXPECT_EQ(CoreMessages()[0], "the board picture is stretched from 500x400 to 1920x1080 (scale 3.840x2.700, screen mode 1)");
}

TEST_F(OverrideTest, GprDrainWorkaroundBecomesNoOps) {
  RegisterReplacedFunction(platform::d3d::kKickGpuIndirectBuffersAddress, [](PPCContext& ctx, uint8_t*) {
    ctx.SetResult32(1);
  });
  auto* a = rex::memory::CurrentArena();
  uint32_t d = 0x40010000;
  a->StoreBe32(d + kDeviceWorkaroundBuffer1, 0x40020000);
  // The low 24 bits are the lengths in the message: 0x120 is 288 and 0x48 is 72. The top bytes,
  // 0xC0 and 0xC1, must survive.
  a->StoreBe32(d + kDeviceIndirectCommand1, 0xC0000120);
  a->StoreBe32(d + kDeviceWorkaroundBlock2, 0x40030000);
  a->StoreBe32(d + kDeviceIndirectCommand2, 0xC1000048);
  PPCContext ctx{};
  ctx.SetArg32(0, d);
  BypassGprDrainWorkaround(ctx, nullptr);
  EXPECT_EQ(ctx.Result32(), 1u);
  EXPECT_EQ(a->LoadBe32(0x40020000), 0x80000000u);
  EXPECT_EQ(a->LoadBe32(d + kDeviceIndirectCommand1), 0xC0000001u);
  EXPECT_EQ(a->LoadBe32(d + kDeviceIndirectCommand2), 0xC1000001u);
  EXPECT_EQ(a->LoadBe32(d + kDeviceIndirectAddress2), 0x40030000u);
  ASSERT_EQ(CoreMessages().size(), 1u);
  EXPECT_EQ(CoreMessages()[0],
            "Bypassed Xenos GPR-drain workaround indirect buffers with PM4_TYPE2_NOP (dummy_shader_words=288->1, "
            "dummy_24x_pointlist_words=72->1)");
  // A null device changes nothing.
  ctx.SetArg32(0, 0);
  BypassGprDrainWorkaround(ctx, nullptr);
}

TEST_F(OverrideTest, DisplayInitIsLoggedOnce) {
  RegisterReplacedFunction(kInitDisplayTargetsAddress, Record);
  PPCContext ctx{};
  ctx.SetArg32(1, 1920);
  ctx.SetArg32(2, 1080);
  ctx.SetArg32(3, 1280);
  ctx.SetArg32(4, 720);
  LogDisplayInit(ctx, nullptr);
  LogDisplayInit(ctx, nullptr);
  // The title's function runs both times; only the message is held back.
  EXPECT_EQ(calls, 2);
  ASSERT_EQ(CoreMessages().size(), 1u);
  EXPECT_EQ(CoreMessages()[0], "display targets: a 1920x1080 display, 1280x720 render targets");
}

// ---- fast boot --------------------------------------------------------------------------

constexpr uint32_t kTask = 0x40040000;
uint32_t State() { return rex::memory::CurrentArena()->LoadBe32(kTask + kBootTaskStateOffset); }
void SetState(uint32_t s) { rex::memory::CurrentArena()->StoreBe32(kTask + kBootTaskStateOffset, s); }

// The boot update stand-in moves one state on per call and reports done at 22.
void FakeBootUpdate(PPCContext& ctx, uint8_t*) {
  ++OverrideTest::calls;
  uint32_t s = State();
  SetState(s + 1);
  ctx.SetResult32(s + 1 >= 22 ? 1 : 0);
}

// Walks the boot from state 0 to the title screen: the logos are skipped at the first call, the
// fast-forward ends on the way, and the last call answers for the title's function.
TEST_F(OverrideTest, FastBootSkipsLogosAndEndsAtTheTitleScreen) {
  // The boot time is measured on this clock, which moves only when the test advances it.
  rex::FakeClockSource clock(1000);
  RegisterReplacedFunction(kBootSequenceUpdateAddress, FakeBootUpdate);
  StoreLaunchOptions({0, 0, false, true, ScreenMode::kOriginal});
  PPCContext ctx{};
  ctx.SetArg32(0, kTask);
  FastBootStateMachine(ctx, nullptr);
  EXPECT_EQ(State(), 5u);  // 0 -> 4 before the update ran, then the update
  EXPECT_TRUE(FastBootActive.load());
  while (State() < 18) {
    // Set again before each call, as the result is returned in the same register as the first
    // argument.
    ctx.SetArg32(0, kTask);
    FastBootStateMachine(ctx, nullptr);
  }
  // The fast-forward is over by state 18, well before the title screen at 22.
  EXPECT_FALSE(FastBootActive.load());
  SetState(22);
  // The clock has stood still since the first call, so the whole boot measures 250 ms.
  clock.AdvanceMicroseconds(250'000);
  int before = calls;
  ctx.SetArg32(0, kTask);
  FastBootStateMachine(ctx, nullptr);
  EXPECT_EQ(ctx.Result32(), 1u);
  EXPECT_EQ(calls, before);  // not called at the title-screen state
  auto msgs = CoreMessages();
  ASSERT_EQ(msgs.size(), 2u);
  EXPECT_EQ(msgs[0], "fast boot: the intro logos are skipped");
  EXPECT_EQ(msgs[1], "fast boot: at the title screen in 250 ms");
}

TEST_F(OverrideTest, FastBootOffOnlyCallsThrough) {
  RegisterReplacedFunction(kBootSequenceUpdateAddress, FakeBootUpdate);
  PPCContext ctx{};
  ctx.SetArg32(0, kTask);
  FastBootStateMachine(ctx, nullptr);
  // State 0 reaches the update as it is and moves on by one; with the skip it would have ended at
  // 5.
  EXPECT_EQ(State(), 1u);
  EXPECT_FALSE(FastBootActive.load());
  EXPECT_TRUE(CoreMessages().empty());
}

TEST_F(OverrideTest, FastBootDoneMessageWhenTheUpdateFinishesEarly) {
  // Reports done without moving the state, so the message must come from the result and not from
  // reaching the title-screen state.
  RegisterReplacedFunction(kBootSequenceUpdateAddress, [](PPCContext& ctx, uint8_t*) { ctx.SetResult32(1); });
  StoreLaunchOptions({0, 0, false, true, ScreenMode::kOriginal});
  PPCContext ctx{};
  // The second call finds the boot finished again and must not add a third message.
  for (int i = 0; i < 2; ++i) {
    ctx.SetArg32(0, kTask);
    FastBootStateMachine(ctx, nullptr);
  }
  auto msgs = CoreMessages();
  ASSERT_EQ(msgs.size(), 2u);
  EXPECT_TRUE(msgs[1].starts_with("fast boot: at the title screen in ")) << msgs[1];
  // This test uses no fake clock, so the number itself is left open.
  EXPECT_TRUE(msgs[1].ends_with(" ms")) << msgs[1];
}

rex::FakeClockSource* g_frame_clock = nullptr;

TEST_F(OverrideTest, RepeatFrameRunsWithinItsBudget) {
  rex::FakeClockSource clock;
  g_frame_clock = &clock;
  RecordingHostOs os;
  SetCurrentHostOs(&os);
  RegisterReplacedFunction(kRunFrameAddress, [](PPCContext& ctx, uint8_t*) {
    ++OverrideTest::calls;
    // Spoils the link register as a real call would, so the check below proves that it is put
    // back.
    ctx.lr = 0xDEAD;
    g_frame_clock->AdvanceMicroseconds(1000);
  });
  PPCContext ctx{};
  ctx.lr = 0x82001234;
  RepeatFrameDuringFastBoot(ctx, nullptr);
  EXPECT_EQ(calls, 1);  // not fast-forwarding
  FastBootActive.store(true);
  calls = 0;
  RepeatFrameDuringFastBoot(ctx, nullptr);
  // The budget starts after the first frame and is checked after each extra one: the 32nd brings
  // the elapsed time to 32 ms and ends the loop.
  EXPECT_EQ(calls, 33);  // 1 + 32 passes of 1 ms
  EXPECT_EQ(os.yields, 32);
  EXPECT_EQ(ctx.lr, 0x82001234u);
  // Without time passing it stops at 64 extra passes.
  RegisterReplacedFunction(kRunFrameAddress, [](PPCContext&, uint8_t*) { ++OverrideTest::calls; });
  calls = 0;
  RepeatFrameDuringFastBoot(ctx, nullptr);
  // The first frame and the 64 extra ones; the clock no longer moves, so only the pass limit ends
  // the loop.
  EXPECT_EQ(calls, 65);
  // The recorder lives on this test's stack, so it is taken out before the test returns.
  SetCurrentHostOs(nullptr);
  FastBootActive.store(false);
}

TEST_F(OverrideTest, BusyPollsYieldEveryFourth) {
  RecordingHostOs os;
  SetCurrentHostOs(&os);
  RegisterReplacedFunction(platform::d3d::kPollGpuProgressAddress, [](PPCContext& ctx, uint8_t*) {
    ctx.SetResult32(1);
  });
  // A new thread starts with its poll counter at 0, so of eight polls the fourth and the eighth
  // switch threads and the other six pause.
  std::thread t([] {
    PPCContext ctx{};
    for (int i = 0; i < 8; ++i) RelaxBusyPoll(ctx, nullptr);
  });
  t.join();
  EXPECT_EQ(os.switches, 2);
  EXPECT_EQ(os.pauses, 6);
  RegisterReplacedFunction(platform::d3d::kPollGpuProgressAddress, [](PPCContext& ctx, uint8_t*) {
    ctx.SetResult32(0);
  });
  PPCContext ctx{};
  // A zero result means nothing to wait for: the override returns without a pause.
  RelaxBusyPoll(ctx, nullptr);
  EXPECT_EQ(os.pauses, 6);
  SetCurrentHostOs(nullptr);
}

}  // namespace
}  // namespace host
