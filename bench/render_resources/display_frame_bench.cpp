// One frame of the display singleton on the Vulkan device (Mesa's software driver) against the
// graphics device's composite baseline of bench/gpu (Baseline_CompositeClearResolveDraw: a
// 1280 x 720 target cleared, copied into a picture, the picture drawn over 1920 x 1080 and the
// screen copied into the front buffer, all with Vulkan directly), which this program also
// runs: compare DisplayFrame_AllPasses over Baseline_CompositeClearResolveDraw. What only ours
// does is the title's side: the render layer's state and its passes' bookkeeping, and the
// overlays' state. The frame runs every pass with the board and
// overlay stand-ins drawing nothing: the clear, drawing into the 1280 x 720 set, its resolve and
// the composite with the shader set's entry 4 onto the 1920 x 1080 screen, the overlays' state,
// and the present, waited for.
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>
#include <vector>

#include "testing/ui/video_mode.h"
#include "platform/d3d/d3d_constants.h"
#include "platform/d3d/guest_functions.h"
#include "platform/d3d/recording_device.h"
#include "platform/d3d/vulkan/vulkan_device.h"
#include "testing/files/scripted_file_api.h"
#include "testing/kernel/kernel_fake.h"
#include "rex/memory/guest_arena.h"
#include "rex/ppc/function_table.h"
#include "rex/ui/video_mode.h"
#include "testing/d3d/lavapipe.h"
#include "testing/title_values/render_values.h"
#include "title/memory/memory.h"
#include "title/files/files.h"
#include "title/files/files_constants.h"
#include "title/render/device/render_device.h"
#include "title/render/resources/display_passes.h"
#include "title/render/resources/texture_manager.h"

namespace {

namespace d3d = platform::d3d;
namespace render = title::render;

constexpr title::memory::HeapDescriptor kHeaps[4] = {
    {0, 1u << 20, 32, "bench.system"},
    {2, 16u << 20, 32, title::memory::kWriteCombinedHeapName},
    {4, 1u << 20, 128, "bench.gpu"},
    {6, 32u << 20, 32, "bench.main"},
};

// The render layer on a 1920 x 1080 Vulkan device with the display at 1920 x 1080 and the
// render mode at 1280 x 720, the shader set from the built archive, and the display singleton.
class DisplayFrame {
 public:
  DisplayFrame() {
    test::d3d::UseLavapipe();
    rex::kernel::ResetKernelForTest();
    title::memory::ResetMemoryManager();
    title::memory::SetHeapDescriptors(kHeaps);
    title::render::InstallRenderUpperCalls();  // the render heap's allocator, as the title's start
    title::memory::InstallAllocationHooks();
    test::title_values::InstallStandardRenderValues();
    render::ConstructRenderGlobals();
    render::InitSecondModeRecord();
    rex::ppc::RegisterFunction(d3d::kCreateDeviceFromParametersAddress, [](rex::ppc::PPCContext& ctx, uint8_t* base) {
      if (uint32_t p = ctx.Arg32(4)) {
        rex::memory::CurrentArena()->StoreBe32(p, 1920);
        rex::memory::CurrentArena()->StoreBe32(p + 4, 1080);
      }
      for (const auto& f : d3d::D3dGuestFunctions())
        if (f.guest_address == d3d::kCreateDeviceFromParametersAddress) f.host_function(ctx, base);
    });
    test::ui::SetVideoModeSource([] { return rex::ui::VideoMode{1920, 1080, false}; });
    d3d::SetDeviceFactory([](uint32_t type, const d3d::PresentParameters& p) -> std::unique_ptr<d3d::Device> {
      if (type != d3d::kDeviceTypeDraw) return std::make_unique<d3d::RecordingDevice>(p, type);
      auto device = d3d::vulkan::VulkanDevice::Create(p, {});
      return device ? std::move(*device) : nullptr;
    });
    render::CreateRenderDevice();
    device_ = d3d::CurrentDevice();
    render::BuildFixedFunctionShaders();
    render::SetVideoModes(9, 6);
    std::ifstream archive(ZQR_SHADER_ARCHIVE, std::ios::binary);
    files_.AddFile(std::string(title::files::kProgramDataRoot) + title::files::kFileRootSeparator + "shaders.farc",
                   std::vector<uint8_t>(std::istreambuf_iterator<char>(archive), {}));
    title::files::AcquireFileSystem();
    title::files::StartFileSystem();
    render::InitShaderSetState();
    render::LoadShaderSet();
    render::InstallResourceTextureServices();
    render::CreateTextureManager();
    render::CreateDisplaySingleton();
  }
  ~DisplayFrame() {
    render::DestroyDisplaySingleton();
    render::DestroyTextureManager();
    title::files::ShutdownFileRequests();
    title::files::StopFileSystem();
    title::files::ReleaseFileSystemGuard();
    render::ReleaseRenderDevice();
    d3d::DestroyDevices();
    d3d::SetDeviceFactory(nullptr);
    test::ui::SetVideoModeSource({});
    title::memory::ResetMemoryManager();
  }
  bool ok() const { return device_ != nullptr && render::DisplayTargetSet() != nullptr; }
  void Frame() {
    render::DrawDisplayPasses();
    render::PresentRenderFrame();
    // Short sleeps between polls, as the graphics device's own benchmarks wait.
    while (device_->PollGpuProgress()) std::this_thread::sleep_for(std::chrono::microseconds(50));
  }

 private:
  rex::memory::ScopedGuestArena arena_;
  rex::ppc::ScopedFunctionRegistry registry_;
  rex::files::ScriptedFileApi files_;
  rex::files::ScopedFileApi scoped_files_{&files_};
  d3d::Device* device_ = nullptr;
};

void DisplayFrame_AllPasses(benchmark::State& state) {
  DisplayFrame frame;
  if (!frame.ok()) {
    state.SkipWithError("no Vulkan device");
    return;
  }
  for (auto _ : state) frame.Frame();
}
BENCHMARK(DisplayFrame_AllPasses)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
