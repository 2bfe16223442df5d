// The board's polygons on the Vulkan device (Mesa's software driver, validation layer on): two
// batches of untextured and textured, opaque and translucent polygons drawn by the batch
// drawing with the shader set loaded from the built archive, against a golden picture.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "platform/d3d/d3d_constants.h"
#include "platform/d3d/guest_functions.h"
#include "rex/ppc/function_table.h"
#include "testing/archive/bump_file_heap.h"
#include "testing/d3d/golden.h"
#include "testing/d3d/vulkan_fixture.h"
#include "testing/render/render_fixture.h"
#include "rex/files/scripted_file_api.h"
#include "title/core/memory/test_support.h"
#include "title/display/board/board_display.h"
#include "title/display/display_list/display_list.h"
#include "title/files/files.h"
#include "title/live/live.h"
#include "title/render/render.h"
#include "title/render/resources/shader_set.h"

namespace title::display {
namespace {

namespace d3d = platform::d3d;
using d3d::vulkan::VulkanDevice;

constexpr core::HeapDescriptor kHeaps[4] = {
    {0, 1u << 20, 32, "test.system"},
    {2, 8u << 20, 32, core::kWriteCombinedHeapName},
    {4, 1u << 20, 128, "test.gpu"},
    {6, 48u << 20, 32, "test.main"},
};

class BoardDisplayVulkanTest : public core::MemoryTest {
 protected:
  void SetUp() override {
    MemoryTest::SetUp();
    core::SetHeapDescriptors(kHeaps);
    stubs::ResetStubs();
    core::InstallAllocationHooks();
    render::ConstructRenderGlobals();
    render::InitSecondModeRecord();
    render::InitShaderSetState();
    previous_heap_ = files::SetFileHeap(&file_heap_);
    live::ResetDiscErrorThreadStarts();
    files::AcquireFileSystem();
    files::StartFileSystem();
    // A 1280 x 720 drawing device on Vulkan (the display mode's size), other devices recording.
    rex::ppc::RegisterFunction(d3d::kCreateDeviceFromParametersAddress, [](rex::ppc::PPCContext& ctx, uint8_t* base) {
      if (uint32_t p = ctx.Arg32(4)) {
        rex::memory::CurrentArena()->StoreBe32(p, 1280);
        rex::memory::CurrentArena()->StoreBe32(p + 4, 720);
      }
      for (const auto& f : d3d::D3dGuestFunctions())
        if (f.guest_address == d3d::kCreateDeviceFromParametersAddress) f.host_function(ctx, base);
    });
    devices_ = std::make_unique<test::render::RecordingDevices>(rex::ui::VideoMode{1280, 720, false});
    d3d::SetDeviceFactory([](uint32_t type, const d3d::PresentParameters& p) -> std::unique_ptr<d3d::Device> {
      if (type != d3d::kDeviceTypeDraw) return std::make_unique<d3d::RecordingDevice>(p, type);
      return test::d3d::MakeDevice(p);
    });
    ASSERT_EQ(render::CreateRenderDevice(), 1u);
    device_ = static_cast<VulkanDevice*>(d3d::CurrentDevice());
    ASSERT_NE(device_, nullptr);
    render::BuildFixedFunctionShaders();
    std::ifstream archive(ZQR_SHADER_ARCHIVE, std::ios::binary);
    ASSERT_TRUE(archive) << ZQR_SHADER_ARCHIVE;
    api_.AddFile(std::string(files::kProgramDataRoot) + files::kFileRootSeparator + "shaders.farc",
                 std::vector<uint8_t>(std::istreambuf_iterator<char>(archive), {}));
    render::LoadShaderSet();
    ASSERT_TRUE(render::ShaderSet().loaded);
    render::CreateTextureManager();
    InitDisplayListSystem();
    ASSERT_NE(DisplayListWork(), nullptr);
    CreateBoardDisplay();
    display_ = PublishedBoardDisplayObject();
    ASSERT_NE(display_, nullptr);
    ResetDisplayOptions();
  }
  void TearDown() override {
    ReleaseBoardDisplay();
    if (DisplayListWork() != nullptr) ClearTextureCache(DisplayListWork()->textureCache);
    DestroyDisplayListSystemForTest();
    render::DestroyTextureManager();
    devices_.reset();
    rex::app::RunExitFunctions();
    files::ShutdownFileRequests();
    files::StopFileSystem();
    files::ReleaseFileSystemGuard();
    files::SetFileHeap(previous_heap_);
    MemoryTest::TearDown();
  }

