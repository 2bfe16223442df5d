// Device start-up, the device lock and shared mode, present, clear and the scratch memory,
// checked on the recording device through the whole creation path.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

#include "platform/d3d/d3d_constants.h"
#include "rex/base/log.h"
#include "rex/clock/clock.h"
#include "testing/clock/fake_clock.h"
#include "testing/render/render_fixture.h"
#include "title/live/live.h"
#include "title/render/render_log.h"

namespace title::render {
namespace {

namespace d3d = platform::d3d;
using test::render::RenderTest;

// Whether `expected` appears in `journal` in this order (other lines may come between).
::testing::AssertionResult InOrder(const std::vector<std::string>& journal, const std::vector<std::string>& expected) {
  // `at` is the index just past the last match, so each expected line has to be found strictly
  // after the one before it, and a line expected twice needs two entries. With a journal A, B, A,
  // expecting A, A matches index 0, then searches from 1 and finds 2.
  size_t at = 0;
  for (const std::string& e : expected) {
    auto it = std::find(journal.begin() + static_cast<std::ptrdiff_t>(at), journal.end(), e);
    if (it == journal.end()) {
      std::string all;
      for (const auto& j : journal) all += "\n  " + j;
      // `at` equals the number of journal lines already passed. A line that exists but came too
      // early is reported here as missing too, which is why the whole journal is printed.
      return ::testing::AssertionFailure() << "\"" << e << "\" missing after line " << at << ":" << all;
    }
    at = static_cast<size_t>(it - journal.begin()) + 1;
  }
  return ::testing::AssertionSuccess();
}

// Compares whole lines, so the arguments written in a journal line are part of the match.
size_t Count(const std::vector<std::string>& journal, const std::string& line) {
  return static_cast<size_t>(std::count(journal.begin(), journal.end(), line));
}

class DeviceStartTest : public RenderTest {};

TEST_F(DeviceStartTest, BackBufferFollowsTheVideoMode) {
  struct Case {
    bool interlaced;
    uint32_t height;
    uint32_t width_out, height_out;
  };
  // 719 and 720 pin the boundary for interlaced modes: below 720 lines the back buffer is
  // 1280x720, from 720 on it is 1920x1080. Progressive modes ignore the height, so 480 and 2160
  // give the same size.
  for (const Case& c : {Case{true, 480, 1280, 720}, Case{true, 719, 1280, 720}, Case{true, 720, 1920, 1080},
                        Case{true, 721, 1920, 1080}, Case{false, 480, 1920, 1080}, Case{false, 2160, 1920, 1080}}) {
    SCOPED_TRACE(testing::Message() << c.interlaced << " " << c.height);
    d3d::RecordingDevice& d = CreateDevice({1920, c.height, c.interlaced});
    EXPECT_EQ(d.present_parameters().back_buffer_width, c.width_out);
    EXPECT_EQ(d.present_parameters().back_buffer_height, c.height_out);
    ASSERT_NE(globals().backBufferSurface, nullptr);
    EXPECT_EQ(globals().backBufferSurface->width, c.width_out);
    EXPECT_EQ(globals().frontBufferTexture->height, c.height_out);
    EXPECT_EQ(globals().defaultWidth, c.width_out);
    EXPECT_EQ(globals().defaultHeight, c.height_out);
    // Drops this case's recording devices before the next iteration creates its own; nothing reads
    // `d` past this point.
    devices_.reset();
  }
}

// The host's override stands at the creation address and writes the guest size over the
// record's first two words: the device and both surfaces take it.
TEST_F(DeviceStartTest, GuestSizeFromTheOverrideReachesEverySurface) {
  // The handler changes the record first and forwards the call second, because the real creation
  // function reads the size from that record. Without the forwarding no device would be made at
  // all.
  rex::ppc::RegisterFunction(d3d::kCreateDeviceFromParametersAddress, [](rex::ppc::PPCContext& ctx, uint8_t* base) {
    // A zero argument means there is no record to change; the call is still forwarded.
    if (uint32_t p = ctx.Arg32(4)) {
      rex::memory::CurrentArena()->StoreBe32(p, 1600);
      rex::memory::CurrentArena()->StoreBe32(p + 4, 900);
    }
    // Looks up the library's own function by address and calls it directly. Going through the
    // registered address would enter this same handler again.
    for (const auto& f : d3d::D3dGuestFunctions())
      if (f.guest_address == d3d::kCreateDeviceFromParametersAddress) f.host_function(ctx, base);
  });
  d3d::RecordingDevice& d = CreateDevice();
  EXPECT_EQ(d.present_parameters().back_buffer_width, 1600u);
  EXPECT_EQ(d.present_parameters().back_buffer_height, 900u);
  EXPECT_EQ(globals().backBufferSurface->width, 1600u);
  EXPECT_EQ(globals().backBufferSurface->height, 900u);
  EXPECT_EQ(globals().frontBufferTexture->width, 1600u);
  EXPECT_EQ(globals().frontBufferTexture->height, 900u);
  // The defaults must follow the size as it stands after the creation call, not the size the
  // start-up first asked for.
  EXPECT_EQ(globals().defaultWidth, 1600u);
  EXPECT_EQ(globals().defaultHeight, 900u);
}

TEST_F(DeviceStartTest, StartUpRunsInOrderAndShowsABlackFirstFrame) {
  // Sets up the recording devices by hand and calls CreateRenderDevice itself, so that its return
  // value can be checked.
  devices_ = std::make_unique<test::render::RecordingDevices>();
  ASSERT_EQ(CreateRenderDevice(), 1u);
  d3d::RecordingDevice& d = device();
  const auto& p = d.present_parameters();
  EXPECT_EQ(p.back_buffer_format, 0x18280186u);
  EXPECT_EQ(p.swap_effect, 1u);
  EXPECT_EQ(p.auto_depth_stencil_format, 0x2DA00196u);
  EXPECT_EQ(p.refresh_rate, 60u);
  EXPECT_EQ(p.disable_auto_back_buffer, 1u);
  EXPECT_EQ(p.disable_auto_front_buffer, 1u);
  EXPECT_EQ(p.front_buffer_format, 0x28280106u);
  EXPECT_EQ(d3d::CompilerGlobalFlag(), 1u);
  ASSERT_NE(DevicePointers().secondDevice, nullptr);
  EXPECT_EQ(DevicePointers().secondDevice->device_type(), d3d::kDeviceTypeSecond);
  // One counter numbers the objects of all kinds: surf1, tex2, vb3, and so on up to vb25. An
  // object created earlier or additionally therefore shifts the names after it. The closing lines
  // are the first frame: the clear fills the surface, the resolve copies it into tex2, and the
  // swap shows tex2, so these three cannot change places.
  EXPECT_TRUE(InOrder(d.journal(), {
                                       "SetDeviceParameterA(1)",
                                       "SetDeviceParameterB(0)",
                                       "SetDeviceModeFlagA(1)",
                                       "CreateSurfaceObject(1920, 1080, 0x18280186, 0) -> surf1",
                                       "CreateTextureObject(1920, 1080, 1, 1, 0x28280106, 3) -> tex2",
                                       "BindRenderTargetSurface(0, surf1)",
                                       "BindDepthStencilSurface(null)",
                                       "SetScissorRegion(0, 0, 4095, 4095)",
                                       "CreateVertexBufferResource(1310720, 0) -> vb3",
                                       "LockVertexBuffer(vb3, 0, 0, 0x1000)",
                                       "UnlockVertexBuffer(vb3)",
                                       "CreateVertexBufferResource(1310720, 0) -> vb4",
                                       "CreateVertexLayout(4) -> decl5",
                                       "CreateVertexLayout(12) -> decl22",
                                       "CreateIndexBufferResource(163840, 0, 1) -> ib23",
                                       "LockIndexBuffer(ib23, 0, 0, 0x1000)",
                                       "CreateIndexBufferResource(163840, 0, 1) -> ib24",
                                       "SetVertexFetchConstant(0, null, 0, 0, 0x1)",
                                       "SetVertexFetchConstant(15, null, 0, 0, 0x20)",
                                       "CreateVertexBufferResource(192, 0) -> vb25",
                                       "LockVertexBuffer(vb25, 0, 0, 0x1000)",
                                       "UnlockVertexBuffer(vb25)",
                                       "SetSwapCallback()",
                                       "SetFrameCallbackB()",
                                       "ResetDeviceFrameState()",
                                       "ClearRenderTarget(0, 0x1, 0x00000000, 1, 0)",
                                       "ResolveRenderTarget(0x0, (0, 0, 1920, 1080), tex2, (0, 0), 0, 0)",
                                       "SplitShaderRegisters(0, 64, 64)",
                                       "SwapBuffers(tex2)",
                                       "SplitShaderRegisters(0, 48, 80)",
                                   }));
  // InOrder lets extra lines pass, so a second clear or swap during start-up would go unnoticed
  // there; the exact counts here catch it.
  ASSERT_EQ(d.clears().size(), 1u);
  EXPECT_EQ(d.clears()[0].colour, 0u);  // black
  ASSERT_EQ(d.swaps().size(), 1u);
  EXPECT_EQ(d.swaps()[0], globals().frontBufferTexture);
  // Start-up ends on the title's own split. Both splits share out the same 128 registers: 64 + 64
  // around the swap, 48 + 80 otherwise.
  EXPECT_EQ(d.shader_split_vertex(), 48u);
  EXPECT_EQ(d.shader_split_pixel(), 80u);
  EXPECT_EQ(d.pending_state[0] & kPendingBitsFirst, 0u);
  EXPECT_EQ(d.pending_state[1] & kPendingBitsSecond, 0u);
  // The 480 query objects: counts 1, 1, 2, ..., 14 in each group.
  EXPECT_NE(globals().deviceHelperObjects[31][14], nullptr);
  // The count equals the second index except at index 0, which gets 1 instead of 0. With 32 groups
  // of 15, [31][14] above is the last of the 480.
  EXPECT_EQ(static_cast<d3d::InertObject*>(globals().deviceHelperObjects[0][0])->count, 1u);
  EXPECT_EQ(static_cast<d3d::InertObject*>(globals().deviceHelperObjects[5][7])->count, 7u);
  EXPECT_EQ(static_cast<d3d::InertObject*>(globals().deviceHelperObjects[5][7])->type, 9u);
}

// The start-up bookkeeping's block, one 40-byte record from the render allocator, takes as many
// records as the title's count gives, never more than the one it holds.
TEST_F(DeviceStartTest, TheBookkeepingBlockTakesTheTitlesRecordCount) {
  const struct {
    uint32_t count;
    uint32_t block_count, state_word, field;  // words 24 and 36, the 16-bit field at 28
  } cases[] = {{0, 0, 0, 0}, {1, 1, 3, 0xFFFF}, {2, 1, 3, 0xFFFF}};
  devices_ = std::make_unique<test::render::RecordingDevices>();
  ASSERT_EQ(CreateRenderDevice(), 1u);
  for (const auto& c : cases) {
    // The count is read while the block is being set up, so it has to be stored before
    // InitSharedObject runs.
    SetSharedObjectRecordCount(c.count);
    InitSharedObject();  // as the start-up does, with a new block
    // Read again on each pass, since the call above has just replaced the block and an address
    // from the previous pass would show the old one.
    const uint32_t block = StartupBookkeepingRecord().blockAddress;
    ASSERT_NE(block, 0u);
    EXPECT_EQ(arena().LoadBe32(block + 24), c.block_count) << c.count;
    EXPECT_EQ(arena().LoadBe32(block + 36), c.state_word) << c.count;
    EXPECT_EQ(arena().LoadBe16(block + 28), c.field) << c.count;
  }
  // The count lives outside the devices, so it is put back to 0 for the tests that follow.
  SetSharedObjectRecordCount(0);
}

TEST_F(DeviceStartTest, PresentMarksPendingBitsAndSplitsAroundTheSwap) {
  d3d::RecordingDevice& d = CreateDevice();
  uint64_t pending_at_swap = 0;
  uint32_t split_at_swap = 0;
  // Takes the place of the swap callback set at start-up, so it has to come after CreateDevice. It
  // samples the state in the middle of the present, because both values have changed back by the
  // time PresentRenderFrame returns.
  d.SetSwapCallback([&] {
    pending_at_swap = d.pending_state[0];
    split_at_swap = d.shader_split_vertex();
  });
  // Comes after SetSwapCallback, which writes a journal line of its own that the exact comparison
  // below would trip over.
  d.ClearJournal();
  PresentRenderFrame();
  // Compares the full journal, unlike InOrder, so any additional device call fails. A present does
  // not clear: that is left to ClearRenderBuffers.
  EXPECT_EQ(d.journal(), (std::vector<std::string>{
                             "ResetDeviceFrameState()",
                             "ResolveRenderTarget(0x0, (0, 0, 1920, 1080), tex2, (0, 0), 0, 0)",
                             "SplitShaderRegisters(0, 64, 64)",
                             "SwapBuffers(tex2)",
                             "SplitShaderRegisters(0, 48, 80)",
                         }));
  // Requires all the bits of the mask to be set at the swap; bits outside it may have any value.
  // After the present none of them may remain.
  EXPECT_EQ(pending_at_swap & kPendingBitsFirst, kPendingBitsFirst);
  EXPECT_EQ(split_at_swap, 64u);
  EXPECT_EQ(d.pending_state[0] & kPendingBitsFirst, 0u);
  EXPECT_EQ(d.pending_state[1] & kPendingBitsSecond, 0u);
}

// A device that cannot be made, or a resource that cannot, makes the start-up report 0; the
// frames after it touch nothing that is missing.
TEST_F(DeviceStartTest, FailuresReturnZeroAndLaterFramesStaySafe) {
  rex::log::ScopedCapture capture;
  {
    test::render::RecordingDevices devices;
    // Refuses only the second device type, so the start-up fails after the first device has been
    // made. That first device is kept and not rolled back, as the check below shows.
    d3d::SetDeviceFactory([](uint32_t type, const d3d::PresentParameters& p) -> std::unique_ptr<d3d::Device> {
      if (type == d3d::kDeviceTypeSecond) return nullptr;
      return std::make_unique<d3d::RecordingDevice>(p, type);
    });
    EXPECT_EQ(CreateRenderDevice(), 0u);
    EXPECT_NE(d3d::CurrentDevice(), nullptr);  // the first device exists
  }
  {
    test::render::RecordingDevices devices;
    // An override that asks for an empty back buffer: no surface, no front buffer.
    rex::ppc::RegisterFunction(d3d::kCreateDeviceFromParametersAddress, [](rex::ppc::PPCContext& ctx, uint8_t* base) {
      // A zero in the first word is enough to make the size empty; the second word keeps its
      // value.
      if (uint32_t p = ctx.Arg32(4)) rex::memory::CurrentArena()->StoreBe32(p, 0);
      for (const auto& f : d3d::D3dGuestFunctions())
        if (f.guest_address == d3d::kCreateDeviceFromParametersAddress) f.host_function(ctx, base);
    });
    EXPECT_EQ(CreateRenderDevice(), 0u);
    EXPECT_EQ(Globals().backBufferSurface, nullptr);
    // Here a device exists but its back buffer and front buffer do not, so the present has to
    // leave out the swap instead of passing a null texture on.
    PresentRenderFrame();
    ClearRenderBuffers(0x4500);
    EXPECT_TRUE(devices.draw()->swaps().empty());
  }
  // The capture was opened before both blocks, so it still holds the message logged while the
  // second one ran.
  const auto messages = capture.sink().Messages("render");
  EXPECT_TRUE(std::any_of(messages.begin(), messages.end(),
                          [](const std::string& m) { return m.find("back-buffer surface") != std::string::npos; }));
  // Without any device the public operations do nothing.
  PresentRenderFrame();
  ClearRenderBuffers(0x4500);
  // Repeats the present between the two mode switches, so the switching and locking code meets a
  // null device as well.
  EnterSharedDeviceMode();
  PresentRenderFrame();
  LeaveSharedDeviceMode();
}

TEST_F(DeviceStartTest, AllocatorHooks) {
  rex::log::ScopedCapture capture;
  EXPECT_EQ(CurrentRenderAllocate(), &title::memory::RenderHeapAllocate);
  const uint32_t block = CallRenderAlloc(16);
  EXPECT_NE(block, 0u);
  CallRenderFree(block);
  // Freeing 0 is allowed and logs nothing; the exact error count at the end depends on that.
  CallRenderFree(0);
  static uint32_t asked = 0;
  // The hook returns the requested size as the address, so getting 7 back proves that it was
  // called, and with the size unrounded. `asked` is static because a lambda without captures can
  // still use it. The null second argument leaves the current free hook in place.
  SetRenderAllocator([](uint32_t size) { return asked = size; }, nullptr);
  EXPECT_EQ(CallRenderAlloc(7), 7u);
  EXPECT_EQ(CurrentRenderFree(), &title::memory::HookFree);  // kept
  ResetRenderAllocator();
  EXPECT_EQ(CallRenderAlloc(16), 0u);  // no hook: fails, logged
  CallRenderFree(0x1234);
  // The two errors are the allocation and the free made after the reset; the calls before it add
  // none.
  EXPECT_EQ(capture.sink().Count("render", rex::log::Level::kError), 2u);
}

TEST_F(DeviceStartTest, FrameIntervals) {
  // The Live layer's microsecond clock over a fake counter of 50 ticks per microsecond.
  rex::FakeClockSource clock;
  title::live::GetOnlineState().ticks_per_microsecond = 50;
  // The first reading has nothing to measure from and gives 0. 250 - 100 gives 150 and a repeated
  // time gives 0. Going back to 240 gives 0 instead of wrapping to a huge unsigned value, yet 240
  // is still stored, so the last interval is 300 - 240 = 60.
  const uint64_t times[] = {100, 250, 250, 240, 300};
  const uint32_t expected[] = {0, 150, 0, 0, 60};
  for (size_t i = 0; i < std::size(times); ++i) {
    // The fake counter is in ticks, so each time is multiplied by the 50 ticks per microsecond set
    // above.
    clock.Set(times[i] * 50);
    FrameIntervalCallbackA();
    EXPECT_EQ(Globals().frameTiming.intervalA, expected[i]);
  }
  EXPECT_EQ(Globals().frameTiming.timeA, 300u);
  EXPECT_EQ(Globals().frameTiming.previousTimeA, 240u);
  EXPECT_EQ(Globals().frameTiming.intervalB, 0u);  // the other measurement is its own
  // Both run at every swap.
  CreateDevice();
  // The first present brings both measurements to 1000, whatever they held before; the second then
  // gives 1016 - 1000 = 16 for each.
  clock.Set(1000 * 50);
  PresentRenderFrame();
  clock.Set(1016 * 50);
  PresentRenderFrame();
  EXPECT_EQ(Globals().frameTiming.intervalA, 16u);
  EXPECT_EQ(Globals().frameTiming.intervalB, 16u);
  // The online state is shared with other tests, so the rate set above is taken back.
  title::live::GetOnlineState().ticks_per_microsecond = 0;
}

// --- lock and shared mode ------------------------------------------------------------------------

class DeviceLockTest : public RenderTest {};

TEST_F(DeviceLockTest, DepthTakesAndReleasesTheDeviceOnce) {
  d3d::RecordingDevice& d = CreateDevice();
  LockRenderDevice();  // exclusive: nothing
  UnlockRenderDevice();
  // In exclusive mode the lock pair makes no device call and does not count depth. The empty
  // journal also relies on CreateDevice handing over the device with the start-up lines already
  // cleared.
  EXPECT_TRUE(d.journal().empty());
  EXPECT_EQ(Globals().lockDepth, 0);
  EnterSharedDeviceMode();
  // The split goes back to 64/64 while the device is still held; after UnlockDevice the call would
  // be made without owning it.
  EXPECT_EQ(d.journal(), (std::vector<std::string>{"SplitShaderRegisters(0, 64, 64)", "UnlockDevice()"}));
  // Outside a lock, shared mode keeps the device in sharedDevice alone; ownedDevice stays null
  // until a lock fills it.
  EXPECT_EQ(DevicePointers().ownedDevice, nullptr);
  EXPECT_EQ(DevicePointers().sharedDevice, &d);
  EXPECT_EQ(d.pending_state[0] & kPendingBitsFirst, kPendingBitsFirst);
  d.ClearJournal();
  EnterSharedDeviceMode();  // already shared: nothing
  EXPECT_TRUE(d.journal().empty());
  // Lock, lock, unlock, unlock. Only the steps from 0 to 1 and from 1 to 0 reach the device, so
  // these four calls leave a single LockDevice and UnlockDevice pair in the journal.
  const int32_t depths[] = {1, 2, 1, 0};
  for (int i = 0; i < 4; ++i) {
    if (i < 2) LockRenderDevice();
    else UnlockRenderDevice();
    EXPECT_EQ(Globals().lockDepth, depths[i]);
    EXPECT_EQ(DevicePointers().ownedDevice, depths[i] > 0 ? &d : nullptr);
  }
  EXPECT_EQ(d.journal(), (std::vector<std::string>{"LockDevice()", "SplitShaderRegisters(0, 48, 80)",
                                                   "SplitShaderRegisters(0, 64, 64)", "UnlockDevice()"}));
  // An unlock without its lock is ignored (logged); the next lock still takes the device.
  {
    rex::log::ScopedCapture capture;
    // The depth must stay at 0 here. If it fell to -1, the next lock would raise it to 0 and not
    // be seen as the outermost one.
    UnlockRenderDevice();
    EXPECT_EQ(capture.sink().Count("render", rex::log::Level::kWarning), 1u);
  }
  EXPECT_EQ(Globals().lockDepth, 0);
  d.ClearJournal();
  LockRenderDevice();
  EXPECT_EQ(Count(d.journal(), "LockDevice()"), 1u);
  UnlockRenderDevice();
  d.ClearJournal();
  LeaveSharedDeviceMode();
  // Leaving mirrors entering: the device is taken first, then the title's split is set. No
  // UnlockDevice follows, because exclusive mode keeps the device held.
  EXPECT_EQ(d.journal(), (std::vector<std::string>{"LockDevice()", "SplitShaderRegisters(0, 48, 80)"}));
  EXPECT_EQ(DevicePointers().ownedDevice, &d);
  EXPECT_EQ(DevicePointers().sharedDevice, nullptr);
  EXPECT_EQ(d.pending_state[0] & kPendingBitsFirst, 0u);
  d.ClearJournal();
  LeaveSharedDeviceMode();  // exclusive: nothing
  EXPECT_TRUE(d.journal().empty());
  EXPECT_TRUE(d.violations().empty());
}

TEST_F(DeviceLockTest, ASwitchForgetsAHeldLock) {
  d3d::RecordingDevice& d = CreateDevice();
  EnterSharedDeviceMode();
  LockRenderDevice();
  LockRenderDevice();
  // Switches while two lock levels are open, with no matching unlocks; the switch itself has to
  // bring the depth back to 0.
  LeaveSharedDeviceMode();
  EXPECT_EQ(Globals().lockDepth, 0);
  EnterSharedDeviceMode();
  // Another thread can take the device: the levels of the forgotten lock were given back.
  std::thread other([] {
    // If the main thread still held a level, this call would keep waiting and join() would not
    // return, so a failure shows as a hang and not as a failed check.
    LockRenderDevice();
    UnlockRenderDevice();
  });
  other.join();
  EXPECT_EQ(Globals().lockDepth, 0);
  LeaveSharedDeviceMode();
  (void)d;
}

TEST_F(DeviceLockTest, LockedCallsFromTwoThreadsNeverOverlap) {
  d3d::RecordingDevice& d = CreateDevice();
  // Switched off before the threads start, so their 1800 calls store no records. Violations and
  // the frame count are still kept.
  d.SetRecording(false);
  EnterSharedDeviceMode();
  // Holds both threads until both exist; otherwise the first could finish its loop before the
  // second had begun, and nothing would compete for the lock.
  std::atomic<bool> go{false};
  auto work = [&go] {
    while (!go.load()) std::this_thread::yield();
    for (int i = 0; i < 300; ++i) {
      ClearRenderBuffers(0x4500);
      PresentRenderFrame();
      SetScissor(0, 0, 10, 10);
    }
  };
  std::thread a(work), b(work);
  go = true;
  a.join();
  b.join();
  LeaveSharedDeviceMode();
  // The message is evaluated only when the check fails, so front() is not called on an empty list.
  EXPECT_TRUE(d.violations().empty()) << d.violations().front();
  EXPECT_EQ(d.swaps().size(), 0u);  // recording off: no records
  // One frame from the start-up plus 2 threads x 300 presents.
  EXPECT_EQ(d.frame_count(), 1u + 600u);
}

// --- present, scratch, clear --------------------------------------------------------------------

class ScratchTest : public RenderTest {};

TEST_F(ScratchTest, BumpAllocationRoundingAndRoom) {
  CreateDevice();
  auto& b = Globals().vertexScratch.buffers[0];
  // Starts at a value that no call here returns, to show that the offset is written even when it
  // is 0.
  uint32_t offset = 99;
  EXPECT_EQ(AllocGpuScratch(1, &offset), b.baseAddress);
  EXPECT_EQ(offset, 0u);
  // Sizes round up to multiples of 16: 1 takes 16 bytes, so this block starts at 16, and 20 takes
  // 32, which brings `used` to 48.
  EXPECT_EQ(AllocGpuScratch(20, &offset), b.baseAddress + 16);
  EXPECT_EQ(offset, 16u);
  EXPECT_EQ(b.used, 48u);
  EXPECT_EQ(AllocGpuScratch(0, nullptr), b.baseAddress + 48);  // nothing taken
  // 16 bytes left: 17 do not fit and change nothing, 16 do.
  b.used = kVertexScratchBytes - 16;
  // `used` and `nextAddress` describe the same position and have to be moved together.
  b.nextAddress = b.baseAddress + b.used;
  EXPECT_EQ(AllocGpuScratch(17, &offset), nullptr);
  EXPECT_EQ(b.used, kVertexScratchBytes - 16);
  EXPECT_EQ(AllocGpuScratch(16, &offset), b.baseAddress + kVertexScratchBytes - 16);
  // Adding 15 to this size in 32 bits would wrap to 8 and round down to 0, which would look like
  // the empty request that succeeds above.
  EXPECT_EQ(AllocGpuScratch(0xFFFFFFF9u, &offset), nullptr);  // rounding does not wrap
  // The 16-byte request has filled the buffer, so even one byte fails, and the copy reports it by
  // returning 0.
  EXPECT_EQ(CopyToGpuScratch("x", 1, nullptr), 0u);
}

TEST_F(ScratchTest, PresentsAlternateTheBuffers) {
  CreateDevice();
  RenderGlobals& g = Globals();
  uint8_t* first = AllocGpuScratch(64, nullptr);
  EXPECT_EQ(first, g.vertexScratch.buffers[0].baseAddress);
  PresentRenderFrame();
  EXPECT_EQ(g.scratchFrame, 1u);
  // Allocation follows scratchFrame, so the first block after a present starts at the base of the
  // other buffer.
  EXPECT_EQ(AllocGpuScratch(16, nullptr), g.vertexScratch.buffers[1].baseAddress);
  EXPECT_EQ(g.vertexScratch.buffers[0].used, 64u);  // the last frame's data stays
  PresentRenderFrame();
  EXPECT_EQ(g.scratchFrame, 0u);
  // A buffer is emptied when its turn comes round again, not when it is left, so its data lasts
  // through one more frame.
  EXPECT_EQ(g.vertexScratch.buffers[0].used, 0u);
  EXPECT_EQ(AllocGpuScratch(16, nullptr), first);
  EXPECT_EQ(g.indexScratch.buffers[0].nextAddress, g.indexScratch.buffers[0].baseAddress);
}

TEST_F(ScratchTest, CopiedBytesReachTheGpuOnlyThroughTheFlush) {
  CreateDevice();
  d3d::VertexBuffer* vb = Globals().vertexScratch.buffers[0].buffer;
  const uint8_t bytes[24] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24};
  uint8_t* plain = AllocGpuScratch(sizeof(bytes), nullptr);
  std::memcpy(plain, bytes, sizeof(bytes));  // written, not flushed
  // gpu() shows the bytes the device sees. The source starts with 1, so a 0 here means the plain
  // write has not arrived.
  EXPECT_EQ(vb->gpu()[0], 0);
  uint32_t offset = 0;
  ASSERT_EQ(CopyToGpuScratch(bytes, sizeof(bytes), &offset), 1u);
  // The 24 plain bytes above took 32 after rounding, so the copy lands at 32.
  EXPECT_EQ(offset, 32u);
  EXPECT_EQ(std::memcmp(vb->gpu() + offset, bytes, sizeof(bytes)), 0);
  // The flush covers the copied range and not the whole buffer, otherwise the earlier bytes would
  // have been carried along.
  EXPECT_EQ(vb->gpu()[0], 0);  // the plain write still has not reached it
}

TEST_F(ScratchTest, DroppedDrawsAreCountedAndLoggedOncePerFrame) {
  CreateDevice();
  rex::log::ScopedCapture capture;
  NoteDroppedDraw({});
  NoteDroppedDraw({});
  EXPECT_EQ(capture.sink().Count("render", rex::log::Level::kWarning), 1u);
  // The present allows the warning again for the next frame but does not reset the total, which
  // reaches 3 below.
  PresentRenderFrame();
  NoteDroppedDraw({});
  EXPECT_EQ(capture.sink().Count("render", rex::log::Level::kWarning), 2u);
  EXPECT_EQ(Globals().droppedDraws, 3u);
}

TEST_F(ScratchTest, ClearMasksGiveTheDeviceFlags) {
  d3d::RecordingDevice& d = CreateDevice();
  struct Case {
    uint32_t mask;
    uint32_t flags;  // 0: no clear
  };
  // The flags add up bit by bit: 0x4000 gives 0xF and 0x0400 gives 0x20, and 0x4100 shows that
  // 0x0100 adds 0x10. Together 0x4500 gives 0x3F. A mask with none of these bits makes no clear
  // call.
  for (Case c : {Case{0x4100, 0x1F}, Case{0x4500, 0x3F}, Case{0x4000, 0xF}, Case{0x0400, 0x20}, Case{0x0001, 0}}) {
    d.ClearRecords();
    ClearRenderBuffers(c.mask);
    if (c.flags == 0) {
      EXPECT_TRUE(d.clears().empty()) << c.mask;
      continue;
    }
    ASSERT_EQ(d.clears().size(), 1u) << c.mask;
    EXPECT_EQ(d.clears()[0].flags, c.flags) << c.mask;
  }
  // The clear values come from the state record.
  Globals().stateBlock.current.color.clearColorPacked = 0xFF102030;
  Globals().stateBlock.current.depth.clearDepth = 0.25f;
  Globals().stateBlock.current.clearStencil = 7;
  d.ClearRecords();
  ClearRenderBuffers(0x4500);
  EXPECT_EQ(d.clears()[0].colour, 0xFF102030u);
  // 0.25 has an exact binary form, so comparing floats for equality is sound here.
  EXPECT_EQ(d.clears()[0].depth, 0.25f);
  EXPECT_EQ(d.clears()[0].stencil, 7u);
  // In shared mode a mask without clear bits still locks and unlocks.
  EnterSharedDeviceMode();
  d.ClearJournal();
  // The lock is taken whatever the mask holds, so the pair must balance even when there is nothing
  // to clear.
  ClearRenderBuffers(0x0001);
  EXPECT_EQ(Count(d.journal(), "LockDevice()"), 1u);
  EXPECT_EQ(Count(d.journal(), "UnlockDevice()"), 1u);
  EXPECT_EQ(Count(d.journal(), "ClearRenderTarget(0, 0x0, 0x00000000, 1, 0)"), 0u);
  LeaveSharedDeviceMode();
}

}  // namespace
}  // namespace title::render
