// Presentation: a Vulkan surface and swapchain on the host window, showing the image the
// graphics device hands over at each swap, scaled to the window, letterboxed when asked.
// FIFO with vsync, otherwise a mode that does not wait.
#pragma once

#include <vulkan/vulkan.h>

#include <memory>

#include "rex/base/expected.h"
#include "rex/ui/window.h"

namespace rex::ui {

struct PresenterOptions {
  bool vsync = true;      // gpu.vsync
  bool letterbox = false; // gpu.xenos.present_letterbox
};

class Presenter {
 public:
  static Result<std::unique_ptr<Presenter>> Create(Window& window, VkInstance instance,
                                                   VkPhysicalDevice physical, VkDevice device,
                                                   uint32_t queue_family, VkQueue queue,
                                                   const PresenterOptions& options);
  ~Presenter();

  // Shows `image` (colour, general layout, width x height). The work that wrote it was
  // submitted to the same queue before. Returns false when nothing could be shown (minimised,
  // lost surface); the next call tries again.
  bool Present(VkImage image, uint32_t width, uint32_t height);
  VkPresentModeKHR present_mode() const { return mode_; }
  uint32_t presented() const { return presented_; }

 private:
  Presenter() = default;
  bool MakeSwapchain();
  bool DisplayGone();
  void DropSwapchain();

  Window* window_ = nullptr;
  VkInstance instance_ = VK_NULL_HANDLE;
  VkPhysicalDevice physical_ = VK_NULL_HANDLE;
  VkDevice device_ = VK_NULL_HANDLE;
  VkQueue queue_ = VK_NULL_HANDLE;
  uint32_t family_ = 0;
  PresenterOptions options_;
  VkSurfaceKHR surface_ = VK_NULL_HANDLE;
  VkSwapchainKHR swapchain_ = VK_NULL_HANDLE;
  VkFormat format_ = VK_FORMAT_B8G8R8A8_UNORM;
  VkExtent2D extent_{};
  VkPresentModeKHR mode_ = VK_PRESENT_MODE_FIFO_KHR;
  std::vector<VkImage> images_;
  VkCommandPool pool_ = VK_NULL_HANDLE;
  VkCommandBuffer cmd_ = VK_NULL_HANDLE;
  VkFence fence_ = VK_NULL_HANDLE;
  VkSemaphore acquired_ = VK_NULL_HANDLE;
  std::vector<VkSemaphore> done_;  // one per swapchain image
  bool fence_pending_ = false;
  bool display_gone_ = false;  // the connection to the display failed: nothing more is shown
  uint32_t serial_ = 0;
  uint32_t presented_ = 0;
};

// The destination rectangle of a source of sw x sh in a target of tw x th: the whole target,
// or the largest centred rectangle of the source's aspect when letterboxed.
VkRect2D FitRect(uint32_t sw, uint32_t sh, uint32_t tw, uint32_t th, bool letterbox);
// Whether the rectangle covers every pixel of an image of the extent (no bars to clear).
bool CoversWhole(const VkRect2D& r, VkExtent2D extent);
// The blit's filter from a source of sw x sh to a target of the extent: nearest when pixel
// for pixel, linear when scaled.
VkFilter BlitFilter(uint32_t sw, uint32_t sh, VkExtent2D to);

}  // namespace rex::ui
