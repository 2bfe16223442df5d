// The display list's textures on the Vulkan device (Mesa's software driver, validation layer on):
// the shading ramp after a rebuild and a page texture decoded from the board's texture memory,
// each sampled by the one-texture built-in pair, one texel to a pixel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "title/core/app/app.h"
#include "platform/d3d/d3d_constants.h"
#include "platform/d3d/guest_functions.h"
#include "rex/ppc/function_table.h"
#include "testing/d3d/golden.h"
#include "testing/d3d/vulkan_fixture.h"
#include "testing/display/display_list_fixture.h"
#include "testing/render/render_fixture.h"
#include "testing/title_values/render_values.h"
#include "title/board/devices/devices.h"
#include "testing/memory/memory_fixture.h"
#include "title/display/display_list/display_list.h"
#include "title/render/render.h"

namespace title::display {
namespace {

namespace d3d = platform::d3d;
using d3d::vulkan::VulkanDevice;

constexpr uint32_t kWidth = 128, kHeight = 64;
constexpr uint32_t kTexture2D = 286, kMagFilter = 433, kMinFilter = 434, kNearest = 427;

struct Vertex {
  float x, y, z;
  uint32_t colour;
  float u, v;
};

class DisplayListVulkanTest : public memory::MemoryTest {
 protected:
  void SetUp() override {
    title::core::InstallUpperCalls();  // every area's tables of calls up, as the title's process entry installs them
    MemoryTest::SetUp();
    memory::SetHeapDescriptors(test::display::kDisplayListHeaps);
    test::journal::ResetJournal();
    memory::InstallAllocationHooks();
    test::title_values::InstallStandardRenderValues();  // the mode table and the built-in shaders
    render::ConstructRenderGlobals();
    render::InitSecondModeRecord();
    // A kWidth x kHeight drawing device on Vulkan, as the host's override asks for a guest size.
    rex::ppc::RegisterFunction(d3d::kCreateDeviceFromParametersAddress, [](rex::ppc::PPCContext& ctx, uint8_t* base) {
      if (uint32_t p = ctx.Arg32(4)) {
        rex::memory::CurrentArena()->StoreBe32(p, kWidth);
        rex::memory::CurrentArena()->StoreBe32(p + 4, kHeight);
      }
      for (const auto& f : d3d::D3dGuestFunctions())
        if (f.guest_address == d3d::kCreateDeviceFromParametersAddress) f.host_function(ctx, base);
    });
    devices_ = std::make_unique<test::render::RecordingDevices>(rex::ui::VideoMode{1920, 1080, false});
    d3d::SetDeviceFactory([](uint32_t type, const d3d::PresentParameters& p) -> std::unique_ptr<d3d::Device> {
      if (type != d3d::kDeviceTypeDraw) return std::make_unique<d3d::RecordingDevice>(p, type);
      return test::d3d::MakeDevice(p);
    });
    ASSERT_EQ(render::CreateRenderDevice(), 1u);
    device_ = static_cast<VulkanDevice*>(d3d::CurrentDevice());
    ASSERT_NE(device_, nullptr);
    render::BuildFixedFunctionShaders();
    for (uint32_t mode : {render::kMatrixModeProjection, render::kMatrixModeModelView}) {
      render::SelectMatrixStack(mode);
      render::LoadIdentityMatrix();
    }
    render::InstallResourceTextureServices();
    render::CreateTextureManager();
    InitDisplayListSystem();
    ASSERT_NE(DisplayListWork(), nullptr);
  }
  void TearDown() override {
    if (DisplayListWork() != nullptr) ClearTextureCache(DisplayListWork()->textureCache);
    DestroyDisplayListSystem();
    render::DestroyTextureManager();
    devices_.reset();
    MemoryTest::TearDown();
  }
  static DisplayListWorkBuffer& Work() { return *DisplayListWork(); }

  // A quad over pixels [x0, x0 + 64) x [0, 64) sampling the texture's texels [0, 64) x [v0, v1)
  // in normalised coordinates, nearest.
  static void DrawQuad(const render::TextureRecord& texture, float x0, float v0, float v1) {
    render::BindTextureObject(kTexture2D, texture.textureId);
    render::SetTextureParameter(kTexture2D, kMagFilter, kNearest);
    render::SetTextureParameter(kTexture2D, kMinFilter, kNearest);
    const float x1 = x0 + 1.0f;
    const Vertex quad[4] = {{x0, 1.0f, 0.5f, 0xFFFFFFFF, 0.0f, v0}, {x1, 1.0f, 0.5f, 0xFFFFFFFF, 1.0f, v0},
                            {x1, -1.0f, 0.5f, 0xFFFFFFFF, 1.0f, v1}, {x0, -1.0f, 0.5f, 0xFFFFFFFF, 0.0f, v1}};
    render::SetPositionArray(3, 353, sizeof(Vertex), &quad[0].x);
    render::SetColorArray(4, 348, sizeof(Vertex), &quad[0].colour);
    render::SetTexCoordArray(2, 353, sizeof(Vertex), &quad[0].u);
    render::EnableClientArray(299);
    render::EnableClientArray(301);
    render::EnableClientArray(303);
    render::PrepareDrawState();
    render::DrawArrayPrimitives(9, 0, 4);
  }

