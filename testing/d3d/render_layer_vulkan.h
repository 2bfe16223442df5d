// The render layer on the Vulkan device, for the render layer's picture tests (header only): the
// device made through the title's creation path at a chosen guest size, as the host's override
// asks for one, the other devices recording.
#pragma once

#include <cstdint>
#include <memory>

#include <gtest/gtest.h>

#include "platform/d3d/d3d_constants.h"
#include "platform/d3d/guest_functions.h"
#include "rex/memory/guest_arena.h"
#include "rex/ppc/function_table.h"
#include "testing/d3d/vulkan_fixture.h"
#include "testing/render/render_fixture.h"
#include "testing/title_values/render_values.h"
#include "title/render/render.h"

namespace test::d3d {

// A w x h draw device (the recording devices for the others held in `devices`), the built-in
// programs made and both matrices the identity.
inline platform::d3d::vulkan::VulkanDevice* CreateRenderLayerOnVulkan(
    uint32_t w, uint32_t h, std::unique_ptr<test::render::RecordingDevices>& devices) {
  namespace d3d = platform::d3d;
  namespace render = title::render;
  static uint32_t size[2];
  size[0] = w;
  size[1] = h;
  rex::ppc::RegisterFunction(d3d::kCreateDeviceFromParametersAddress, [](rex::ppc::PPCContext& ctx, uint8_t* base) {
    if (uint32_t p = ctx.Arg32(4)) {
      rex::memory::CurrentArena()->StoreBe32(p, size[0]);
      rex::memory::CurrentArena()->StoreBe32(p + 4, size[1]);
    }
    for (const auto& f : d3d::D3dGuestFunctions())
      if (f.guest_address == d3d::kCreateDeviceFromParametersAddress) f.host_function(ctx, base);
  });
  devices = std::make_unique<test::render::RecordingDevices>(rex::ui::VideoMode{1920, 1080, false});
  d3d::SetDeviceFactory([](uint32_t type, const d3d::PresentParameters& p) -> std::unique_ptr<d3d::Device> {
    if (type != d3d::kDeviceTypeDraw) return std::make_unique<d3d::RecordingDevice>(p, type);
    return MakeDevice(p);
  });
  test::title_values::InstallStandardRenderValues();  // the mode table and the built-in shaders
  EXPECT_EQ(render::CreateRenderDevice(), 1u);
  render::BuildFixedFunctionShaders();
  for (uint32_t mode : {render::kMatrixModeProjection, render::kMatrixModeModelView}) {
    render::SelectMatrixStack(mode);
    render::LoadIdentityMatrix();
  }
  return static_cast<d3d::vulkan::VulkanDevice*>(d3d::CurrentDevice());
}

}  // namespace test::d3d