  // Ramp entry i, shade level k = 0..63: red falls with k, green rises with i and blue rises
  // with k (the ramp's format takes its texel bytes as blue, green, red), so each polygon's
  // entry and shade show apart.
  static void FillShadingRamp() {
    DisplayListWorkBuffer& work = *DisplayListWork();
    uint8_t* colours = work.colourBlock.data();
    for (uint32_t i = 0; i < 1024; ++i) {
      const uint32_t entry = (i % 32) | (i % 32) << 5 | (i % 32) << 10;
      colours[2 * i] = static_cast<uint8_t>(entry >> 8);
      colours[2 * i + 1] = static_cast<uint8_t>(entry);
    }
    for (uint32_t j = 0; j < 32; ++j)
      for (uint32_t k = 0; k < 64; ++k) {
        colours[2048 + 64 * j + k] = static_cast<uint8_t>(255 - 4 * k);       // red
        colours[2048 + 2048 + 64 * j + k] = static_cast<uint8_t>(8 * j);      // green
        colours[2048 + 4096 + 64 * j + k] = static_cast<uint8_t>(4 * k + 3);  // blue
      }
    RebuildShadingRampTexture(work);
  }

  // A quad of the given grey, alpha and ramp entry over [x0, x1) x [y0, y1) at depth z, in the
  // coordinates of the state record (x / z and y / z across the batch's rectangle).
  void Quad(float x0, float y0, float x1, float y1, float z, uint8_t grey, uint8_t alpha, float entry) {
    const float xs[4] = {x0, x1, x1, x0}, ys[4] = {y0, y0, y1, y1};
    const float us[4] = {0, 1, 1, 0}, vs[4] = {0, 0, 1, 1};
    for (int i = 0; i < 4; ++i) {
      ConvertedVertex v{};
      v.x = xs[i] * z;
      v.y = ys[i] * z;
      v.z = z;
      v.colour = uint32_t{alpha} << 24 | uint32_t{grey} << 16 | uint32_t{grey} << 8 | grey;
      v.u = us[i];
      v.v = vs[i];
      v.depth = z;
      v.colour_index = entry;
      vertices_.push_back(v);
    }
  }
  void Submit(uint16_t flags, render::TextureRecord* texture, float key) {
    PolygonDrawRecord p;
    p.polygon_flags = flags;
    p.first_vertex = static_cast<uint16_t>(vertices_.size() - 4);
    p.texture = texture;
    display_->SubmitPolygonData(p, key);
  }

  // The frame's batches onto a cleared screen, shown and compared with the golden picture.
  void Draw(const char* golden) {
    render::SetClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    render::SetDepthGroupFloat(1.0f);
    render::ClearRenderBuffers(0x4100);
    render::EnableCapability(172);
    render::SetBlendFactors(31, 32);
    DrawPolygonBatches(*display_);
    render::PresentRenderFrame();
    auto r = test::d3d::CompareWithGolden(golden, test::d3d::ReadBackFrame(*device_));
    EXPECT_TRUE(r.ok) << r.message;
    test::d3d::ExpectNoValidationErrors(*device_);
  }

