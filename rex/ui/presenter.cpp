#include "rex/ui/presenter.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_vulkan.h>

#include <algorithm>
#include <bit>
#include <cstring>

#include "rex/base/log.h"
#include "rex/ui/x11_display.h"

namespace rex::ui {
namespace {
using rex::log::kGpu;
constexpr uint64_t kWaitNanoseconds = 2'000'000'000ull;
}  // namespace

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

bool CoversWhole(const VkRect2D& r, VkExtent2D extent) {
  return r.offset.x <= 0 && r.offset.y <= 0 && r.offset.x + static_cast<int64_t>(r.extent.width) >= extent.width &&
         r.offset.y + static_cast<int64_t>(r.extent.height) >= extent.height;
}

VkFilter BlitFilter(uint32_t sw, uint32_t sh, VkExtent2D to) {
  // Pixel for pixel, a linear filter reads each pixel's own centre alone: the nearest one
  // gives the same picture without the filter's work.
  return sw == to.width && sh == to.height ? VK_FILTER_NEAREST : VK_FILTER_LINEAR;
}

bool SwapsRedAndBlue(VkFormat from, VkFormat to) {
  auto pair = [&](VkFormat a, VkFormat b) { return (from == a && to == b) || (from == b && to == a); };
  return pair(VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_B8G8R8A8_UNORM) || pair(VK_FORMAT_R8G8B8A8_SRGB, VK_FORMAT_B8G8R8A8_SRGB);
}

void SwapRedAndBlue(void* data, size_t pixels) {
  auto* p = static_cast<uint8_t*>(data);
  if constexpr (std::endian::native == std::endian::little) {
    // Whole pixels as words, in a loop the compiler can widen.
    for (size_t i = 0; i < pixels; ++i, p += 4) {
      uint32_t x;
      std::memcpy(&x, p, 4);
      x = (x & 0xFF00FF00u) | ((x & 0xFFu) << 16) | ((x >> 16) & 0xFFu);
      std::memcpy(p, &x, 4);
    }
  } else {
    for (size_t i = 0; i < pixels; ++i, p += 4) std::swap(p[0], p[2]);
  }
}

Result<std::unique_ptr<Presenter>> Presenter::Create(Window& window, VkInstance instance, VkPhysicalDevice physical,
                                                     VkDevice device, uint32_t family, VkQueue queue,
                                                     const PresenterOptions& options) {
  std::unique_ptr<Presenter> p(new Presenter());
  p->window_ = &window;
  p->instance_ = instance;
  p->physical_ = physical;
  p->device_ = device;
  p->queue_ = queue;
  p->family_ = family;
  p->options_ = options;
  VkPhysicalDeviceProperties props;
  vkGetPhysicalDeviceProperties(physical, &props);
  p->host_device_ = props.deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU;
  vkGetPhysicalDeviceMemoryProperties(physical, &p->memory_);
  if (!SDL_Vulkan_CreateSurface(window.handle(), instance, &p->surface_))
    return MakeError(ErrorKind::kUnsupported, std::string("no Vulkan surface on the window: ") + SDL_GetError());
  // The driver's window-system queries below go to the display server; with its connection
  // already closed (the server ended while the device was being made) the driver can fault on
  // the missing replies, so they are not made.
  if (x11::ConnectionClosed()) return MakeError(ErrorKind::kUnsupported, "the connection to the display is closed");
  VkBool32 can = VK_FALSE;
  vkGetPhysicalDeviceSurfaceSupportKHR(physical, family, p->surface_, &can);
  if (!can) return MakeError(ErrorKind::kUnsupported, "the graphics queue cannot present to the window");
  VkCommandPoolCreateInfo ci{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
  ci.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
  ci.queueFamilyIndex = family;
  vkCreateCommandPool(device, &ci, nullptr, &p->pool_);
  VkCommandBufferAllocateInfo ai{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
  ai.commandPool = p->pool_;
  ai.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
  ai.commandBufferCount = 1;
  vkAllocateCommandBuffers(device, &ai, &p->cmd_);
  VkFenceCreateInfo fi{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
  vkCreateFence(device, &fi, nullptr, &p->fence_);
  VkSemaphoreCreateInfo si{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
  vkCreateSemaphore(device, &si, nullptr, &p->acquired_);
  uint32_t n = 0;
  vkGetPhysicalDeviceSurfacePresentModesKHR(physical, p->surface_, &n, nullptr);
  std::vector<VkPresentModeKHR> modes(n);
  vkGetPhysicalDeviceSurfacePresentModesKHR(physical, p->surface_, &n, modes.data());
  p->mode_ = VK_PRESENT_MODE_FIFO_KHR;
  if (!options.vsync)
    for (VkPresentModeKHR m : {VK_PRESENT_MODE_MAILBOX_KHR, VK_PRESENT_MODE_IMMEDIATE_KHR})
      if (std::find(modes.begin(), modes.end(), m) != modes.end()) {
        p->mode_ = m;
        break;
      }
  p->serial_ = window.resize_serial();
  if (!p->MakeSwapchain()) return MakeError(ErrorKind::kUnsupported, "no swapchain on the window");
  return p;
}

Presenter::~Presenter() {
  // The last present's fence covers every use of the swapchain images (bounded wait).
  if (fence_pending_ && vkWaitForFences(device_, 1, &fence_, VK_TRUE, kWaitNanoseconds) != VK_SUCCESS)
    rex::log::Warning(kGpu, "gave up waiting for the last present after 2000 ms");
  DropSwapchain();
  if (staging_) vkDestroyBuffer(device_, staging_, nullptr);
  if (staging_memory_) vkFreeMemory(device_, staging_memory_, nullptr);
  for (VkSemaphore s : done_) vkDestroySemaphore(device_, s, nullptr);
  if (acquired_) vkDestroySemaphore(device_, acquired_, nullptr);
  if (fence_) vkDestroyFence(device_, fence_, nullptr);
  if (pool_) vkDestroyCommandPool(device_, pool_, nullptr);
  if (surface_) vkDestroySurfaceKHR(instance_, surface_, nullptr);
}

void Presenter::DropSwapchain() {
  if (swapchain_) vkDestroySwapchainKHR(device_, swapchain_, nullptr);
  swapchain_ = VK_NULL_HANDLE;
  images_.clear();
}

bool Presenter::MakeSwapchain() {
  if (x11::ConnectionClosed()) return false;
  VkSurfaceCapabilitiesKHR caps;
  if (vkGetPhysicalDeviceSurfaceCapabilitiesKHR(physical_, surface_, &caps) != VK_SUCCESS) return false;
  VkExtent2D extent = caps.currentExtent;
  if (extent.width == 0xFFFFFFFF) extent = {window_->width(), window_->height()};
  if (extent.width == 0 || extent.height == 0) return false;  // minimised
  uint32_t n = 0;
  vkGetPhysicalDeviceSurfaceFormatsKHR(physical_, surface_, &n, nullptr);
  std::vector<VkSurfaceFormatKHR> formats(n);
  vkGetPhysicalDeviceSurfaceFormatsKHR(physical_, surface_, &n, formats.data());
  if (formats.empty()) return false;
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
  ci.minImageCount = std::max(caps.minImageCount, 2u);
  if (caps.maxImageCount) ci.minImageCount = std::min(ci.minImageCount, caps.maxImageCount);
  ci.imageFormat = format_;
  ci.imageColorSpace = space;
  ci.imageExtent = extent;
  ci.imageArrayLayers = 1;
  ci.imageUsage = VK_IMAGE_USAGE_TRANSFER_DST_BIT;
  ci.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
  ci.preTransform = caps.currentTransform;
  ci.compositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
  ci.presentMode = mode_;
  ci.clipped = VK_TRUE;
  ci.oldSwapchain = swapchain_;
  VkSwapchainKHR fresh = VK_NULL_HANDLE;
  if (vkCreateSwapchainKHR(device_, &ci, nullptr, &fresh) != VK_SUCCESS) return false;
  DropSwapchain();
  swapchain_ = fresh;
  extent_ = extent;
  vkGetSwapchainImagesKHR(device_, swapchain_, &n, nullptr);
  images_.resize(n);
  vkGetSwapchainImagesKHR(device_, swapchain_, &n, images_.data());
  VkSemaphoreCreateInfo si{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
  while (done_.size() < images_.size()) {
    VkSemaphore s;
    vkCreateSemaphore(device_, &si, nullptr, &s);
    done_.push_back(s);
  }
  return true;
}

bool Presenter::DisplayGone() {
  if (!display_gone_ && x11::ConnectionClosed()) {
    display_gone_ = true;
    rex::log::Warning(kGpu, "the connection to the display failed; frames are no longer shown");
  }
  return display_gone_;
}

bool Presenter::SubmitAndWait(const VkSubmitInfo2& submit, const char* what) {
  vkResetFences(device_, 1, &fence_);
  if (vkQueueSubmit2(queue_, 1, &submit, fence_) != VK_SUCCESS) return false;
  fence_pending_ = true;
  if (vkWaitForFences(device_, 1, &fence_, VK_TRUE, kWaitNanoseconds) != VK_SUCCESS) {
    rex::log::Warning(kGpu, "gave up waiting for {} after 2000 ms", what);
    return false;
  }
  fence_pending_ = false;
  return true;
}

// The picture copied into host memory (a buffer made or grown for it) with red and blue
// exchanged there. A software driver runs a converting blit as a shader over every pixel; the
// exchange on the host costs a fraction of it, and the copies on both sides are plain ones.
bool Presenter::CopyOutSwapped(VkImage image, uint32_t width, uint32_t height) {
  const VkDeviceSize bytes = VkDeviceSize{width} * height * 4;
  // Without the buffer the frames are blitted from then on.
  auto give_up = [this] {
    rex::log::Warning(kGpu, "no host buffer for the picture; frames are blitted");
    host_device_ = false;
    return false;
  };
  if (staging_size_ < bytes) {
    if (staging_) vkDestroyBuffer(device_, staging_, nullptr);
    if (staging_memory_) vkFreeMemory(device_, staging_memory_, nullptr);
    staging_ = VK_NULL_HANDLE;
    staging_memory_ = VK_NULL_HANDLE;
    staging_map_ = nullptr;
    staging_size_ = 0;
    VkBufferCreateInfo bi{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    bi.size = bytes;
    bi.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;
    if (vkCreateBuffer(device_, &bi, nullptr, &staging_) != VK_SUCCESS) {
      staging_ = VK_NULL_HANDLE;
      return give_up();
    }
    VkMemoryRequirements req;
    vkGetBufferMemoryRequirements(device_, staging_, &req);
    // Host-visible and coherent memory, cached where there is such (the host reads it back).
    uint32_t type = UINT32_MAX;
    const VkMemoryPropertyFlags need = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
    for (VkMemoryPropertyFlags want : {need | VK_MEMORY_PROPERTY_HOST_CACHED_BIT, need}) {
      for (uint32_t i = 0; i < memory_.memoryTypeCount && type == UINT32_MAX; ++i)
        if ((req.memoryTypeBits & (1u << i)) && (memory_.memoryTypes[i].propertyFlags & want) == want) type = i;
      if (type != UINT32_MAX) break;
    }
    VkMemoryAllocateInfo ai{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    ai.allocationSize = req.size;
    ai.memoryTypeIndex = type;
    if (type == UINT32_MAX || vkAllocateMemory(device_, &ai, nullptr, &staging_memory_) != VK_SUCCESS) {
      staging_memory_ = VK_NULL_HANDLE;
      return give_up();
    }
    if (vkBindBufferMemory(device_, staging_, staging_memory_, 0) != VK_SUCCESS ||
        vkMapMemory(device_, staging_memory_, 0, VK_WHOLE_SIZE, 0, &staging_map_) != VK_SUCCESS) {
      staging_map_ = nullptr;
      return give_up();
    }
    staging_size_ = bytes;
  }
  vkResetCommandBuffer(cmd_, 0);
  VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
  begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  vkBeginCommandBuffer(cmd_, &begin);
  VkImageMemoryBarrier2 in{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2};
  in.srcStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
  in.srcAccessMask = VK_ACCESS_2_MEMORY_WRITE_BIT;
  in.dstStageMask = VK_PIPELINE_STAGE_2_COPY_BIT;
  in.dstAccessMask = VK_ACCESS_2_TRANSFER_READ_BIT;
  in.oldLayout = in.newLayout = VK_IMAGE_LAYOUT_GENERAL;
  in.srcQueueFamilyIndex = in.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  in.image = image;
  in.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  VkDependencyInfo dep{VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
  dep.imageMemoryBarrierCount = 1;
  dep.pImageMemoryBarriers = &in;
  vkCmdPipelineBarrier2(cmd_, &dep);
  VkBufferImageCopy region{};
  region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  region.imageExtent = {width, height, 1};
  vkCmdCopyImageToBuffer(cmd_, image, VK_IMAGE_LAYOUT_GENERAL, staging_, 1, &region);
  VkMemoryBarrier2 out{VK_STRUCTURE_TYPE_MEMORY_BARRIER_2};
  out.srcStageMask = VK_PIPELINE_STAGE_2_COPY_BIT;
  out.srcAccessMask = VK_ACCESS_2_TRANSFER_WRITE_BIT;
  out.dstStageMask = VK_PIPELINE_STAGE_2_HOST_BIT;
  out.dstAccessMask = VK_ACCESS_2_HOST_READ_BIT;
  VkDependencyInfo to_host{VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
  to_host.memoryBarrierCount = 1;
  to_host.pMemoryBarriers = &out;
  vkCmdPipelineBarrier2(cmd_, &to_host);
  vkEndCommandBuffer(cmd_);
  VkCommandBufferSubmitInfo cs{VK_STRUCTURE_TYPE_COMMAND_BUFFER_SUBMIT_INFO};
  cs.commandBuffer = cmd_;
  VkSubmitInfo2 si{VK_STRUCTURE_TYPE_SUBMIT_INFO_2};
  si.commandBufferInfoCount = 1;
  si.pCommandBufferInfos = &cs;
  if (!SubmitAndWait(si, "the frame's copy")) return false;
  SwapRedAndBlue(staging_map_, size_t{width} * height);
  return true;
}

bool Presenter::Present(VkImage image, VkFormat format, uint32_t width, uint32_t height) {
  if (DisplayGone()) return false;
  if (window_->minimized() || window_->width() == 0) return false;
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
  VkRect2D dst = FitRect(width, height, extent_.width, extent_.height, options_.letterbox);
  // Pixel for pixel into a swapchain of the other byte order, on a device that runs on the
  // host: the picture is exchanged in host memory and copied in, not blitted.
  bool via_host = host_device_ && SwapsRedAndBlue(format, format_) && dst.extent.width == width &&
                  dst.extent.height == height;
  if (via_host && !CopyOutSwapped(image, width, height)) {
    if (host_device_) return false;  // the copy did not finish
    via_host = false;
  }
  uint32_t index = 0;
  VkResult r = vkAcquireNextImageKHR(device_, swapchain_, kWaitNanoseconds, acquired_, VK_NULL_HANDLE, &index);
  if (r == VK_ERROR_OUT_OF_DATE_KHR) {
    serial_ = ~window_->resize_serial();
    return false;
  }
  if (r != VK_SUCCESS && r != VK_SUBOPTIMAL_KHR) {
    rex::log::Warning(kGpu, "no swapchain image ({}); frame not shown", static_cast<int>(r));
    return false;
  }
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
  b[1].srcStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
  b[1].dstStageMask = VK_PIPELINE_STAGE_2_ALL_TRANSFER_BIT;
  b[1].dstAccessMask = VK_ACCESS_2_TRANSFER_WRITE_BIT;
  b[1].oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  b[1].newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
  b[1].image = images_[index];
  VkDependencyInfo dep{VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
  // The host's copy was written before this submission, which makes it visible.
  dep.imageMemoryBarrierCount = via_host ? 1 : 2;
  dep.pImageMemoryBarriers = via_host ? &b[1] : b;
  vkCmdPipelineBarrier2(cmd_, &dep);
  // Only bars beside a letterboxed picture need the black clear; a picture that covers the
  // whole image overwrites every pixel of it.
  if (!CoversWhole(dst, extent_)) {
    VkClearColorValue black{};
    VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    vkCmdClearColorImage(cmd_, images_[index], VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &black, 1, &range);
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
  if (via_host) {
    VkBufferImageCopy region{};
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageOffset = {dst.offset.x, dst.offset.y, 0};
    region.imageExtent = {width, height, 1};
    vkCmdCopyBufferToImage(cmd_, staging_, images_[index], VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
  } else {
    VkImageBlit blit{};
    blit.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    blit.srcOffsets[1] = {static_cast<int32_t>(width), static_cast<int32_t>(height), 1};
    blit.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    blit.dstOffsets[0] = {dst.offset.x, dst.offset.y, 0};
    blit.dstOffsets[1] = {dst.offset.x + static_cast<int32_t>(dst.extent.width),
                          dst.offset.y + static_cast<int32_t>(dst.extent.height), 1};
    vkCmdBlitImage(cmd_, image, VK_IMAGE_LAYOUT_GENERAL, images_[index], VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1,
                   &blit, BlitFilter(width, height, dst.extent));
  }
  VkImageMemoryBarrier2 to_present = b[1];
  to_present.srcStageMask = VK_PIPELINE_STAGE_2_ALL_TRANSFER_BIT;
  to_present.srcAccessMask = VK_ACCESS_2_TRANSFER_WRITE_BIT;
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
  // The frame is finished before it is handed on (bounded), so the connection is looked at
  // just before the window system is asked: it may have failed while the frame was made, and
  // then the image stays unpresented.
  if (!SubmitAndWait(si, "the frame to present")) return false;
  if (DisplayGone()) return false;
  VkPresentInfoKHR pi{VK_STRUCTURE_TYPE_PRESENT_INFO_KHR};
  pi.waitSemaphoreCount = 1;
  pi.pWaitSemaphores = &done_[index];
  pi.swapchainCount = 1;
  pi.pSwapchains = &swapchain_;
  pi.pImageIndices = &index;
  r = vkQueuePresentKHR(queue_, &pi);
  if (r == VK_ERROR_OUT_OF_DATE_KHR || r == VK_SUBOPTIMAL_KHR) serial_ = ~window_->resize_serial();
  ++presented_;
  return r == VK_SUCCESS || r == VK_SUBOPTIMAL_KHR;
}

}  // namespace rex::ui
