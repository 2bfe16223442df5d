// Pictures of the display resources on the Vulkan device (Mesa's software driver, validation
// layer on): the DDS images of an archive read through the real file layer.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/d3d/d3d_constants.h"
#include "testing/archive/archive_builder.h"
#include "testing/archive/dds_builder.h"
#include "testing/d3d/golden.h"
#include "testing/d3d/render_layer_vulkan.h"
#include "testing/d3d/vulkan_fixture.h"
#include "testing/render/resources_fixture.h"
#include "testing/render/pass_double.h"
#include "title/display/display.h"
#include "title/frontend/frontend.h"
#include "title/frontend/overlay/overlay.h"
#include "title/render/resources/display_passes.h"
#include "title/render/resources/resources_constants.h"
#include "title/render/resources/texture_manager.h"

namespace title::render {
namespace {

namespace d3d = platform::d3d;
using d3d::vulkan::VulkanDevice;
using test::archive::ArchiveBuilder;
using test::archive::DdsBuilder;

struct Vertex {
  float x, y, z;
  uint32_t colour;
  float u, v;
};

// Texels a reviewer can read: gradients, a checker and blocks of two end colours, every level
// of a chain its own.
std::vector<uint8_t> Bgra(uint32_t side) {
  std::vector<uint8_t> v;
  for (uint32_t y = 0; y < side; ++y)
    for (uint32_t x = 0; x < side; ++x) {
      const uint32_t s = 256 / side;
      v.insert(v.end(), {static_cast<uint8_t>(x * s), static_cast<uint8_t>(y * s), static_cast<uint8_t>(255 - x * s),
                         static_cast<uint8_t>((x + y) * s / 2)});
    }
  return v;
}
std::vector<uint8_t> Checker(uint32_t side, uint32_t levels) {
  std::vector<uint8_t> v;
  for (uint32_t l = 0; l < levels; ++l) {
    const uint32_t n = std::max(1u, side >> l);
    for (uint32_t y = 0; y < n; ++y)
      for (uint32_t x = 0; x < n; ++x) v.push_back(((x / 2 + y / 2 + l) & 1) ? 0xE0 : 0x30);
  }
  return v;
}
// DXT blocks of 16 x 16 texels and their levels: colour end points that change per block (and
// for 16-byte blocks an alpha ramp in front).
std::vector<uint8_t> Blocks(uint32_t side, uint32_t levels, uint32_t block_bytes) {
  std::vector<uint8_t> v;
  for (uint32_t l = 0; l < levels; ++l) {
    const uint32_t blocks = std::max(1u, (side >> l) / 4);
    for (uint32_t b = 0; b < blocks * blocks; ++b) {
      if (block_bytes == 16) v.insert(v.end(), {0xFF, 0x00, 0x88, 0xC6, 0x18, 0x88, 0xC6, 0x18});
      const uint16_t c0 = static_cast<uint16_t>(0xF800 | ((b * 9 + l * 20) & 0x3F) << 5);
      const uint16_t c1 = static_cast<uint16_t>(0x001F | ((b * 5) & 0x1F) << 11);
      v.insert(v.end(), {static_cast<uint8_t>(c0), static_cast<uint8_t>(c0 >> 8), static_cast<uint8_t>(c1),
                         static_cast<uint8_t>(c1 >> 8), 0x00, 0x55, 0xAA, 0xFF});
    }
  }
  return v;
}

class ResourcesVulkanTest : public test::render::ResourcesTest {
 protected:
  void TearDown() override {
    DestroyTextureManager();
    ResourcesTest::TearDown();
  }
  // The render layer on a w x h Vulkan device (the title's creation path, other devices
  // recording).
  VulkanDevice* CreateVulkanDevice(uint32_t w, uint32_t h) {
    return test::d3d::CreateRenderLayerOnVulkan(w, h, devices_);
  }
  // Reads a file of the title folder through the file layer.
  std::vector<uint8_t> ReadThroughFileLayer(const char* name) {
    files::FileRequest request;
    files::InitFileRequest(&request);
    files::OpenFileByName(&request, name, 7);
    files::LoadFileNow(&request);
    const uint8_t* data = files::GetFileData(&request);
    std::vector<uint8_t> bytes(data, data + files::GetFileSize(&request));
    files::CloseFile(&request, 1);
    files::DestroyFileRequest(&request);
    return bytes;
  }
};

TEST_F(ResourcesVulkanTest, GoldenDdsArchive) {
  VulkanDevice* d = CreateVulkanDevice(128, 64);
  ASSERT_NE(d, nullptr);
  InstallResourceTextureServices();
  CreateTextureManager();
  // Five images of 16 x 16 texels, two with their mip levels.
  AddFile("data/images.farc", ArchiveBuilder()
                                  .AddStored("dxt1.dds", DdsBuilder(16, 16).FourCc("DXT1").MipCount(5).Data(Blocks(16, 5, 8)).Build())
                                  .AddStored("dxt5.dds", DdsBuilder(16, 16).FourCc("DXT5").Data(Blocks(16, 1, 16)).Build())
                                  .AddStored("rgba.dds", DdsBuilder(16, 16).Rgb(32, true).Data(Bgra(16)).Build())
                                  .AddStored("rgbx.dds", DdsBuilder(16, 16).Rgb(32, false).Data(Bgra(16)).Build())
                                  .AddStored("l8.dds", DdsBuilder(16, 16).Luminance(8).MipCount(5).Data(Checker(16, 5)).Build())
                                  .Build());
  const std::vector<uint8_t> image = ReadThroughFileLayer("data/images.farc");
  files::ArchiveDirectory archive;
  ASSERT_EQ(files::ParseArchiveDirectory(&archive, image.data(), static_cast<uint32_t>(image.size())), 1u);
  std::vector<uint32_t> textures;
  LoadArchiveTextures({0x100, 0x101, 0x102, 0x103, 0x104}, archive, textures);
  ASSERT_EQ(textures.size(), 5u);

  SetClearColor(0.25f, 0.25f, 0.5f, 1.0f);
  ClearRenderBuffers(0x4000);
  EnableCapability(286);
  EnableCapability(172);  // alpha shows against the clear colour; the 32-bit image without alpha is opaque
  SetBlendFactors(31, 32);
  for (size_t i = 0; i < textures.size(); ++i) {
    TextureRecord* r = FindTextureRecordByHandle(textures[i]);
    ASSERT_NE(r, nullptr) << i;
    BindTextureObject(r->target, r->textureId);
    SetTextureParameter(r->target, 433, 427);
    SetTextureParameter(r->target, 434, 427);
    const float x0 = -1.0f + 0.4f * static_cast<float>(i) + 0.02f, x1 = x0 + 0.36f;
    const Vertex quad[4] = {{x0, 0.7f, 0.5f, 0xFFFFFFFF, 0, 0}, {x1, 0.7f, 0.5f, 0xFFFFFFFF, 1, 0},
                            {x1, -0.7f, 0.5f, 0xFFFFFFFF, 1, 1}, {x0, -0.7f, 0.5f, 0xFFFFFFFF, 0, 1}};
    SetPositionArray(3, 353, sizeof(Vertex), &quad[0].x);
    SetColorArray(4, 348, sizeof(Vertex), &quad[0].colour);
    SetTexCoordArray(2, 353, sizeof(Vertex), &quad[0].u);
    EnableClientArray(299);
    EnableClientArray(301);
    EnableClientArray(303);
    PrepareDrawState();
    DrawArrayPrimitives(9, 0, 4);
  }
  PresentRenderFrame();
  auto r = test::d3d::CompareWithGolden("render_dds_archive", test::d3d::ReadBackFrame(*d));
  EXPECT_TRUE(r.ok) << r.message;
  test::d3d::ExpectNoValidationErrors(*d);
  ReleaseResourceTexture(textures);
  files::ClearFileList(&archive);
}

// Coloured rectangles from (x0, y0) to (x1, y1) in the units of the current projection.
void DrawRect(float x0, float y0, float x1, float y1, uint32_t colour) {
  const Vertex quad[4] = {{x0, y0, 0.5f, colour, 0, 0}, {x1, y0, 0.5f, colour, 0, 0}, {x1, y1, 0.5f, colour, 0, 0},
                          {x0, y1, 0.5f, colour, 0, 0}};
  EnableClientArray(299);
  EnableClientArray(301);
  SetPositionArray(3, 353, sizeof(Vertex), &quad[0].x);
  SetColorArray(4, 348, sizeof(Vertex), &quad[0].colour);
  PrepareDrawState();
  DrawArrayPrimitives(9, 0, 4);
  DisableClientArray(301);
  DisableClientArray(299);
}

// Pixel projection of a w x h target (y down).
void PixelProjection(double w, double h) {
  SelectMatrixStack(kMatrixModeProjection);
  LoadIdentityMatrix();
  Ortho2D(0, w, h, 0);
  SelectMatrixStack(kMatrixModeModelView);
  LoadIdentityMatrix();
}

// The board stand-in's test pattern in the 1280 x 720 target: eight colour bars and a field of
// lines one pixel wide, which the nearest magnification onto 1920 x 1080 draws one or two
// pixels wide.
void DrawBoardPattern() {
  SetClearColor(0.1f, 0.1f, 0.2f, 1.0f);
  ClearRenderBuffers(0x4100);
  PixelProjection(1280, 720);
  DisableCapability(141);
  const uint32_t bars[8] = {0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0xFF00FFFF,
                            0xFFFF00FF, 0xFFFFFF00, 0xFFFFFFFF, 0xFF808080};
  for (int i = 0; i < 8; ++i) DrawRect(160.0f * i, 0, 160.0f * (i + 1), 300, bars[i]);
  for (int k = 0; k < 40; ++k) {
    DrawRect(400.0f + 2 * k, 400, 401.0f + 2 * k, 560, 0xFFFFFFFF);
    DrawRect(600, 400.0f + 2 * k, 760, 401.0f + 2 * k, 0xFF00FFFF);
  }
}

TEST_F(ResourcesVulkanTest, GoldenDisplayPasses) {
  VulkanDevice* d = CreateVulkanDevice(1920, 1080);
  ASSERT_NE(d, nullptr);
  SetVideoModes(9, 6);  // the display at 1920 x 1080, the render mode at 1280 x 720
  ASSERT_EQ(GetDisplayModeRecord().width, 1920u);
  ASSERT_EQ(GetSecondModeRecord().width, 1280u);
  std::ifstream archive(ZQR_SHADER_ARCHIVE, std::ios::binary);
  ASSERT_TRUE(archive) << ZQR_SHADER_ARCHIVE;
  AddProgramFile("shaders.farc", std::vector<uint8_t>(std::istreambuf_iterator<char>(archive), {}));
  LoadShaderSet();
  InstallResourceTextureServices();
  CreateTextureManager();
  CreateDisplaySingleton();
  ASSERT_EQ(DisplayTargetSet()->targetWidth, 1280);
  test::render::ReplaceDisplayPass(kBoardPicturePassSlot, DrawBoardPattern);
  // The overlay: a half-transparent white panel on layer 0, a green one on layer 1, in pixels of
  // the display through the camera's screen projections, which the overlay passes load (the
  // display area's table gives only the camera here; the board display is not made).
  static constexpr BoardPictureServices kCamera{.copyCameraMatrix = display::CopyCameraMatrix};
  SetBoardPictureServices(&kCamera);
  display::CreateCamera();
  display::UpdateCamera();
  frontend::InstallOverlayPassServices();
  frontend::ConstructDrawQueue();
  frontend::RectDrawParams panel;
  panel.x = 100;
  panel.y = 700;
  panel.width = 600;
  panel.height = 300;
  std::copy_n(std::begin({uint8_t{255}, uint8_t{255}, uint8_t{255}, uint8_t{128}}), 4, panel.colour);
  frontend::QueueRectItem(panel, 0, 0, 0);
  panel.x = 1500;
  panel.y = 800;
  panel.width = 300;
  panel.height = 200;
  std::copy_n(std::begin({uint8_t{0}, uint8_t{192}, uint8_t{0}, uint8_t{255}}), 4, panel.colour);
  frontend::QueueRectItem(panel, 0, 0, 1);
  DrawDisplayPasses();
  PresentRenderFrame();
  auto r = test::d3d::CompareWithGolden("render_display_passes", test::d3d::ReadBackFrame(*d));
  EXPECT_TRUE(r.ok) << r.message;
  test::d3d::ExpectNoValidationErrors(*d);
  display::DestroyCamera();
  frontend::ClearDrawQueue();
  frontend::DestroyDrawQueue();
  DestroyDisplaySingleton();
  SetBoardPictureServices(nullptr);
}

}  // namespace
}  // namespace title::render
