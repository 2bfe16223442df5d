// The render layer on the Vulkan device (Mesa's software driver, validation layer on): the
// start-up's first frame.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/d3d/d3d_constants.h"
#include "testing/d3d/golden.h"
#include "testing/d3d/vulkan_fixture.h"
#include "testing/render/render_fixture.h"

namespace title::render {
namespace {

namespace d3d = platform::d3d;
using d3d::vulkan::VulkanDevice;

class RenderVulkanTest : public test::render::RenderTest {
 protected:
  // Creates the layer's device offscreen on the Vulkan device (the second object stays a
  // recording device) for a progressive display.
  VulkanDevice* CreateVulkanDevice() {
    devices_ = std::make_unique<test::render::RecordingDevices>(rex::ui::VideoMode{1920, 1080, false});
    d3d::SetDeviceFactory([](uint32_t type, const d3d::PresentParameters& p) -> std::unique_ptr<d3d::Device> {
      if (type != d3d::kDeviceTypeDraw) return std::make_unique<d3d::RecordingDevice>(p, type);
      return test::d3d::MakeDevice(p);
    });
    EXPECT_EQ(CreateRenderDevice(), 1u);
    return static_cast<VulkanDevice*>(d3d::CurrentDevice());
  }
  // A w x h device, as the host's override asks for a guest size; the built-in programs made,
  // both matrices the identity, the target cleared to black.
  VulkanDevice* CreateSmallDevice(uint32_t w, uint32_t h) {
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
    VulkanDevice* d = CreateVulkanDevice();
    BuildFixedFunctionShaders();
    for (uint32_t mode : {kMatrixModeProjection, kMatrixModeModelView}) {
      SelectMatrixStack(mode);
      LoadIdentityMatrix();
    }
    SetClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    ClearRenderBuffers(0x4000);
    return d;
  }
  // A 4 x 4 texture of two colours in a checker (bytes R, G, B, A), bound to a sampler unit.
  d3d::Texture* Checker(d3d::Device& device, uint32_t unit, uint32_t a, uint32_t b) {
    d3d::Texture* t = device.CreateTextureObject(4, 4, 1, 1, 0, kRgbaTexture, 0, d3d::kTextureType2D);
    d3d::LockedRect lock;
    EXPECT_EQ(device.LockTextureRect(t, 0, &lock, nullptr, 0), d3d::kOk);
    for (uint32_t y = 0; y < 4; ++y)
      for (uint32_t x = 0; x < 4; ++x) std::memcpy(lock.bits + y * lock.pitch + 4 * x, ((x + y) & 1) ? &b : &a, 4);
    device.UnlockTexture(t);
    device.BindSamplerTexture(unit, t);
    textures_.push_back(t);
    return t;
  }
  void TearDown() override {
    for (d3d::Texture* t : textures_) t->Release();
    RenderTest::TearDown();
  }

