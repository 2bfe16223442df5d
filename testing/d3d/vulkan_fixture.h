// Helpers of the picture tests on the Vulkan device: a device on Mesa's software driver under
// the validation layer, the check that the layer reported nothing, and the read-back of the
// shown frame as an RgbaImage.
#pragma once

#include <memory>
#include <string>

#include "platform/d3d/vulkan/vulkan_device.h"
#include "testing/d3d/png.h"

namespace test::d3d {

// A w x h offscreen device with validation on (a test failure, and null, when none can be made).
std::unique_ptr<platform::d3d::vulkan::VulkanDevice> MakeDevice(uint32_t w, uint32_t h,
                                                                const std::string& cache_root = {});
// The same for a creation through the factory: the present parameters as the title gave them.
std::unique_ptr<platform::d3d::vulkan::VulkanDevice> MakeDevice(const platform::d3d::PresentParameters& p,
                                                                const std::string& cache_root = {});
// Fails the test for every message the validation layer reported.
void ExpectNoValidationErrors(const platform::d3d::vulkan::VulkanDevice& d);
// The last shown frame (a test failure, and an empty image, when it cannot be read).
RgbaImage ReadBackFrame(platform::d3d::vulkan::VulkanDevice& d);

}  // namespace test::d3d
