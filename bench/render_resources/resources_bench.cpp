// Hot paths of the display resources against baselines measured in the same run, on the
// recording device with its journal off. Compare each pair by its time per iteration:
// - SelectShaderProgram of an entry with two dimensions, with the selectors unchanged (no
//   rebind) and with one selector changed per call (a rebind of both programs), against the
//   two EnableCapability calls the selection makes every time (Select/... over Enable);
// - CreateTextureFromDds (a new texture: the header read, the texture made, every level
//   uploaded, and its release) of a 1024 x 1024 DXT1 image with its 11 levels and of a
//   512 x 512 32-bit image, against a memcpy of the same image bytes (Dds/... over Memcpy/...).
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "testing/ui/video_mode.h"
#include "platform/d3d/guest_functions.h"
#include "platform/d3d/recording_device.h"
#include "testing/kernel/kernel_fake.h"
#include "rex/memory/guest_arena.h"
#include "rex/ui/video_mode.h"
#include "testing/title_values/render_values.h"
#include "title/memory/memory.h"
#include "title/render/device/render_device.h"
#include "testing/archive/dds_builder.h"
#include "title/render/resources/shader_set.h"
#include "title/render/resources/texture_manager.h"

namespace {

namespace d3d = platform::d3d;
namespace render = title::render;

constexpr title::memory::HeapDescriptor kHeaps[4] = {
    {0, 1u << 20, 32, "bench.system"},
    {2, 4u << 20, 32, title::memory::kWriteCombinedHeapName},
    {4, 1u << 20, 128, "bench.gpu"},
    {6, 32u << 20, 32, "bench.main"},
};

// The render layer over a recording device, as the platform start-up makes it.
class ResourcesBench {
 public:
  ResourcesBench() {
    rex::kernel::ResetKernelForTest();
    title::memory::ResetMemoryManager();
    title::memory::SetHeapDescriptors(kHeaps);
    title::render::InstallRenderUpperCalls();  // the render heap's allocator, as the title's start
    title::memory::InstallAllocationHooks();
    test::title_values::InstallStandardRenderValues();
    render::ConstructRenderGlobals();
    test::ui::SetVideoModeSource([] { return rex::ui::VideoMode{1920, 1080, false}; });
    d3d::SetDeviceFactory([](uint32_t type, const d3d::PresentParameters& p) {
      return std::unique_ptr<d3d::Device>(new d3d::RecordingDevice(p, type));
    });
    render::CreateRenderDevice();
    device_ = static_cast<d3d::RecordingDevice*>(d3d::CurrentDevice());
    device_->SetRecording(false);
  }
  ~ResourcesBench() {
    render::ReleaseRenderDevice();
    d3d::DestroyDevices();
    d3d::SetDeviceFactory(nullptr);
    test::ui::SetVideoModeSource({});
    title::memory::ResetMemoryManager();
  }

 private:
  rex::memory::ScopedGuestArena arena_;
  d3d::RecordingDevice* device_ = nullptr;
};

// --- shader set -------------------------------------------------------------------------------

// Entry 1 with one program of two dimensions (selectors 3 and 0): 2 x 3 vertex and 1 x 4 pixel
// variants, each a program id of the render layer.
constexpr int32_t kSelectors[] = {3, 0};
constexpr int32_t kVertexLimits[] = {1, 2};
constexpr int32_t kPixelLimits[] = {0, 3};

struct ShaderSetFixture {
  ShaderSetFixture() {
    render::InitShaderSetState();
    render::ShaderSetState& set = render::ShaderSet();
    vertex_ids.resize(6);
    pixel_ids.resize(4);
    render::GenerateShaderPrograms(6, vertex_ids.data());
    render::GenerateShaderPrograms(4, pixel_ids.data());
    program = {7, kVertexLimits, kPixelLimits, 6, 4, vertex_ids.data(), pixel_ids.data()};
    set.entries[1] = {1, 1, &program, 2, kSelectors, nullptr};
    set.loaded = 1;
  }
  ResourcesBench bench;
  std::vector<uint32_t> vertex_ids, pixel_ids;
  render::ShaderSetProgram program{};
};

void BM_Select_Unchanged(benchmark::State& state) {
  ShaderSetFixture f;
  render::ShaderSet().ShaderSelectors[0] = 1;
  for (auto _ : state) benchmark::DoNotOptimize(render::SelectShaderProgram(1));
}
BENCHMARK(BM_Select_Unchanged);

void BM_Select_OneChanged(benchmark::State& state) {
  ShaderSetFixture f;
  int32_t value = 0;
  for (auto _ : state) {
    render::ShaderSet().ShaderSelectors[0] = value;
    value = value == 2 ? 0 : value + 1;
    benchmark::DoNotOptimize(render::SelectShaderProgram(1));
  }
}
BENCHMARK(BM_Select_OneChanged);

void BM_Enable(benchmark::State& state) {
  ShaderSetFixture f;
  for (auto _ : state) {
    render::EnableCapability(render::kVertexProgramKind);
    render::EnableCapability(render::kPixelProgramKind);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Enable);

// --- DDS images --------------------------------------------------------------------------------

std::vector<uint8_t> DdsImage(int which) {
  return which == 0 ? test::archive::DdsBuilder(1024, 1024).FourCc("DXT1").MipCount(11).Build()
                    : test::archive::DdsBuilder(512, 512).Rgb(32, true).Build();
}

void BM_Dds(benchmark::State& state) {
  ResourcesBench bench;
  render::InstallResourceTextureServices();
  render::CreateTextureManager();
  const std::vector<uint8_t> image = DdsImage(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    render::TextureRecord* r = render::CreateTextureFromDds(render::TextureManagerInstance(), 1, image.data(),
                                                            static_cast<uint32_t>(image.size()));
    benchmark::DoNotOptimize(r);
    render::ReleaseTexture(r);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * image.size()));
  render::DestroyTextureManager();
}
BENCHMARK(BM_Dds)->Arg(0)->Arg(1)->ArgName("image");

void BM_Memcpy(benchmark::State& state) {
  const std::vector<uint8_t> image = DdsImage(static_cast<int>(state.range(0)));
  std::vector<uint8_t> copy(image.size());
  for (auto _ : state) {
    std::memcpy(copy.data(), image.data(), image.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * image.size()));
}
BENCHMARK(BM_Memcpy)->Arg(0)->Arg(1)->ArgName("image");

}  // namespace
