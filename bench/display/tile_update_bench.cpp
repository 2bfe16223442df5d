// Cost of the tile renderer's worst-case texture update against a memcpy of the bytes it writes
// (1,149,952: every texel region), in the same run:
// - on the recording device with its journal off (Update_Recording over MemcpyBaseline): the
//   conversions and copies, both change flags set, every register set in mode 0 with its line
//   table on, so every texture is rebuilt and uploaded;
// - a steady frame (SteadyFrame over MemcpyBaseline): no change flag, the masks as the frame
//   before;
// - on the Vulkan device on Mesa's software driver through one present (Update_Lavapipe over
//   MemcpyBaseline): the same update, then one small quad sampling each tile texture and the
//   present, so the device's uploads of whole textures show in the figure.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "testing/ui/video_mode.h"
#include "platform/d3d/device.h"
#include "platform/d3d/recording_device.h"
#include "platform/d3d/vulkan/vulkan_device.h"
#include "testing/kernel/kernel_fake.h"
#include "rex/memory/guest_arena.h"
#include "rex/ui/video_mode.h"
#include "testing/d3d/lavapipe.h"
#include "testing/title_values/render_values.h"
#include "title/board/board.h"
#include "title/board/display/display_ram.h"
#include "title/memory/memory.h"
#include "title/display/board/board_display.h"
#include "title/display/board/tile_layers.h"
#include "title/display/display.h"
#include "title/render/device/render_device.h"
#include "title/render/render.h"

namespace {

namespace d3d = platform::d3d;
namespace display = title::display;
namespace render = title::render;

// The texel bytes one worst-case update writes: patterns, tile maps, colours, line tables and
// both masks.
constexpr size_t kUpdatedBytes = 1048576 + 32768 + 16384 + 3072 + 49152;

constexpr title::memory::HeapDescriptor kHeaps[4] = {
    {0, 1u << 20, 32, "bench.system"},
    {2, 8u << 20, 32, title::memory::kWriteCombinedHeapName},
    {4, 1u << 20, 128, "bench.gpu"},
    {6, 48u << 20, 32, "bench.main"},
};

// The render layer over the device the factory makes, the texture manager and the tile renderer,
// with a snapshot whose every set is in mode 0 with its line table on.
class TileBench {
 public:
  explicit TileBench(bool vulkan) {
    rex::kernel::ResetKernelForTest();
    title::memory::ResetMemoryManager();
    title::memory::SetHeapDescriptors(kHeaps);
    title::render::InstallRenderUpperCalls();  // the render heap's allocator, as the title's start
    title::memory::InstallAllocationHooks();
    test::title_values::InstallStandardRenderValues();
    render::ConstructRenderGlobals();
    test::ui::SetVideoModeSource([] { return rex::ui::VideoMode{1280, 720, false}; });
    if (vulkan) {
      test::d3d::UseLavapipe();
      d3d::SetDeviceFactory([](uint32_t type, const d3d::PresentParameters& p) -> std::unique_ptr<d3d::Device> {
        if (type != d3d::kDeviceTypeDraw) return std::make_unique<d3d::RecordingDevice>(p, type);
        auto made = d3d::vulkan::VulkanDevice::Create(p, {});
        if (!made) return nullptr;
        return std::move(*made);
      });
    } else {
      d3d::SetDeviceFactory([](uint32_t type, const d3d::PresentParameters& p) {
        return std::unique_ptr<d3d::Device>(new d3d::RecordingDevice(p, type));
      });
    }
    ok_ = render::CreateRenderDevice() == 1;
    if (!ok_) return;
    if (vulkan) {
      render::BuildFixedFunctionShaders();
    } else {
      static_cast<d3d::RecordingDevice*>(d3d::CurrentDevice())->SetRecording(false);
    }
    render::InstallResourceTextureServices();
    render::CreateTextureManager();
    title::board::ClearDisplayRecords();
    const uint32_t block = title::memory::HeapAllocate(6, display::kTileLayerBufferSize, 0, 16);
    ok_ = display::InitTileRenderer(block, display::kTileLayerBufferSize) == 1;
    title::board::DisplaySnapshot& s = title::board::GetDisplaySnapshot();
    const rex::MutableByteView bytes = s.Bytes();
    for (size_t i = 0; i < title::board::DisplaySnapshot::kSize; ++i) bytes.SetU8(i, static_cast<uint8_t>(i * 131));
    // Registers and ring: readers on entry 0, every set in mode 0 with its line table on.
    bytes.Fill(title::board::DisplaySnapshot::kLayerRegisterSetsOffset, 0, 36);
    for (uint32_t r = 0; r < 4; ++r) s.SetLayerRegister(0, r, 0x8000);
  }
  ~TileBench() {
    for (display::LayerTargetRecord* t :
         {&display::PageTarget(), &display::BackLayerTarget(), &display::FrontLayerTarget()}) {
      render::ReleaseRenderTargets(&t->target);
      t->texture = nullptr;
    }
    render::DestroyTextureManager();
    title::board::ClearDisplayRecords();
    render::ReleaseRenderDevice();
    d3d::DestroyDevices();
    d3d::SetDeviceFactory(nullptr);
    test::ui::SetVideoModeSource({});
    title::memory::ResetMemoryManager();
  }
  bool ok() const { return ok_; }

