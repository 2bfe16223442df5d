// The screen-test harness drawing on the Vulkan device (Mesa's software driver) for picture
// tests: the drawing device made again on Vulkan at kWidth x kHeight, the overlay's projection
// over the display mode's pixels, and the harness fonts' glyphs (the harness loads no glyph
// sheets) and sprites without a texture drawn as solid cells of one white texture. Picture() draws
// the tasks once more and presents the picture, ready for ReadBackFrame.
// Users link testing_d3d_vulkan; the driver's own leaks keep these tests out of the sanitizer run.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/d3d/d3d_constants.h"
#include "platform/d3d/guest_functions.h"
#include "rex/ppc/function_table.h"
#include "testing/d3d/vulkan_fixture.h"
#include "testing/frontend/frontend_harness.h"
#include "testing/title_values/render_values.h"
#include "title/core/app/app.h"
#include "title/frontend/frontend.h"
#include "title/frontend/overlay/overlay.h"
#include "title/frontend/overlay/overlay_constants.h"
#include "title/render/device/render_device.h"
#include "title/render/render.h"

namespace test::frontend {

class FrontEndVulkanHarness : public FrontEndHarness {
 public:
  static constexpr uint32_t kWidth = 320, kHeight = 180;

 protected:
  void SetUp() override {
    namespace d3d = platform::d3d;
    namespace render = title::render;
    FrontEndHarness::SetUp();
    // The drawing device again, now on Vulkan at kWidth x kHeight with a projection over the
    // display mode's pixels, as the display passes set it before the overlay pass.
    render::ReleaseRenderDevice();
    d3d::DestroyDevices();
    rex::ppc::RegisterFunction(d3d::kCreateDeviceFromParametersAddress, [](rex::ppc::PPCContext& ctx, uint8_t* base) {
      if (uint32_t p = ctx.Arg32(4)) {
        rex::memory::CurrentArena()->StoreBe32(p, kWidth);
        rex::memory::CurrentArena()->StoreBe32(p + 4, kHeight);
      }
      for (const auto& f : d3d::D3dGuestFunctions())
        if (f.guest_address == d3d::kCreateDeviceFromParametersAddress) f.host_function(ctx, base);
    });
    d3d::SetDeviceFactory([](uint32_t type, const d3d::PresentParameters& p) -> std::unique_ptr<d3d::Device> {
      if (type != d3d::kDeviceTypeDraw) return std::make_unique<d3d::RecordingDevice>(p, type);
      return test::d3d::MakeDevice(p);
    });
    test::title_values::InstallStandardRenderValues();  // the mode table and the built-in shaders
    ASSERT_EQ(render::CreateRenderDevice(), 1u);
    render::BuildFixedFunctionShaders();
    title::frontend::ResetOverlayRenderStates();
    render::InstallResourceTextureServices();
    render::CreateTextureManager();
    std::vector<uint8_t> texels(8 * 8 * 4, 0xFF);
    white_ = render::CreateTexture(1, 470, 8, 8, texels.data(), static_cast<uint32_t>(texels.size()));
    ASSERT_NE(white_, nullptr);
    check_heaps_ = false;  // the second device's resources stay until the render layer goes
  }
  void TearDown() override {
    FrontEndHarness::TearDown();
    title::render::DestroyTextureManager();
  }

  platform::d3d::vulkan::VulkanDevice& vulkan() {
    return *static_cast<platform::d3d::vulkan::VulkanDevice*>(platform::d3d::CurrentDevice());
  }
  // The tasks' draws again into a fresh queue, drawn over a dark backdrop and presented. (The
  // frame has drawn its queue already, and a drawn sprite keeps the placement it was adapted to,
  // so the picture draws a queue of its own.)
  void Picture() {
    namespace render = title::render;
    namespace tf = title::frontend;
    tf::ClearDrawQueue();
    title::base::DrawTasks();
    render::SelectMatrixStack(render::kMatrixModeProjection);
    render::LoadIdentityMatrix();
    render::ApplyMatrixTransformB(0.0, 1280.0, 720.0, 0.0, -1.0, 1.0);
    render::DisableCapability(tf::kCapabilityDepthTest);
    render::SetClearColor(0.05f, 0.05f, 0.1f, 1.0f);
    render::ClearRenderBuffers(0x4000);
    for (auto& list : tf::GetDrawQueue()->lists)
      for (tf::OverlayItem* item : list) {
        if (auto* shape = dynamic_cast<tf::OverlayShapeItem*>(item); shape != nullptr && shape->texture == nullptr)
          shape->texture = white_;
        if (auto* sprite = dynamic_cast<tf::OverlaySpriteItem*>(item); sprite != nullptr && sprite->texture == nullptr)
          sprite->texture = white_;
      }
    tf::DrawOverlayPass(0);
    render::PresentRenderFrame();
  }

  title::render::TextureRecord* white_ = nullptr;
};

}  // namespace test::frontend
