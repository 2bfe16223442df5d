// An overlay frame on the Vulkan device (Mesa's software driver): half-transparent rectangles of
// four colours over the clear colour, a textured shape, a one-layer sprite and a two-layer
// sprite whose second layer modulates the first, through the draw queue, the pass and the
// render-state cache. A wrong colour byte order or blend shows as a wrong colour.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/d3d/d3d_constants.h"
#include "testing/d3d/golden.h"
#include "testing/d3d/vulkan_fixture.h"
#include "testing/render/render_fixture.h"
#include "testing/title_values/render_values.h"
#include "title/frontend/overlay/overlay.h"
#include "title/frontend/overlay/overlay_constants.h"
#include "title/render/render.h"

namespace title::frontend {
namespace {

namespace d3d = platform::d3d;

constexpr uint32_t kWidth = 128, kHeight = 64;

class OverlayVulkanTest : public test::render::RenderTest {
 protected:
  void TearDown() override {
    ClearDrawQueue();
    DestroyDrawQueue();
    render::DestroyTextureManager();
    RenderTest::TearDown();
  }
  // The layer's device on Vulkan at kWidth x kHeight, with a pixel projection (y down) as the
  // display passes set before the overlay pass.
  d3d::vulkan::VulkanDevice* CreateDevice() {
    devices_ = std::make_unique<test::render::RecordingDevices>(rex::ui::VideoMode{1280, 720, false});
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
    EXPECT_EQ(render::CreateRenderDevice(), 1u);
    render::BuildFixedFunctionShaders();
    render::SelectMatrixStack(render::kMatrixModeProjection);
    render::LoadIdentityMatrix();
    render::ApplyMatrixTransformB(0.0, kWidth, kHeight, 0.0, -1.0, 1.0);
    render::DisableCapability(kCapabilityDepthTest);
    render::SetClearColor(0.1f, 0.1f, 0.3f, 1.0f);
    render::ClearRenderBuffers(0x4000);
    return static_cast<d3d::vulkan::VulkanDevice*>(d3d::CurrentDevice());
  }
  // A texture of the texture manager: 8 x 8 texels of two colours in squares of `cell` texels,
  // in format 470 (four bytes per texel: blue, green, red, alpha in memory).
  render::TextureRecord* Checker(uint32_t key, uint32_t a, uint32_t b, uint32_t cell) {
    std::vector<uint8_t> texels(8 * 8 * 4);
    for (uint32_t y = 0; y < 8; ++y)
      for (uint32_t x = 0; x < 8; ++x) std::memcpy(&texels[4 * (8 * y + x)], ((x / cell + y / cell) & 1) ? &b : &a, 4);
    return render::CreateTexture(key, 470, 8, 8, texels.data(), static_cast<uint32_t>(texels.size()));
  }
};

// A texel of format 470 (bytes B, G, R, A) as a word stored little-endian.
constexpr uint32_t Rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a = 255) { return a << 24 | r << 16 | g << 8 | b; }

TEST_F(OverlayVulkanTest, AnOverlayFrame) {
  d3d::vulkan::VulkanDevice* d = CreateDevice();
  ASSERT_NE(d, nullptr);
  InstallOverlayPassServices();
  BuildDrawQueue();
  render::InstallResourceTextureServices();
  render::CreateTextureManager();
  render::TextureRecord* red_white = Checker(1, Rgba(255, 0, 0), Rgba(255, 255, 255), 2);
  render::TextureRecord* stripes = Checker(2, Rgba(0, 255, 0), Rgba(255, 255, 255), 4);
  ASSERT_TRUE(red_white && stripes);
  // Four rectangles at alpha 128: red, green, blue, yellow.
  const uint8_t colours[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}};
  for (int i = 0; i < 4; ++i) {
    RectDrawParams r;
    r.x = 4.0f + 30.0f * static_cast<float>(i);
    r.y = 4.0f;
    r.width = 26.0f;
    r.height = 24.0f;
    for (int c = 0; c < 3; ++c) r.colour[c] = colours[i][c];
    r.colour[3] = 128;
    r.videoMode = kDisplayModePixels;
    QueueRectItem(r, 1, 0, -1);
  }
  // A textured shape of two quads, the second one tinted cyan.
  ShapeDrawParams shape;
  shape.videoMode = kDisplayModePixels;
  shape.position = {4.0f, 34.0f, 0.0f};
  for (int q = 0; q < 2; ++q) {
    const float x0 = 26.0f * static_cast<float>(q);
    for (auto [x, y, u, v] : {std::array<float, 4>{0, 0, 0, 0}, {24, 0, 8, 0}, {24, 24, 8, 8}, {0, 24, 0, 8}}) {
      ShapeVertex vertex;
      vertex.x = x0 + x;
      vertex.y = y;
      vertex.u = u;
      vertex.v = v;
      const uint8_t tint[4] = {static_cast<uint8_t>(q ? 0 : 255), 255, 255, 255};
      std::memcpy(vertex.colour, tint, 4);
      shape.vertices.push_back(vertex);
    }
  }
  QueueShapeItem(shape, 2, 0, -1);
  static_cast<OverlayShapeItem*>(GetDrawQueue()->lists[2].back())->texture = red_white;
  // A one-layer sprite and a two-layer sprite (the stripes modulating the checker).
  SpriteDrawParams one;
  one.videoMode = kDisplayModePixels;
  one.sourceRect[2] = one.sourceRect[3] = 8.0f;
  one.translation = {62.0f, 34.0f, 0.0f};
  one.scale = {3.0f, 3.0f, 1.0f};
  OverlaySpriteItem* s1 = CreateSpriteItem(one);
  s1->texture = stripes;
  AddToDrawQueue(s1, 3, 0, -1);
  SpriteDrawParams layer = one;
  layer.translation = {94.0f, 34.0f, 0.0f};
  OverlaySpriteItem* second = CreateSpriteItem(layer);
  second->texture = stripes;
  SpriteDrawParams head = layer;
  head.next = second;
  OverlaySpriteItem* s2 = CreateSpriteItem(head);
  s2->texture = red_white;
  AddToDrawQueue(s2, 3, 0, -1);
  DrawOverlayPass(0);
  render::PresentRenderFrame();
  auto r = test::d3d::CompareWithGolden("frontend_overlay", test::d3d::ReadBackFrame(*d));
  EXPECT_TRUE(r.ok) << r.message;
  test::d3d::ExpectNoValidationErrors(*d);
}

}  // namespace
}  // namespace title::frontend