 private:
  rex::memory::ScopedGuestArena arena_;
  bool ok_ = false;
};

void Update() { display::UpdateTileTextures(1, 1, title::board::GetDisplaySnapshot()); }

void BM_TileUpdate_Recording(benchmark::State& state) {
  TileBench bench(false);
  if (!bench.ok()) {
    state.SkipWithError("no tile renderer");
    return;
  }
  for (auto _ : state) {
    Update();
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kUpdatedBytes));
}
BENCHMARK(BM_TileUpdate_Recording)->Unit(benchmark::kMicrosecond);

// A frame of a round as the board shows it most frames: no change flag, the tile maps and line
// tables copied and both masks taken in mode 0, their bytes as the frame before. For callgrind's
// instructions per update:
//   valgrind --tool=callgrind --collect-atstart=no
//     --toggle-collect='title::display::UpdateTileTextures(*'
//     bench_tile_update --benchmark_filter=TileUpdate_SteadyFrame
// (one command line), the inclusive count of UpdateTileTextures over its calls.
void BM_TileUpdate_SteadyFrame(benchmark::State& state) {
  TileBench bench(false);
  if (!bench.ok()) {
    state.SkipWithError("no tile renderer");
    return;
  }
  for (auto _ : state) {
    display::UpdateTileTextures(0, 0, title::board::GetDisplaySnapshot());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_TileUpdate_SteadyFrame)->Unit(benchmark::kMicrosecond);

// One 8 x 8 pixel quad sampling each tile texture in turn, so that the device takes the new
// texel data of every texture before the present.
void SampleEveryTileTexture() {
  render::SelectMatrixStack(render::kMatrixModeProjection);
  render::LoadIdentityMatrix();
  render::Ortho2D(0.0, 1280.0, 720.0, 0.0);
  render::SelectMatrixStack(render::kMatrixModeModelView);
  render::LoadIdentityMatrix();
  render::EnableClientArray(299);
  render::EnableClientArray(303);
  for (uint32_t i = 0; i < display::kTileTextureCount; ++i) {
    display::BindTileTexture(render::kTextureUnitBase, display::TileTexture(i));
    display::PageQuad quad;
    display::BuildUnitPageQuad(quad);
    for (uint32_t k = 0; k < 4; ++k) {
      quad.positions[3 * k] = quad.positions[3 * k] / 64.0f + 10.0f * static_cast<float>(i);
      quad.positions[3 * k + 1] /= 64.0f;
    }
    render::PrepareDrawState();
    display::DrawPageQuad(quad);
    render::BindTextureObject(display::TileTexture(i)->target, 0);
    render::DisableCapability(display::TileTexture(i)->target);
  }
  render::DisableClientArray(299);
  render::DisableClientArray(303);
}

void BM_TileUpdate_Lavapipe(benchmark::State& state) {
  TileBench bench(true);
  if (!bench.ok()) {
    state.SkipWithError("no Vulkan device or tile renderer");
    return;
  }
  for (auto _ : state) {
    Update();
    SampleEveryTileTexture();
    render::PresentRenderFrame();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kUpdatedBytes));
}
BENCHMARK(BM_TileUpdate_Lavapipe)->Unit(benchmark::kMicrosecond);

void BM_TileUpdate_MemcpyBaseline(benchmark::State& state) {
  std::vector<uint8_t> source(kUpdatedBytes, 0x5A), destination(kUpdatedBytes);
  for (auto _ : state) {
    std::memcpy(destination.data(), source.data(), kUpdatedBytes);
    benchmark::DoNotOptimize(destination.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kUpdatedBytes));
}
BENCHMARK(BM_TileUpdate_MemcpyBaseline)->Unit(benchmark::kMicrosecond);

}  // namespace
