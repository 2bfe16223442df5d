// Texture formats defined through the layer's image definition and sampled by the one-texture
// built-in pair on the Vulkan device (Mesa's software driver, validation layer on).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/d3d/d3d_constants.h"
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

// One cell of the picture: a format, its texels (8 x 8, or 8 x 8 in blocks), layout and type,
// and the wrap and filter it is sampled with.
struct Cell {
  uint32_t format, layout, type;
  std::vector<uint8_t> texels;
  uint32_t wrap, filter;
};

std::vector<uint8_t> Pattern(uint32_t bytes_per_texel, uint32_t seed) {
  std::vector<uint8_t> v(8 * 8 * bytes_per_texel);
  for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<uint8_t>((i * (37 + seed)) ^ (i >> 3) * 91);
  return v;
}

// Four 4 x 4 blocks (8 x 8 texels): a red and a blue end point with a pattern of indices, and
// for the 16-byte formats an alpha half in front.
std::vector<uint8_t> Blocks(uint32_t block_bytes) {
  std::vector<uint8_t> v;
  for (int b = 0; b < 4; ++b) {
    if (block_bytes == 16)
      for (int i = 0; i < 8; ++i) v.push_back(static_cast<uint8_t>(0xFF - 0x22 * i));
    const uint8_t colour[8] = {0x00, 0xF8, 0x1F, 0x00, static_cast<uint8_t>(0x1B << b), 0xE4, 0x4E, 0xB1};
    v.insert(v.end(), colour, colour + 8);
  }
  return v;
}

std::vector<uint8_t> Halves() {
  std::vector<uint8_t> v;
  for (int i = 0; i < 64; ++i)
    for (float f : {static_cast<float>(i % 8) / 7.0f, static_cast<float>(i / 8) / 7.0f, 0.5f, 1.0f}) {
      const uint16_t h = FloatToHalf(f);
      v.push_back(static_cast<uint8_t>(h));
      v.push_back(static_cast<uint8_t>(h >> 8));
    }
  return v;
}

class TextureVulkanTest : public test::render::RenderTest {
 protected:
  VulkanDevice* CreateSmallDevice(uint32_t w, uint32_t h) {
    return test::d3d::CreateRenderLayerOnVulkan(w, h, devices_);
  }

  // Every cell in a 4 x 3 grid, defined with the given upload flag.
  test::d3d::RgbaImage DrawCells(VulkanDevice& d, const std::vector<Cell>& cells, uint8_t upload_flag) {
    SetClearColor(0.1f, 0.1f, 0.1f, 1.0f);
    ClearRenderBuffers(0x4000);
    std::vector<uint32_t> ids(cells.size());
    GenerateTextureObjects(static_cast<int32_t>(ids.size()), ids.data());
    SetTextureUploadFlag(upload_flag);
    EnableCapability(286);
    for (size_t i = 0; i < cells.size(); ++i) {
      const Cell& c = cells[i];
      BindTextureObject(286, ids[i]);
      if (c.format >= 2026 && c.format <= 2029)
        DefineCompressedTextureImage(286, 0, c.format, 8, 8, 0, static_cast<uint32_t>(c.texels.size()), c.texels.data());
      else
        DefineTextureImage(286, 0, c.format, 8, 8, 0, c.layout, c.type, c.texels.data());
      BindTextureObject(286, ids[i]);  // the second bind applies the sampler
      SetTextureParameter(286, 435, c.wrap);
      SetTextureParameter(286, 436, c.wrap);
      SetTextureParameter(286, 433, c.filter);
      SetTextureParameter(286, 434, c.filter);
      const float x0 = -1.0f + 0.5f * static_cast<float>(i % 4) + 0.03f, y0 = 1.0f - 0.666f * static_cast<float>(i / 4) - 0.04f;
      const float x1 = x0 + 0.44f, y1 = y0 - 0.58f;
      const Vertex quad[4] = {{x0, y0, 0.5f, 0xFFFFFFFF, -0.25f, -0.25f}, {x1, y0, 0.5f, 0xFFFFFFFF, 1.25f, -0.25f},
                              {x1, y1, 0.5f, 0xFFFFFFFF, 1.25f, 1.25f}, {x0, y1, 0.5f, 0xFFFFFFFF, -0.25f, 1.25f}};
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
    SetTextureUploadFlag(0);
    DeleteTextureObjects(static_cast<int32_t>(ids.size()), ids.data());
    return test::d3d::ReadBackFrame(d);
  }
};

TEST_F(TextureVulkanTest, FormatsThroughTheImageDefinition) {
  VulkanDevice* d = CreateSmallDevice(128, 96);
  ASSERT_NE(d, nullptr);
  const std::vector<Cell> cells = {
      {443, 390, 348, Pattern(1, 1), 440, 427},   {447, 393, 348, Pattern(1, 2), 530, 427},
      {452, 394, 348, Pattern(2, 3), 644, 427},   {462, 526, 523, Pattern(2, 4), 440, 428},
      {468, 527, 522, Pattern(2, 5), 530, 427},   {470, 527, 348, Pattern(4, 6), 2081, 427},
      {2026, 0, 0, Blocks(8), 440, 427},          {2027, 0, 0, Blocks(8), 530, 428},
      {2028, 0, 0, Blocks(16), 440, 427},         {2029, 0, 0, Blocks(16), 644, 427},
      {826, 0, 0, Halves(), 530, 427},            {470, 527, 348, Pattern(4, 9), 2080, 428},
  };
  test::d3d::RgbaImage tiled = DrawCells(*d, cells, 0);
  auto r = test::d3d::CompareWithGolden("render_texture_formats", tiled);
  EXPECT_TRUE(r.ok) << r.message;
  // The same images defined linear (the upload flag set) give the same picture.
  test::d3d::RgbaImage linear = DrawCells(*d, cells, 1);
  EXPECT_EQ(test::d3d::MaxChannelDifference(tiled, linear), 0);
  test::d3d::ExpectNoValidationErrors(*d);
}

}  // namespace
}  // namespace title::render
