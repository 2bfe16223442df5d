/*
 * Makes lavapipe devices with validation on for the picture tests and reports their failures
 * through gtest checks that do not stop the running test.
 */
#include "testing/d3d/vulkan_fixture.h"

#include <gtest/gtest.h>

#include "testing/d3d/lavapipe.h"

namespace test::d3d {

using platform::d3d::vulkan::VulkanDevice;

std::unique_ptr<VulkanDevice> MakeDevice(const platform::d3d::PresentParameters& p, const std::string& cache_root) {
  UseLavapipe();
  platform::d3d::vulkan::VulkanOptions o;
  o.validation = true;
  o.cache_root = cache_root;
  auto d = VulkanDevice::Create(p, o);
  EXPECT_TRUE(d) << (d ? "" : d.error().message);
  // A failed EXPECT_TRUE does not return, so a failed creation still gets here and the caller must
  // check for null.
  return d ? std::move(*d) : nullptr;
}

std::unique_ptr<VulkanDevice> MakeDevice(uint32_t w, uint32_t h, const std::string& cache_root) {
  platform::d3d::PresentParameters p;
  p.back_buffer_width = w;
  p.back_buffer_height = h;
  return MakeDevice(p, cache_root);
}

void ExpectNoValidationErrors(const VulkanDevice& d) {
  EXPECT_EQ(d.validation_errors(), 0u);
  // Checked apart from the count, so a stored message fails the test even when the error count is
  // 0.
  for (const std::string& m : d.validation_messages()) ADD_FAILURE() << m;
}

RgbaImage ReadBackFrame(VulkanDevice& d) {
  auto pic = d.ReadBackFrontBuffer();
  EXPECT_TRUE(pic) << (pic ? "" : pic.error().message);
  RgbaImage img;
  if (pic) {
    img.width = pic->width;
    img.height = pic->height;
    img.rgba = std::move(pic->rgba);
  }
  return img;
}

}  // namespace test::d3d