  rex::ppc::ScopedFunctionRegistry registry_;
  std::unique_ptr<test::render::RecordingDevices> devices_;
  VulkanDevice* device_ = nullptr;
};

TEST_F(DisplayListVulkanTest, TheRampAndAPageTextureAsTheOneTexturePairSamplesThem) {
  DisplayListWorkBuffer& work = Work();
  ASSERT_NE(work.shadingRampTexture, nullptr);
  // Colour entry i names ramps i % 32 (table 0), 31 - i % 32 (table 1) and i / 2 % 32 (table 2);
  // ramp j of table t rises from 4 j to 4 j + 63 in steps of one level, shifted by t.
  uint8_t* colours = work.colourBlock.data();
  for (uint32_t i = 0; i < 1024; ++i) {
    const uint32_t entry = (i % 32) | (31 - i % 32) << 5 | (i / 2 % 32) << 10;
    colours[2 * i] = static_cast<uint8_t>(entry >> 8);
    colours[2 * i + 1] = static_cast<uint8_t>(entry);
  }
  for (uint32_t t = 0; t < 3; ++t)
    for (uint32_t j = 0; j < 32; ++j)
      for (uint32_t k = 0; k < 64; ++k) colours[2048 + 2048 * t + 64 * j + k] = static_cast<uint8_t>(4 * j + k * (t + 1) / 2 + 40 * t);
  RebuildShadingRampTexture(work);

  // A 64 x 64 page at the top left of bank 0: diagonal bands of the 16 indices, the palette
  // record 3 giving index n the shade 16 n + 12.
  const rex::MutableByteView ram = board::GetTextureRam();
  for (uint32_t y = 0; y < 64; ++y)
    for (uint32_t xb = 0; xb < 32; ++xb) {
      const auto index = [&](uint32_t x) { return static_cast<uint8_t>(((x + y) / 4 + (x / 16) * (y / 16)) & 15u); };
      ram.SetU8(y * 1024 + xb, static_cast<uint8_t>(index(2 * xb) | index(2 * xb + 1) << 4));
    }
  work.parameterBlock[3 * 128] = 3;
  for (uint32_t n = 1; n < 16; ++n) work.parameterBlock[3 * 128 + 8 * n - 1] = static_cast<uint8_t>(4 * n + 3);
  SetDisplayListAuxPointer(board::GetTextureRam());
  const TexturePageEntry* page = LookupPageTexture(work, PolygonAttribute{{3u << 3 | 3u, 3, 0, 0}});
  ASSERT_NE(page, nullptr);
  ASSERT_NE(page->texture, nullptr);

  render::SetClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  render::ClearRenderBuffers(0x4000);
  render::EnableCapability(kTexture2D);
  DrawQuad(*work.shadingRampTexture, -1.0f, 0.0f, 64.0f / 1024.0f);  // colour entries 0-63
  DrawQuad(*page->texture, 0.0f, 0.0f, 1.0f);
  render::PresentRenderFrame();
  const test::d3d::RgbaImage image = test::d3d::ReadBackFrame(*device_);
  ASSERT_EQ(image.rgba.size(), size_t{kWidth} * kHeight * 4);

  // Every pixel is its texel (a picture that matches its golden but not its texels would not
  // do): the ramp's format takes a texel's bytes as blue, green, red and alpha, so red comes from
  // table 0 and blue from table 2; the page's shade is its red, green and blue.
  int worst_ramp = 0, worst_page = 0;
  for (uint32_t y = 0; y < kHeight; ++y)
    for (uint32_t x = 0; x < 64; ++x) {
      const uint8_t* ramp = work.shadingTexels.data() + 4 * (64 * y + x);
      const uint8_t* left = image.rgba.data() + 4 * (kWidth * y + x);
      const uint8_t* right = left + 4 * 64;
      const uint8_t shade = work.decodedTexels[2 * (64 * y + x)];
      for (int c = 0; c < 3; ++c) {
        worst_ramp = std::max(worst_ramp, std::abs(left[c] - ramp[2 - c]));
        worst_page = std::max(worst_page, std::abs(right[c] - shade));
      }
    }
  EXPECT_LE(worst_ramp, test::d3d::kGoldenTolerance);
  EXPECT_LE(worst_page, test::d3d::kGoldenTolerance);
  auto r = test::d3d::CompareWithGolden("display_ramp", image);
  EXPECT_TRUE(r.ok) << r.message;
  test::d3d::ExpectNoValidationErrors(*device_);
}

}  // namespace
}  // namespace title::display
