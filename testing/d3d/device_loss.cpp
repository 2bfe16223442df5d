/*
 * Defines two Vulkan entry points that forward to the next definition in the library search order,
 * then replace the result if a loss is armed for them. Both share one armed slot, so arming again
 * overwrites a loss not yet taken.
 */
#include "testing/d3d/device_loss.h"

#include <dlfcn.h>
#include <vulkan/vulkan.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>

namespace test::d3d {
namespace {

// 0: none, else 1 + DeviceLoss.
std::atomic<int> g_armed{0};

// Clears the slot only on a match, so one arming gives one loss even with several threads. With a
// fence loss armed the slot holds 2; a submit expects 1 and leaves it alone.
bool TakeArmed(DeviceLoss where) {
  int expected = 1 + static_cast<int>(where);
  return g_armed.compare_exchange_strong(expected, 0);
}

template <typename Fn>
Fn Next(const char* name) {
  // RTLD_NEXT skips this program's own definition; finding that one instead would make the wrapper
  // call itself forever.
  void* f = dlsym(RTLD_NEXT, name);
  if (f == nullptr) std::abort();
  return reinterpret_cast<Fn>(f);
}

}  // namespace

void LoseDeviceAt(DeviceLoss where) { g_armed.store(1 + static_cast<int>(where)); }

}  // namespace test::d3d

extern "C" {

VKAPI_ATTR VkResult VKAPI_CALL vkQueueSubmit2(VkQueue queue, uint32_t count, const VkSubmitInfo2* submits,
                                              VkFence fence) {
  static const auto next = test::d3d::Next<PFN_vkQueueSubmit2>("vkQueueSubmit2");
  VkResult r = next(queue, count, submits, fence);
  if (test::d3d::TakeArmed(test::d3d::DeviceLoss::kNextSubmit)) {
    // The device reports the submit as failed, so it will not wait for the work: it ends here.
    if (r == VK_SUCCESS) vkQueueWaitIdle(queue);
    return VK_ERROR_DEVICE_LOST;
  }
  return r;
}

VKAPI_ATTR VkResult VKAPI_CALL vkWaitForFences(VkDevice device, uint32_t count, const VkFence* fences,
                                               VkBool32 wait_all, uint64_t timeout) {
  static const auto next = test::d3d::Next<PFN_vkWaitForFences>("vkWaitForFences");
  VkResult r = next(device, count, fences, wait_all, timeout);
  if (test::d3d::TakeArmed(test::d3d::DeviceLoss::kNextFenceWait)) return VK_ERROR_DEVICE_LOST;
  return r;
}

}  // extern "C"
