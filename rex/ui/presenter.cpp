/*
 * Shows finished Vulkan images in a window by blitting each one into a swapchain image, scaled and
 * optionally letterboxed. Create makes the surface, the per-frame objects and a first swapchain;
 * Present then acquires an image, records and submits the blit, waits for it and queues the
 * present. One command buffer and one fence serve all frames, so fence_pending_ must be cleared
 * before either is used again. A difference between serial_ and the window's resize serial makes
 * the next Present rebuild the swapchain. A closed display connection is checked for before
 * window-system work and, once Present has seen it, ends presenting for good.
 */
#include "rex/ui/presenter.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_vulkan.h>

#include <algorithm>

#include "rex/base/log.h"
#include "rex/ui/x11_display.h"

namespace rex::ui {
namespace {
using rex::log::kGpu;
// Bounds the fence waits and the image acquire alike. The warnings spell it out as 2000 ms, so
// they must change with it.
constexpr uint64_t kWaitNanoseconds = 2'000'000'000ull;
}  // namespace

// Tries the full target width first and falls back to the full height when that is too tall, then
// centres the result. A 1280x720 picture in 1024x768 gives h = 576, so 1024x576 at (0, 96). A
// 1024x768 picture in 1920x1080 gives h = 1440, too tall, so h = 1080, w = 1440 at (240, 0). The
// products are 64-bit so large sizes do not wrap. An empty source fills the target, which also
// avoids dividing by zero.
VkRect2D FitRect(uint32_t sw, uint32_t sh, uint32_t tw, uint32_t th, bool letterbox) {
  if (!letterbox || sw == 0 || sh == 0) return {{0, 0}, {tw, th}};
  uint64_t w = tw, h = uint64_t{tw} * sh / sw;
  if (h > th) {
    h = th;
    w = uint64_t{th} * sw / sh;
  }
  return {{static_cast<int32_t>((tw - w) / 2), static_cast<int32_t>((th - h) / 2)},
          {static_cast<uint32_t>(w), static_cast<uint32_t>(h)}};
}

// The sums are 64-bit, so an offset plus an extent cannot overflow. The 1024x576 rectangle at (0,
// 96) in a 1024x768 image fails on its y offset, which means bars.
bool CoversWhole(const VkRect2D& r, VkExtent2D extent) {
  return r.offset.x <= 0 && r.offset.y <= 0 && r.offset.x + static_cast<int64_t>(r.extent.width) >= extent.width &&
         r.offset.y + static_cast<int64_t>(r.extent.height) >= extent.height;
}

// The size compared is that of the drawn rectangle, not the swapchain image: 1280x720 letterboxed
// in 1280x800 is still drawn pixel for pixel.
VkFilter BlitFilter(uint32_t sw, uint32_t sh, VkExtent2D to) {
  // Pixel for pixel, a linear filter reads each pixel's own centre alone: the nearest one
  // gives the same picture without the filter's work.
  return sw == to.width && sh == to.height ? VK_FILTER_NEAREST : VK_FILTER_LINEAR;
}

Result<std::unique_ptr<Presenter>> Presenter::Create(Window& window, VkInstance instance, VkPhysicalDevice physical,
                                                     VkDevice device, uint32_t family, VkQueue queue,
                                                     const PresenterOptions& options) {
  // Owned from the start, so every early return below runs the destructor on what was made so far.
  // The window is kept as a pointer and must outlive the calls to Present; the instance and device
  // must outlive the presenter, whose destructor uses them.
  std::unique_ptr<Presenter> p(new Presenter());
  p->window_ = &window;
  p->instance_ = instance;
  p->physical_ = physical;
  p->device_ = device;
  p->queue_ = queue;
  p->family_ = family;
  p->options_ = options;
  if (!SDL_Vulkan_CreateSurface(window.handle(), instance, &p->surface_))
    return MakeError(ErrorKind::kUnsupported, std::string("no Vulkan surface on the window: ") + SDL_GetError());
  // The driver's window-system queries below go to the display server; with its connection
  // already closed (the server ended while the device was being made) the driver can fault on
  // the missing replies, so they are not made.
  if (x11::ConnectionClosed()) return MakeError(ErrorKind::kUnsupported, "the connection to the display is closed");
  // Stays false if the query fails, so a failure counts as no support.
  VkBool32 can = VK_FALSE;
  vkGetPhysicalDeviceSurfaceSupportKHR(physical, family, p->surface_, &can);
  if (!can) return MakeError(ErrorKind::kUnsupported, "the graphics queue cannot present to the window");
  VkCommandPoolCreateInfo ci{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
  // Lets Present reset its one command buffer alone for each frame.
  ci.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
  ci.queueFamilyIndex = family;
  vkCreateCommandPool(device, &ci, nullptr, &p->pool_);
  VkCommandBufferAllocateInfo ai{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
  ai.commandPool = p->pool_;
  ai.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
  ai.commandBufferCount = 1;
  vkAllocateCommandBuffers(device, &ai, &p->cmd_);
  // Created unsignalled: waiting for it before a submit would run into the time limit, which is
  // why fence_pending_ is tracked beside it.
  VkFenceCreateInfo fi{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
  vkCreateFence(device, &fi, nullptr, &p->fence_);
  VkSemaphoreCreateInfo si{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
  vkCreateSemaphore(device, &si, nullptr, &p->acquired_);
  uint32_t n = 0;
  vkGetPhysicalDeviceSurfacePresentModesKHR(physical, p->surface_, &n, nullptr);
  std::vector<VkPresentModeKHR> modes(n);
  vkGetPhysicalDeviceSurfacePresentModesKHR(physical, p->surface_, &n, modes.data());
  // FIFO is the mode Vulkan requires every surface to support, so it needs no lookup. Without
  // vsync, mailbox is preferred to immediate, and FIFO remains when neither is offered.
  p->mode_ = VK_PRESENT_MODE_FIFO_KHR;
  if (!options.vsync)
    for (VkPresentModeKHR m : {VK_PRESENT_MODE_MAILBOX_KHR, VK_PRESENT_MODE_IMMEDIATE_KHR})
      if (std::find(modes.begin(), modes.end(), m) != modes.end()) {
        p->mode_ = m;
        break;
      }
  // Read before the swapchain is made, so a resize arriving from here on still differs from
  // serial_ and triggers a rebuild.
  p->serial_ = window.resize_serial();
  if (!p->MakeSwapchain()) return MakeError(ErrorKind::kUnsupported, "no swapchain on the window");
  return p;
}

Presenter::~Presenter() {
  // The last present's fence covers every use of the swapchain images (bounded wait).
  if (fence_pending_ && vkWaitForFences(device_, 1, &fence_, VK_TRUE, kWaitNanoseconds) != VK_SUCCESS)
    rex::log::Warning(kGpu, "gave up waiting for the last present after 2000 ms");
  // The swapchain has to go before the surface it was made on. Destroying the pool also frees
  // cmd_.
  DropSwapchain();
  for (VkSemaphore s : done_) vkDestroySemaphore(device_, s, nullptr);
  if (acquired_) vkDestroySemaphore(device_, acquired_, nullptr);
  if (fence_) vkDestroyFence(device_, fence_, nullptr);
  if (pool_) vkDestroyCommandPool(device_, pool_, nullptr);
  if (surface_) vkDestroySurfaceKHR(instance_, surface_, nullptr);
}

// The images belong to the swapchain and go with it. The semaphores in done_ are kept for the next
// swapchain, and the null handle tells Present to make one.
void Presenter::DropSwapchain() {
  if (swapchain_) vkDestroySwapchainKHR(device_, swapchain_, nullptr);
  swapchain_ = VK_NULL_HANDLE;
  images_.clear();
}

// Replaces the swapchain after the new one exists: swapchain_, images_ and extent_ are untouched
// on every failure path. The caller must make sure that no submitted work still uses the old
// images.
bool Presenter::MakeSwapchain() {
  if (x11::ConnectionClosed()) return false;
  VkSurfaceCapabilitiesKHR caps;
  if (vkGetPhysicalDeviceSurfaceCapabilitiesKHR(physical_, surface_, &caps) != VK_SUCCESS) return false;
  VkExtent2D extent = caps.currentExtent;
  // This special width means the surface takes its size from the swapchain, so the window's own
  // size is used.
  if (extent.width == 0xFFFFFFFF) extent = {window_->width(), window_->height()};
  if (extent.width == 0 || extent.height == 0) return false;  // minimised
  uint32_t n = 0;
  vkGetPhysicalDeviceSurfaceFormatsKHR(physical_, surface_, &n, nullptr);
  std::vector<VkSurfaceFormatKHR> formats(n);
  vkGetPhysicalDeviceSurfaceFormatsKHR(physical_, surface_, &n, formats.data());
  if (formats.empty()) return false;
  // Takes the first 8-bit UNORM format in the surface's order, so the blit stores values without
  // sRGB encoding, and falls back to the first format listed. The colour space is always taken
  // from the same entry, since the two are only supported as a pair.
  format_ = formats[0].format;
  VkColorSpaceKHR space = formats[0].colorSpace;
  for (auto& f : formats)
    if (f.format == VK_FORMAT_B8G8R8A8_UNORM || f.format == VK_FORMAT_R8G8B8A8_UNORM) {
      format_ = f.format;
      space = f.colorSpace;
      break;
    }
  VkSwapchainCreateInfoKHR ci{VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR};
  ci.surface = surface_;
  // Asks for at least two images within the surface's limits; a maximum of 0 means no upper limit.
  // A minimum of 1 with no maximum gives 2, while a maximum of 1 gives 1.
  ci.minImageCount = std::max(caps.minImageCount, 2u);
  if (caps.maxImageCount) ci.minImageCount = std::min(ci.minImageCount, caps.maxImageCount);
  ci.imageFormat = format_;
  ci.imageColorSpace = space;
  ci.imageExtent = extent;
  ci.imageArrayLayers = 1;
  // The images are written by the clear and the blit alone, both transfer commands.
  ci.imageUsage = VK_IMAGE_USAGE_TRANSFER_DST_BIT;
  ci.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
  ci.preTransform = caps.currentTransform;
  ci.compositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
  ci.presentMode = mode_;
  ci.clipped = VK_TRUE;
  // A surface accepts one live swapchain at a time, so the current one is named here to be
  // retired; it is destroyed after the creation succeeded.
  ci.oldSwapchain = swapchain_;
  VkSwapchainKHR fresh = VK_NULL_HANDLE;
  if (vkCreateSwapchainKHR(device_, &ci, nullptr, &fresh) != VK_SUCCESS) return false;
  DropSwapchain();
  swapchain_ = fresh;
  extent_ = extent;
  // The driver may make more images than were asked for, so the count is read back.
  vkGetSwapchainImagesKHR(device_, swapchain_, &n, nullptr);
  images_.resize(n);
  vkGetSwapchainImagesKHR(device_, swapchain_, &n, images_.data());
  VkSemaphoreCreateInfo si{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
  // One semaphore per image index, signalled by the blit and waited for by the present. The list
  // grows and does not shrink: going from 3 images to 2 and then to 4 creates just one more.
  while (done_.size() < images_.size()) {
    VkSemaphore s;
    vkCreateSemaphore(device_, &si, nullptr, &s);
    done_.push_back(s);
  }
  return true;
}

// Latches: after the first sight of a closed connection it stays true, and the warning is logged
// once.
bool Presenter::DisplayGone() {
  if (!display_gone_ && x11::ConnectionClosed()) {
    display_gone_ = true;
    rex::log::Warning(kGpu, "the connection to the display failed; frames are no longer shown");
  }
  return display_gone_;
}

// Expects the image in the general layout and leaves it there. Returns true when the window system
// accepted the frame; false means this frame was dropped, and the caller may try again with the
// next one.
bool Presenter::Present(VkImage image, uint32_t width, uint32_t height) {
  if (DisplayGone()) return false;
  if (window_->minimized() || window_->width() == 0) return false;
  // Still set when an earlier call gave up on its fence: the command buffer may then be in use and
  // must not be reset. If this wait fails too, the flag stays set and the next call waits again.
  if (fence_pending_) {
    if (vkWaitForFences(device_, 1, &fence_, VK_TRUE, kWaitNanoseconds) != VK_SUCCESS) {
      rex::log::Warning(kGpu, "gave up waiting for the last present after 2000 ms");
      return false;
    }
    fence_pending_ = false;
  }
  if (window_->resize_serial() != serial_ || !swapchain_) {
    serial_ = window_->resize_serial();
    // No present is in flight here (its fence was waited above).
    if (!MakeSwapchain()) return false;
  }
  uint32_t index = 0;
  VkResult r = vkAcquireNextImageKHR(device_, swapchain_, kWaitNanoseconds, acquired_, VK_NULL_HANDLE, &index);
  if (r == VK_ERROR_OUT_OF_DATE_KHR) {
    // The complement of a value always differs from it, so the next call finds a mismatch and
    // rebuilds the swapchain even though the window reported no resize.
    serial_ = ~window_->resize_serial();
    return false;
  }
  // A suboptimal image is still usable and is drawn to; a timeout of the acquire ends up here as
  // well.
  if (r != VK_SUCCESS && r != VK_SUBOPTIMAL_KHR) {
    rex::log::Warning(kGpu, "no swapchain image ({}); frame not shown", static_cast<int>(r));
    return false;
  }
  // A fence must be unsignalled when it is submitted, and the wait above leaves it signalled.
  vkResetFences(device_, 1, &fence_);
  vkResetCommandBuffer(cmd_, 0);
  VkCommandBufferBeginInfo bi{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
  bi.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  vkBeginCommandBuffer(cmd_, &bi);
  VkImageMemoryBarrier2 b[2]{};
  for (auto& x : b) {
    x.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2;
    x.srcQueueFamilyIndex = x.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    x.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  }
  // The device's image: everything written before is visible to the blit.
  b[0].srcStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
  b[0].srcAccessMask = VK_ACCESS_2_MEMORY_WRITE_BIT;
  b[0].dstStageMask = VK_PIPELINE_STAGE_2_BLIT_BIT;
  b[0].dstAccessMask = VK_ACCESS_2_TRANSFER_READ_BIT;
  b[0].oldLayout = b[0].newLayout = VK_IMAGE_LAYOUT_GENERAL;
  b[0].image = image;
  // The same stages as the wait on acquired_ in the submit, so the layout change cannot start
  // before the image is really handed over.
  b[1].srcStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
  b[1].dstStageMask = VK_PIPELINE_STAGE_2_ALL_TRANSFER_BIT;
  b[1].dstAccessMask = VK_ACCESS_2_TRANSFER_WRITE_BIT;
  // Discards the old contents, which is fine because the clear, the blit or both write every
  // pixel.
  b[1].oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  b[1].newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
  b[1].image = images_[index];
  VkDependencyInfo dep{VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
  dep.imageMemoryBarrierCount = 2;
  dep.pImageMemoryBarriers = b;
  vkCmdPipelineBarrier2(cmd_, &dep);
  VkRect2D dst = FitRect(width, height, extent_.width, extent_.height, options_.letterbox);
  // Only bars beside a letterboxed picture need the black clear; a picture that covers the
  // whole image overwrites every pixel of it.
  if (!CoversWhole(dst, extent_)) {
    VkClearColorValue black{};
    VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    vkCmdClearColorImage(cmd_, images_[index], VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &black, 1, &range);
    // The clear and the blit write the same pixels; without this barrier the clear could land on
    // top of the picture.
    VkMemoryBarrier2 m{VK_STRUCTURE_TYPE_MEMORY_BARRIER_2};
    m.srcStageMask = VK_PIPELINE_STAGE_2_ALL_TRANSFER_BIT;
    m.srcAccessMask = VK_ACCESS_2_TRANSFER_WRITE_BIT;
    m.dstStageMask = VK_PIPELINE_STAGE_2_ALL_TRANSFER_BIT;
    m.dstAccessMask = VK_ACCESS_2_TRANSFER_WRITE_BIT;
    VkDependencyInfo dm{VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
    dm.memoryBarrierCount = 1;
    dm.pMemoryBarriers = &m;
    vkCmdPipelineBarrier2(cmd_, &dm);
  }
  VkImageBlit blit{};
  blit.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  // The first source corner is left at zero, so the whole picture is read.
  blit.srcOffsets[1] = {static_cast<int32_t>(width), static_cast<int32_t>(height), 1};
  blit.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  blit.dstOffsets[0] = {dst.offset.x, dst.offset.y, 0};
  blit.dstOffsets[1] = {dst.offset.x + static_cast<int32_t>(dst.extent.width),
                        dst.offset.y + static_cast<int32_t>(dst.extent.height), 1};
  vkCmdBlitImage(cmd_, image, VK_IMAGE_LAYOUT_GENERAL, images_[index], VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1,
                 &blit, BlitFilter(width, height, dst.extent));
  // Copied for its image and subresource range; the stages, accesses and layouts are all set anew.
  VkImageMemoryBarrier2 to_present = b[1];
  to_present.srcStageMask = VK_PIPELINE_STAGE_2_ALL_TRANSFER_BIT;
  to_present.srcAccessMask = VK_ACCESS_2_TRANSFER_WRITE_BIT;
  // No later command here touches the image; the semaphore orders the present after this change.
  to_present.dstStageMask = VK_PIPELINE_STAGE_2_BOTTOM_OF_PIPE_BIT;
  to_present.dstAccessMask = 0;
  to_present.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
  to_present.newLayout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
  dep.imageMemoryBarrierCount = 1;
  dep.pImageMemoryBarriers = &to_present;
  vkCmdPipelineBarrier2(cmd_, &dep);
  vkEndCommandBuffer(cmd_);
  VkSemaphoreSubmitInfo wait{VK_STRUCTURE_TYPE_SEMAPHORE_SUBMIT_INFO};
  wait.semaphore = acquired_;
  wait.stageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
  VkSemaphoreSubmitInfo signal{VK_STRUCTURE_TYPE_SEMAPHORE_SUBMIT_INFO};
  signal.semaphore = done_[index];
  signal.stageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
  VkCommandBufferSubmitInfo cs{VK_STRUCTURE_TYPE_COMMAND_BUFFER_SUBMIT_INFO};
  cs.commandBuffer = cmd_;
  VkSubmitInfo2 si{VK_STRUCTURE_TYPE_SUBMIT_INFO_2};
  si.waitSemaphoreInfoCount = 1;
  si.pWaitSemaphoreInfos = &wait;
  si.commandBufferInfoCount = 1;
  si.pCommandBufferInfos = &cs;
  si.signalSemaphoreInfoCount = 1;
  si.pSignalSemaphoreInfos = &signal;
  if (vkQueueSubmit2(queue_, 1, &si, fence_) != VK_SUCCESS) return false;
  // Set after a successful submit alone, since otherwise nothing would ever signal the fence and
  // the next wait would run to its limit.
  fence_pending_ = true;
  // The frame is finished before it is handed on (bounded), so the connection is looked at
  // just before the window system is asked: it may have failed while the frame was made, and
  // then the image stays unpresented.
  if (vkWaitForFences(device_, 1, &fence_, VK_TRUE, kWaitNanoseconds) != VK_SUCCESS) {
    rex::log::Warning(kGpu, "gave up waiting for the frame to present after 2000 ms");
    return false;
  }
  fence_pending_ = false;
  if (DisplayGone()) return false;
  VkPresentInfoKHR pi{VK_STRUCTURE_TYPE_PRESENT_INFO_KHR};
  // The present waits for the semaphore of this very image, which the submit above signals.
  pi.waitSemaphoreCount = 1;
  pi.pWaitSemaphores = &done_[index];
  pi.swapchainCount = 1;
  pi.pSwapchains = &swapchain_;
  pi.pImageIndices = &index;
  r = vkQueuePresentKHR(queue_, &pi);
  // Out of date or suboptimal means the swapchain no longer fits the surface, so the next call is
  // made to rebuild it. A suboptimal frame was still shown and counts as success.
  if (r == VK_ERROR_OUT_OF_DATE_KHR || r == VK_SUBOPTIMAL_KHR) serial_ = ~window_->resize_serial();
  ++presented_;
  return r == VK_SUCCESS || r == VK_SUBOPTIMAL_KHR;
}

}  // namespace rex::ui
