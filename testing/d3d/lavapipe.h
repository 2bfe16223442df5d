// Points the Vulkan loader at Mesa's software driver (lavapipe) so that pictures are the same
// on every machine; call before the first Vulkan instance is made.
#pragma once

namespace test::d3d {

inline constexpr const char* kLavapipeIcd = "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json";
void UseLavapipe();

}  // namespace test::d3d
