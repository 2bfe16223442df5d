// The harness's toy panel as a picture: the same frames on the Vulkan device (Mesa's software
// driver), the open panel compared with its golden picture.
#include <gtest/gtest.h>

#include <vector>

#include "platform/d3d/d3d_constants.h"
#include "platform/d3d/guest_functions.h"
#include "rex/ppc/function_table.h"
#include "testing/d3d/golden.h"
#include "testing/d3d/vulkan_fixture.h"
#include "testing/frontend/frontend_harness.h"
#include "title/frontend/frontend.h"
#include "title/frontend/overlay/overlay.h"
#include "title/frontend/overlay/overlay_constants.h"
#include "title/render/device/render_device.h"
#include "title/render/render.h"

namespace test::frontend {
namespace {

namespace d3d = platform::d3d;
namespace tf = title::frontend;
namespace render = title::render;

constexpr uint32_t kWidth = 320, kHeight = 180;

// A panel of three rows in its window, the cursor row in yellow, over a dark backdrop.
class PicturePanel final : public tf::MenuPanel {
 public:
  uint8_t OnStart() override {
    tf::InitMenuPanel(*this);
    lastRow = 2;
    tf::InitWindow(window);
    tf::OpenWindow(window, 20);
    return 1;
  }
  uint8_t OnUpdate() override {
    tf::UpdateWindow(window);
    tf::UpdateMenuPanel(*this);
    return 0;
  }
  uint8_t OnEnd() override {
    tf::ResetPanelLines(*this);
    tf::ResetWindow(window);
    return 1;
  }
  void OnDraw() override {
    if (!tf::IsWindowOpen(window)) return;
    tf::RectDrawParams backdrop;
    backdrop.x = 160.0f;
    backdrop.y = 200.0f;
    backdrop.width = 960.0f;
    backdrop.height = 320.0f;
    backdrop.colour[2] = 96;
    backdrop.colour[3] = 255;
    backdrop.videoMode = 13;
    tf::QueueRectItem(backdrop, 3, 0, -1);
    float at[3] = {0.0f, 0.0f, 0.0f};
    if (!tf::GetWindowPartPosition(window, at, 91, true)) return;
    tf::TextElement element;
    tf::InitTextElement(element);
    tf::ApplyTextFont(element, 1);
    tf::TextStyle style;
    tf::InitTextStyle(style);
    style.element = &element;
    style.drawSlot = 16;
    for (int32_t r = 0; r <= lastRow; ++r) {
      style.pen[0] = style.lineOrigin[0] = at[0];
      style.pen[1] = style.lineOrigin[1] = at[1] + 60.0f * static_cast<float>(r);
      style.textColour[2] = r == row ? 0 : 255;
      tf::FormatText(style, 0, "%s", tf::GetMessageText(300 + r));
    }
  }
  tf::MenuWindow window;
};

class FrontEndVulkanTest : public FrontEndHarness {
 protected:
  void SetUp() override {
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
    ASSERT_EQ(render::CreateRenderDevice(), 1u);
    render::BuildFixedFunctionShaders();
    tf::ResetOverlayRenderStates();
    // The harness loads no glyph sheets: the glyphs draw as solid cells of one white texture.
    render::CreateTextureManager();
    std::vector<uint8_t> texels(8 * 8 * 4, 0xFF);
    white_ = render::CreateTexture(1, 470, 8, 8, texels.data(), static_cast<uint32_t>(texels.size()));
    ASSERT_NE(white_, nullptr);
    check_heaps_ = false;  // the second device's resources stay until the render layer goes
  }
  void TearDown() override {
    FrontEndHarness::TearDown();
    render::DestroyTextureManager();
  }
  d3d::vulkan::VulkanDevice& vulkan() { return *static_cast<d3d::vulkan::VulkanDevice*>(d3d::CurrentDevice()); }
  void Picture() {
    render::SelectMatrixStack(render::kMatrixModeProjection);
    render::LoadIdentityMatrix();
    render::ApplyMatrixTransformB(0.0, 1280.0, 720.0, 0.0, -1.0, 1.0);
    render::DisableCapability(tf::kCapabilityDepthTest);
    render::SetClearColor(0.05f, 0.05f, 0.1f, 1.0f);
    render::ClearRenderBuffers(0x4000);
    for (auto& list : tf::GetDrawQueue()->lists)
      for (tf::OverlayItem* item : list)
        if (auto* shape = dynamic_cast<tf::OverlayShapeItem*>(item); shape != nullptr && shape->texture == nullptr)
          shape->texture = white_;
    tf::DrawOverlayPass(0);
    render::PresentRenderFrame();
  }
  PicturePanel panel;
  render::TextureRecord* white_ = nullptr;
};

TEST_F(FrontEndVulkanTest, TheOpenToyPanel) {
  ASSERT_EQ(title::core::StartTask(panel, "picture panel"), 1);
  ASSERT_TRUE(FramesUntil([&] { return tf::IsWindowOpen(panel.window); }, 8));
  Frame();
  Tap(0, pad::kDown);
  Frame();
  ASSERT_EQ(panel.row, 1);
  ASSERT_EQ(journal().texts.size(), 3u) << journal().Table();
  Picture();
  auto r = test::d3d::CompareWithGolden("frontend_toy_panel", test::d3d::ReadBackFrame(vulkan()));
  EXPECT_TRUE(r.ok) << r.message;
  test::d3d::ExpectNoValidationErrors(vulkan());
}

}  // namespace
}  // namespace test::frontend
