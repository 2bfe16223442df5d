// The Vulkan 1.3 device: draws what the title gives the device interface. One queue, two
// frames in flight, every wait bounded; a lost device is logged once and later calls draw
// nothing. Without a presenter it renders offscreen; a shown frame is copied out only when it
// is read back.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/d3d/basic_device.h"
#include "platform/d3d/guest_functions.h"
#include "rex/base/expected.h"

namespace rex {
class SettingsRegistry;
namespace ui {
class Window;
}
}  // namespace rex

namespace platform::d3d::vulkan {

struct VulkanOptions {
  // The validation layer and the debug messenger (messages to the "gpu" log).
  bool validation = false;
  // Folder of the pipeline cache file (empty: no file).
  std::string cache_root;
  // The window to present on; null renders offscreen (shown frames can be read back).
  rex::ui::Window* window = nullptr;
  // With vsync, a shown frame waits for the display's next refresh even when the present
  // itself does not wait (sixty a second when the display does not say its rate).
  bool vsync = true;
  bool letterbox = false;
  // Without a presenter, swaps keep sixty frames a second, as a display's vertical blank
  // would pace them (the game program asks for it with gpu.vsync; tests and benchmarks
  // draw as fast as they can).
  bool pace_offscreen = false;
};

// The factory the game program installs for CreateDeviceFromParameters: a Vulkan device for
// the drawing device (options from gpu.vulkan.log_debug_messages, gpu.vsync,
// gpu.xenos.present_letterbox and app.cache_root), a journal-less recording device for the
// second object the title keeps.
DeviceFactory MakeDeviceFactory(const rex::SettingsRegistry& settings, rex::ui::Window* window);

// What a shown frame looked like: RGBA8 rows, top row first.
struct Picture {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rgba;
};

struct PipelineStats {
  uint32_t created = 0;       // pipelines made in this run
  uint32_t from_scratch = 0;  // of those, how many the driver's cache did not supply
  uint32_t unlisted = 0;      // of those, how many the loaded cache file did not list
};

class VulkanDevice final : public BasicDevice {
 public:
  static rex::Result<std::unique_ptr<VulkanDevice>> Create(const PresentParameters& parameters,
                                                           const VulkanOptions& options);
  ~VulkanDevice() override;

  // The last frame SwapBuffers showed, as that swap left it (waits for it and for the copy,
  // bounded; what was recorded after the swap is not in it).
  rex::Result<Picture> ReadBackFrontBuffer();
  // Errors the validation layer reported so far.
  uint32_t validation_errors() const;
  std::vector<std::string> validation_messages() const;
  bool lost() const;
  // Whether frames go to a window (false: offscreen).
  bool presenting() const;
  PipelineStats pipeline_stats() const;
  // Writes the pipeline cache file now (also done at destruction).
  rex::Result<void> SavePipelineCache();
  static constexpr const char* kPipelineCacheFile = "zqr_vulkan_pipelines.bin";

  // Tests only: the next queue submit, or the next wait on a frame's fence, reports
  // VK_ERROR_DEVICE_LOST as a driver that lost the device does (the software driver never
  // loses one). The work itself still runs, so teardown stays valid.
  enum class InjectedLoss { kNone, kNextSubmit, kNextFenceWait };
  void InjectDeviceLossForTest(InjectedLoss where);

  struct Impl;

 protected:
  void OnDraw(const DrawCall& call) override;
  void OnClear(const ClearCall& call) override;
  void OnResolve(const ResolveCall& call) override;
  void OnSwap(Texture* front) override;
  void OnBeginTiling() override;
  bool OnPollGpu() override;

 private:
  VulkanDevice(const PresentParameters& parameters);
  // A draw that does not join the held one: a repeat placed and drawn on its own, or one
  // worked out afresh.
  [[gnu::noinline]] void DrawOther(const DrawCall& call);
  // A draw whose state differs from the last one's: works out what changed, binds and draws.
  [[gnu::noinline]] void DrawAfresh(const DrawCall& call);
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::d3d::vulkan