  rex::ppc::ScopedFunctionRegistry registry_;
  test::archive::BumpFileHeap file_heap_;
  files::FileHeap* previous_heap_ = nullptr;
  rex::files::ScriptedFileApi api_;
  rex::files::ScopedFileApi scoped_api_{&api_};
  std::unique_ptr<test::render::RecordingDevices> devices_;
  VulkanDevice* device_ = nullptr;
  BoardDisplayObject* display_ = nullptr;
  std::vector<ConvertedVertex> vertices_;
};

// A 64 x 64 page texture of shade and alpha: a checker of full and half shade, opaque, with a
// transparent border.
render::TextureRecord* MakePageTexture() {
  std::vector<uint8_t> page(64 * 64 * 2);
  for (uint32_t y = 0; y < 64; ++y)
    for (uint32_t x = 0; x < 64; ++x) {
      page[2 * (64 * y + x)] = ((x / 8 + y / 8) & 1) ? 255 : 128;
      page[2 * (64 * y + x) + 1] = x < 4 || y < 4 || x >= 60 || y >= 60 ? 0 : 255;
    }
  return render::CreateTexture(0x31000000, 452, 64, 64, page.data(), 0);
}

TEST_F(BoardDisplayVulkanTest, GoldenBoardPolygons) {
  FillShadingRamp();
  render::TextureRecord* texture = MakePageTexture();
  ASSERT_NE(texture, nullptr);

  display_->ComputeBoardViewport(496.0f, 384.0f);
  // x / z and y / z run from -1 to 1 across each batch's rectangle.
  display_->SetProjectionScale(124.0f, 192.0f);
  display_->SetProjectionMode(1);
  // Batch 0, the left half of the board screen: an opaque grey ramp of four quads, a textured
  // quad, and a translucent quad over both.
  display_->StoreParameterBlock({0, 0, 248, 384, 124, 192, 124, 192, 124, 192, 124, 192});
  for (int i = 0; i < 4; ++i) {
    Quad(-0.9f + 0.45f * i, -0.9f, -0.5f + 0.45f * i, -0.1f, 100.0f, static_cast<uint8_t>(40 + 60 * i), 255,
         static_cast<float>(8 * i));
    Submit(0, nullptr, 100.0f);
  }
  Quad(-0.8f, 0.1f, 0.2f, 0.9f, 100.0f, 255, 255, 20.0f);
  Submit(1u << 11, texture, 100.0f);
  Quad(-0.5f, -0.5f, 0.8f, 0.5f, 50.0f, 200, 255, 31.0f);
  Submit(1u << 12, nullptr, 50.0f);  // half-transparent, in front
  // Batch 1, the right half: a textured half-transparent quad over an opaque one.
  display_->StoreParameterBlock({248, 0, 496, 384, 372, 192, 372, 192, 372, 192, 372, 192});
  Quad(-0.8f, -0.8f, 0.8f, 0.8f, 200.0f, 160, 255, 4.0f);
  Submit(0, nullptr, 200.0f);
  Quad(-0.6f, -0.6f, 0.6f, 0.6f, 100.0f, 255, 255, 28.0f);
  Submit(1u << 11 | 1u << 12, texture, 100.0f);
  display_->FinishFrameBatches(vertices_.data(), static_cast<uint32_t>(vertices_.size()));

  Draw("display_board_polygons");
}

// With fillTarget a batch over the whole board screen has the whole display as its viewport,
// and its state record keeps the picture's proportions in it.
TEST_F(BoardDisplayVulkanTest, GoldenBoardPolygonsFillingTheDisplay) {
  FillShadingRamp();
  render::TextureRecord* texture = MakePageTexture();
  ASSERT_NE(texture, nullptr);
  LiveDisplayOptions().words[kFillTargetWord] = 1;
  display_->ComputeBoardViewport(496.0f, 384.0f);
  display_->SetProjectionScale(248.0f, 192.0f);
  display_->SetProjectionMode(1);
  display_->StoreParameterBlock({0, 0, 496, 384, 248, 192, 248, 192, 248, 192, 248, 192});
  Quad(-0.9f, -0.9f, 0.9f, 0.9f, 200.0f, 120, 255, 12.0f);
  Submit(0, nullptr, 200.0f);
  Quad(-0.5f, -0.7f, 0.5f, 0.7f, 100.0f, 255, 255, 24.0f);
  Submit(1u << 11, texture, 100.0f);
  Quad(0.0f, -0.3f, 0.8f, 0.3f, 50.0f, 230, 255, 30.0f);
  Submit(1u << 12, nullptr, 50.0f);
  display_->FinishFrameBatches(vertices_.data(), static_cast<uint32_t>(vertices_.size()));
  Draw("display_board_polygons_fill");
}

}  // namespace
}  // namespace title::display
