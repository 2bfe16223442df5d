/*
 * Calls the adapters the way guest code would: arguments go into a register context, present
 * parameters into guest memory, and results are read back from both. The fixture installs a
 * factory of recording devices and undoes everything afterwards, because the device registry is
 * global to the process and would carry over into the next test. The final test leaves the
 * adapters aside and checks the time limit on a device wait.
 */
#include "platform/d3d/guest_functions.h"

#include <gtest/gtest.h>

#include "platform/d3d/d3d_constants.h"
#include "platform/d3d/recording_device.h"
#include "rex/base/log.h"

namespace platform::d3d {
namespace {

class GuestFunctionsTest : public testing::Test {
 protected:
  void SetUp() override {
    // One 4 KB range that holds the addresses the tests use: parameters at 0x10100 and result
    // words from 0x10200.
    ASSERT_TRUE(arena->Commit(0x10000, 0x1000));
    SetDeviceFactory([](uint32_t type, const PresentParameters& p) -> std::unique_ptr<Device> {
      return std::make_unique<RecordingDevice>(p, type);
    });
  }
  void TearDown() override {
    DestroyDevices();
    SetDeviceFactory(nullptr);
  }
  rex::ppc::GuestFunction Adapter(uint32_t address) {
    for (const auto& f : D3dGuestFunctions())
      if (f.guest_address == address) return f.host_function;
    return nullptr;
  }
  // The adapters ignore the base pointer passed to them and reach memory through CurrentArena(),
  // so the tests depend on this arena being the current one.
  rex::memory::ScopedGuestArena arena;
  rex::ppc::PPCContext ctx{};
};

TEST_F(GuestFunctionsTest, AdaptersSitAtTheirAddressesInAscendingOrder) {
  auto table = D3dGuestFunctions();
  ASSERT_EQ(table.size(), 3u);
  EXPECT_EQ(table[0].guest_address, kPollGpuProgressAddress);
  EXPECT_EQ(table[1].guest_address, kKickGpuIndirectBuffersAddress);
  EXPECT_EQ(table[2].guest_address, kCreateDeviceFromParametersAddress);
  for (const auto& f : table) EXPECT_NE(f.host_function, nullptr);
}

TEST_F(GuestFunctionsTest, CreationReadsThePresentParametersBigEndian) {
  const uint32_t params = 0x10100, result = 0x10200;
  arena->StoreBe32(params, 1280);      // back-buffer width, as the host's override left it
  arena->StoreBe32(params + 4, 720);   // back-buffer height
  arena->StoreBe32(params + 8, 0x18280186);
  ctx.SetArg32(0, 0);
  ctx.SetArg32(1, kDeviceTypeDraw);
  ctx.SetArg32(2, 0);
  ctx.SetArg32(3, 1);
  ctx.SetArg32(4, params);
  ctx.SetArg32(5, result);
  Adapter(kCreateDeviceFromParametersAddress)(ctx, arena->base());
  EXPECT_EQ(ctx.Result32(), 0u);
  uint32_t handle = arena->LoadBe32(result);
  Device* d = DeviceFromHandle(handle);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d, CurrentDevice());
  EXPECT_EQ(d->present_parameters().back_buffer_width, 1280u);
  EXPECT_EQ(d->present_parameters().back_buffer_height, 720u);
  EXPECT_EQ(d->present_parameters().back_buffer_format, 0x18280186u);

  // The second object: no present parameters; it does not become the drawing device.
  ctx.SetArg32(1, kDeviceTypeSecond);
  ctx.SetArg32(4, 0);
  // A separate result word keeps the first handle in memory, so the two can be compared.
  ctx.SetArg32(5, result + 4);
  Adapter(kCreateDeviceFromParametersAddress)(ctx, arena->base());
  EXPECT_EQ(ctx.Result32(), 0u);
  EXPECT_NE(arena->LoadBe32(result + 4), handle);
  EXPECT_EQ(CurrentDevice(), d);
  EXPECT_EQ(DeviceFromHandle(0), nullptr);
}

TEST_F(GuestFunctionsTest, CreationWithoutAFactoryFails) {
  SetDeviceFactory(nullptr);
  // Capturing starts before the call so that the adapter's error line is counted.
  rex::log::ScopedCapture capture;
  ctx.SetArg32(1, kDeviceTypeDraw);
  ctx.SetArg32(4, 0);
  ctx.SetArg32(5, 0x10200);
  // A non-zero value beforehand shows that a failed creation writes 0 rather than leaving the word
  // alone.
  arena->StoreBe32(0x10200, 0xDEAD);
  Adapter(kCreateDeviceFromParametersAddress)(ctx, arena->base());
  // The result register is unsigned; failure shows only when it is read as a signed number.
  EXPECT_LT(static_cast<int32_t>(ctx.Result32()), 0);
  EXPECT_EQ(arena->LoadBe32(0x10200), 0u);
  EXPECT_EQ(capture.sink().Count("gpu", rex::log::Level::kError), 1u);
}

TEST_F(GuestFunctionsTest, KickReturnsZeroAndPollFollowsTheFrameFence) {
  ctx.SetArg32(0, 0);
  ctx.r[3] = 0;
  Adapter(kKickGpuIndirectBuffersAddress)(ctx, arena->base());
  EXPECT_EQ(ctx.Result32(), 0u);

  auto poll = Adapter(kPollGpuProgressAddress);
  poll(ctx, arena->base());
  EXPECT_EQ(ctx.Result32(), 0u);  // no device: nothing to wait for

  ctx.SetArg32(1, kDeviceTypeDraw);
  ctx.SetArg32(4, 0);
  // With a result pointer of 0 the adapter stores no handle, so the device is fetched through
  // CurrentDevice instead.
  ctx.SetArg32(5, 0);
  Adapter(kCreateDeviceFromParametersAddress)(ctx, arena->base());
  // The cast holds because the fixture's factory makes nothing but RecordingDevice.
  auto* d = static_cast<RecordingDevice*>(CurrentDevice());
  ASSERT_NE(d, nullptr);
  // Must come before the swap, which copies the latency into the fence counter. The polls then
  // find 2, 1 and 0 swaps' worth of waiting left, giving 1, 1, 0.
  d->SetGpuLatency(2);
  d->SwapBuffers(nullptr);
  std::vector<uint32_t> results;
  for (int i = 0; i < 3; ++i) {
    poll(ctx, arena->base());
    results.push_back(ctx.Result32());
  }
  EXPECT_EQ(results, (std::vector<uint32_t>{1, 1, 0}));
}

// A device whose fence never passes: its wait gives up at the limit with one log line.
class StuckDevice : public BasicDevice {
 public:
  StuckDevice() : BasicDevice(kDeviceTypeDraw, {}) {}
  // A limit of 20 ms lets the wait run out without slowing the test run.
  bool Wait() { return WaitForGpu("the frame fence", std::chrono::milliseconds(20)); }

 protected:
  // True means the GPU is still behind, so the wait can end only by its limit.
  bool OnPollGpu() override { return true; }
};

TEST(DeviceWaits, AreBoundedAndLoggedAtTheirLimit) {
  rex::log::ScopedCapture capture;
  StuckDevice d;
  EXPECT_FALSE(d.Wait());
  EXPECT_EQ(capture.sink().Count("gpu", rex::log::Level::kWarning), 1u);
}

}  // namespace
}  // namespace platform::d3d