  static constexpr uint32_t kRgbaTexture = 0x688u << 18 | 6;  // four bytes, selectors X, Y, Z, W
  std::vector<d3d::Texture*> textures_;
};

// Vertices as the title's client arrays give them: position, colour word (bytes R, G, B, A),
// texture coordinates; interleaved.
struct Vertex {
  float x, y, z;
  uint32_t colour;
  float u, v;
};
constexpr uint32_t Rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a = 255) { return a << 24 | b << 16 | g << 8 | r; }

void SetArrays(const Vertex* v) {
  SetPositionArray(3, 353, sizeof(Vertex), &v->x);
  SetColorArray(4, 348, sizeof(Vertex), &v->colour);
  SetTexCoordArray(2, 353, sizeof(Vertex), &v->u);
  EnableClientArray(299);
  EnableClientArray(301);
}

TEST_F(RenderVulkanTest, FirstFrameIsBlackAtTheBackBuffersSize) {
  VulkanDevice* d = CreateVulkanDevice();
  ASSERT_NE(d, nullptr);
  test::d3d::RgbaImage img = test::d3d::ReadBackFrame(*d);
  EXPECT_EQ(img.width, 1920u);
  EXPECT_EQ(img.height, 1080u);
  ASSERT_EQ(img.rgba.size(), 1920u * 1080u * 4u);
  size_t lit = 0;
  for (size_t i = 0; i < img.rgba.size(); i += 4) lit += (img.rgba[i] | img.rgba[i + 1] | img.rgba[i + 2]) != 0;
  EXPECT_EQ(lit, 0u);
  test::d3d::ExpectNoValidationErrors(*d);
}

// The application core's platform start-up: create, white clear colour, clear 0x4100, present.
TEST_F(RenderVulkanTest, StartUpShowsAWhiteFrame) {
  VulkanDevice* d = CreateVulkanDevice();
  ASSERT_NE(d, nullptr);
  BuildFixedFunctionShaders();
  SetClearColor(1.0f, 1.0f, 1.0f, 1.0f);
  ClearRenderBuffers(0x4100);
  PresentRenderFrame();
  test::d3d::RgbaImage img = test::d3d::ReadBackFrame(*d);
  ASSERT_EQ(img.rgba.size(), 1920u * 1080u * 4u);
  size_t other = 0;
  for (size_t i = 0; i < img.rgba.size(); i += 4)
    other += (img.rgba[i] & img.rgba[i + 1] & img.rgba[i + 2]) != 0xFF;
  EXPECT_EQ(other, 0u);
  test::d3d::ExpectNoValidationErrors(*d);
}

// The scene "textured_quads" of the device tests, drawn through the whole layer: client arrays,
// the draw preparation and the pair chosen by the texture units on.
TEST_F(RenderVulkanTest, ClientArraysDrawTheTexturedQuadsScene) {
  VulkanDevice* d = CreateSmallDevice(64, 64);
  ASSERT_NE(d, nullptr);
  Checker(*d, 0, Rgba(255, 255, 255), Rgba(255, 0, 128));
  const Vertex quads[8] = {
      {-0.9f, 0.9f, 0.5f, Rgba(255, 255, 255), 0, 0}, {-0.1f, 0.9f, 0.5f, Rgba(255, 255, 255), 1, 0},
      {-0.1f, 0.1f, 0.5f, Rgba(255, 255, 255), 1, 1}, {-0.9f, 0.1f, 0.5f, Rgba(255, 255, 255), 0, 1},
      {0.1f, 0.9f, 0.5f, Rgba(0, 255, 0), 0, 0},      {0.9f, 0.9f, 0.5f, Rgba(0, 255, 0), 2, 0},
      {0.9f, 0.1f, 0.5f, Rgba(0, 255, 0), 2, 2},      {0.1f, 0.1f, 0.5f, Rgba(0, 255, 0), 0, 2}};
  SetArrays(quads);
  EnableClientArray(303);
  EnableCapability(286);
  PrepareDrawState();
  DrawArrayPrimitives(9, 0, 8);
  const Vertex strip[4] = {{-0.9f, -0.1f, 0.5f, Rgba(255, 0, 0), 0, 0}, {0.9f, -0.1f, 0.5f, Rgba(0, 255, 0), 0, 0},
                           {-0.9f, -0.9f, 0.5f, Rgba(0, 0, 255), 0, 0}, {0.9f, -0.9f, 0.5f, Rgba(255, 255, 255), 0, 0}};
  SetArrays(strip);
  DisableClientArray(303);
  DisableCapability(286);
  PrepareDrawState();
  DrawArrayPrimitives(7, 0, 4);
  PresentRenderFrame();
  auto r = test::d3d::CompareWithGolden("textured_quads", test::d3d::ReadBackFrame(*d));
  EXPECT_TRUE(r.ok) << r.message;
  test::d3d::ExpectNoValidationErrors(*d);
}

// An untextured quad (pair 0) and a quad modulated by two textures on units 0 and 1 (pair 2).
TEST_F(RenderVulkanTest, TheTwoTexturePairModulatesBothUnits) {
  VulkanDevice* d = CreateSmallDevice(64, 64);
  ASSERT_NE(d, nullptr);
  Checker(*d, 0, Rgba(255, 255, 255), Rgba(255, 255, 0));
  Checker(*d, 1, Rgba(255, 255, 255), Rgba(0, 255, 255));
  const Vertex plain[4] = {{-0.9f, 0.9f, 0.5f, Rgba(200, 40, 40), 0, 0}, {-0.1f, 0.9f, 0.5f, Rgba(200, 40, 40), 0, 0},
                           {-0.1f, -0.9f, 0.5f, Rgba(40, 40, 200), 0, 0}, {-0.9f, -0.9f, 0.5f, Rgba(40, 40, 200), 0, 0}};
  SetArrays(plain);
  PrepareDrawState();
  DrawArrayPrimitives(9, 0, 4);
  const Vertex two[4] = {{0.1f, 0.9f, 0.5f, Rgba(255, 255, 255), 0, 0}, {0.9f, 0.9f, 0.5f, Rgba(255, 255, 255), 1, 0},
                         {0.9f, -0.9f, 0.5f, Rgba(255, 255, 255), 1, 2}, {0.1f, -0.9f, 0.5f, Rgba(255, 255, 255), 0, 2}};
  SetArrays(two);
  const float uv1[8] = {0, 0, 2, 0, 2, 2, 0, 2};  // the second unit's own coordinates
  EnableClientArray(303);
  SelectClientTextureUnit(542);
  SetTexCoordArray(2, 353, 0, uv1);
  EnableClientArray(303);
  SelectClientTextureUnit(541);
  for (uint32_t unit : {0u, 1u}) {
    Globals().textures.activeUnit = unit;
    EnableCapability(286);
  }
  Globals().textures.activeUnit = 0;
  PrepareDrawState();
  EXPECT_EQ(d->pixel_shader()->info.name, "zqr_ff_ps2");
  DrawArrayPrimitives(9, 0, 4);
  PresentRenderFrame();
  auto r = test::d3d::CompareWithGolden("render_texture_pairs", test::d3d::ReadBackFrame(*d));
  EXPECT_TRUE(r.ok) << r.message;
  test::d3d::ExpectNoValidationErrors(*d);
}

}  // namespace
}  // namespace title::render
