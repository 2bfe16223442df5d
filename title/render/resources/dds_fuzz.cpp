// Feeds arbitrary bytes to the DDS loader as one image on a recording device: every image must
// be refused or become a texture whose levels lie inside the bytes, and nothing may be left
// held after its release.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "testing/ui/video_mode.h"
#include "platform/d3d/guest_functions.h"
#include "platform/d3d/recording_device.h"
#include "rex/base/log.h"
#include "testing/kernel/kernel_fake.h"
#include "rex/memory/guest_arena.h"
#include "rex/ui/video_mode.h"
#include "testing/title_values/render_values.h"
#include "title/memory/memory.h"
#include "title/render/device/render_device.h"
#include "title/render/resources/texture_manager.h"

namespace {

namespace d3d = platform::d3d;
namespace render = title::render;

constexpr title::memory::HeapDescriptor kHeaps[4] = {
    {0, 1u << 20, 32, "fuzz.system"},
    {2, 16u << 20, 32, title::memory::kWriteCombinedHeapName},
    {4, 1u << 20, 128, "fuzz.gpu"},
    {6, 32u << 20, 32, "fuzz.main"},
};

// The render layer over recording devices with the texture manager, made once.
struct Layer {
  Layer() {
    rex::log::SetConsoleEnabled(false);
    rex::log::SetThreshold(rex::log::Level::kOff);
    rex::kernel::ResetKernelForTest();
    title::memory::SetHeapDescriptors(kHeaps);
    title::render::InstallRenderUpperCalls();  // the render heap's allocator, as the title's start
    title::memory::InstallAllocationHooks();
    test::title_values::InstallStandardRenderValues();  // the mode table and the built-in shaders
    render::ConstructRenderGlobals();
    render::InitSecondModeRecord();
    test::ui::SetVideoModeSource([] { return rex::ui::VideoMode{1280, 720, false}; });
    d3d::SetDeviceFactory([](uint32_t type, const d3d::PresentParameters& p) {
      auto device = std::make_unique<d3d::RecordingDevice>(p, type);
      device->SetRecording(false);
      return std::unique_ptr<d3d::Device>(std::move(device));
    });
    if (render::CreateRenderDevice() != 1) std::abort();
    render::InstallResourceTextureServices();
    render::CreateTextureManager();
    // At exit the devices go before the platform's own statics do (the title's heaps and
    // records are left as they are).
    std::atexit([] { d3d::DestroyDevices(); });
  }
  rex::memory::ScopedGuestArena arena;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Layer* layer = new Layer;
  (void)layer;
  // The image in a buffer of exactly its size, so a read past it is caught.
  std::vector<uint8_t> image(data, data + size);
  render::TextureManager* manager = render::TextureManagerInstance();
  render::TextureRecord* record = render::CreateTextureFromDds(manager, 0x5A000000u, image.data(),
                                                               static_cast<uint32_t>(image.size()));
  if (record != nullptr) {
    if (record->refCount != 1 || record->textureId == 0) std::abort();
    render::UploadTextureData(record, nullptr);
    render::ReleaseTexture(record);
  }
  if (render::LiveTextureRecords(manager) != 0) std::abort();
  return 0;
}
