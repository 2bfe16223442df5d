// A scene drawn into a framebuffer on the Vulkan device (Mesa's software driver, validation
// layer on), resolved into its texture and drawn back by the one-texture pair: with 1 and 3
// bands, at 1 and 4 samples, the pictures agree.
#include <gtest/gtest.h>

#include "platform/d3d/d3d_constants.h"
#include "rex/base/log.h"
#include "testing/d3d/golden.h"
#include "testing/d3d/render_layer_vulkan.h"
#include "testing/d3d/vulkan_fixture.h"
#include "testing/render/render_fixture.h"
#include "title/render/textures/textures.h"

namespace title::render {
namespace {

namespace d3d = platform::d3d;
using d3d::vulkan::VulkanDevice;

struct Vertex {
  float x, y, z;
  uint32_t colour;
  float u, v;
};
constexpr uint32_t Rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a = 255) { return a << 24 | b << 16 | g << 8 | r; }

constexpr uint32_t kTarget = kFramebufferTarget;
constexpr uint32_t kSize = 128;

class FramebufferVulkanTest : public test::render::RenderTest {
 protected:
  VulkanDevice* CreateSmallDevice(uint32_t w, uint32_t h) {
    return test::d3d::CreateRenderLayerOnVulkan(w, h, devices_);
  }

  static void Draw(const Vertex* v, uint32_t count, bool textured) {
    SetPositionArray(3, 353, sizeof(Vertex), &v->x);
    SetColorArray(4, 348, sizeof(Vertex), &v->colour);
    SetTexCoordArray(2, 353, sizeof(Vertex), &v->u);
    EnableClientArray(299);
    EnableClientArray(301);
    if (textured) {
      EnableClientArray(303);
      EnableCapability(286);
    } else {
      DisableClientArray(303);
      DisableCapability(286);
    }
    PrepareDrawState();
    DrawArrayPrimitives(9, 0, count);
  }

  // The scene: a gradient floor, and two overlapping boxes that the depth test orders (the one
  // drawn second lies behind). Every edge falls on a pixel boundary of the 128 x 128 target,
  // so the samples of a pixel agree.
  static void DrawScene() {
    auto px = [](int p) { return static_cast<float>(p) / 64.0f - 1.0f; };
    const Vertex scene[12] = {
        {px(0), px(128), 0.9f, Rgba(20, 20, 60), 0, 0},    {px(128), px(128), 0.9f, Rgba(20, 20, 60), 0, 0},
        {px(128), px(0), 0.9f, Rgba(200, 200, 40), 0, 0},  {px(0), px(0), 0.9f, Rgba(200, 200, 40), 0, 0},
        {px(16), px(112), 0.3f, Rgba(230, 30, 30), 0, 0},  {px(80), px(112), 0.3f, Rgba(230, 30, 30), 0, 0},
        {px(80), px(40), 0.3f, Rgba(120, 10, 10), 0, 0},   {px(16), px(40), 0.3f, Rgba(120, 10, 10), 0, 0},
        {px(48), px(88), 0.6f, Rgba(30, 220, 60), 0, 0},   {px(120), px(88), 0.6f, Rgba(30, 220, 60), 0, 0},
        {px(120), px(8), 0.6f, Rgba(10, 90, 200), 0, 0},   {px(48), px(8), 0.6f, Rgba(10, 90, 200), 0, 0},
    };
    Draw(scene, 12, false);
  }

  // One frame: the scene into the framebuffer set up with `flags`, resolved by the unbind, and
  // the texture drawn over the screen.
  test::d3d::RgbaImage Frame(VulkanDevice& d, uint32_t colour, uint32_t fb, uint32_t screen_w, uint32_t screen_h) {
    BindFramebufferObject(kTarget, fb);
    SetViewportRect(0, 0, kSize, kSize);
    SetClearColor(0.05f, 0.05f, 0.05f, 1.0f);
    ClearRenderBuffers(0x4100);
    EnableCapability(141);
    SetDepthCompare(22);
    DrawScene();
    DisableCapability(141);
    BindFramebufferObject(kTarget, 0);
    SetViewportRect(0, 0, static_cast<int32_t>(screen_w), static_cast<int32_t>(screen_h));
    SetClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    ClearRenderBuffers(0x4000);
    BindTextureObject(286, colour);
    const Vertex quad[4] = {{-1, 1, 0.5f, Rgba(255, 255, 255), 0, 0}, {1, 1, 0.5f, Rgba(255, 255, 255), 1, 0},
                            {1, -1, 0.5f, Rgba(255, 255, 255), 1, 1}, {-1, -1, 0.5f, Rgba(255, 255, 255), 0, 1}};
    Draw(quad, 4, true);
    BindTextureObject(286, 0);
    PresentRenderFrame();
    return test::d3d::ReadBackFrame(d);
  }
};

TEST_F(FramebufferVulkanTest, BandsAndSamplesGiveTheSamePicture) {
  rex::log::ScopedCapture capture;
  VulkanDevice* d = CreateSmallDevice(kSize, kSize);
  ASSERT_NE(d, nullptr);
  uint32_t textures[2] = {};
  GenerateTextureObjects(2, textures);
  BindTextureObject(286, textures[0]);
  DefineTextureImage(286, 0, 470, kSize, kSize, 0, 527, 348, nullptr);
  SetTextureParameter(286, 433, 427);  // point filters: the texels as resolved
  SetTextureParameter(286, 434, 427);
  BindTextureObject(286, textures[1]);
  DefineTextureImage(286, 0, 642, kSize, kSize, 0, 527, 348, nullptr);
  BindTextureObject(286, 0);
  uint32_t fb = 0;
  GenerateFramebufferObjects(1, &fb);
  BindFramebufferObject(kTarget, fb);
  AttachFramebufferImage(kTarget, 2595, 286, textures[0], 0);
  AttachFramebufferImage(kTarget, 2611, 286, textures[1], 0);
  ASSERT_EQ(CheckFramebufferComplete(kTarget), 2586u);
  BindFramebufferObject(kTarget, 0);

  struct Case {
    const char* what;
    uint32_t flags;
  } cases[] = {{"1 band, 1 sample", 0x10004}, {"3 bands, 1 sample", 0x30004},
               {"1 band, 4 samples", 0x10010}, {"3 bands, 4 samples", 0x30010}};
  std::vector<test::d3d::RgbaImage> pictures;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetupFramebufferStorage(fb, 0, 0, c.flags);
    // Two frames: the second shows what the first frame's resolves left behind as well.
    Frame(*d, textures[0], fb, kSize, kSize);
    pictures.push_back(Frame(*d, textures[0], fb, kSize, kSize));
    EXPECT_EQ(Globals().framebuffers.records[fb - 1].bandCount, (c.flags >> 16) & 0xF);
  }
  auto r = test::d3d::CompareWithGolden("render_framebuffer", pictures[0]);
  EXPECT_TRUE(r.ok) << r.message;
  for (size_t i = 1; i < pictures.size(); ++i)
    EXPECT_LE(test::d3d::MaxChannelDifference(pictures[0], pictures[i]), test::d3d::kGoldenTolerance) << cases[i].what;
  EXPECT_EQ(capture.sink().Count("gpu", rex::log::Level::kWarning), 0u);
  for (const rex::log::Record& line : capture.sink().Records())
    EXPECT_EQ(line.message.find("not drawn"), std::string::npos) << line.message;
  DeleteFramebufferObjects(1, &fb);
  DeleteTextureObjects(2, textures);
  test::d3d::ExpectNoValidationErrors(*d);
}

}  // namespace
}  // namespace title::render
