// The tile layers on the Vulkan device (Mesa's software driver, validation layer on), with the
// shader set loaded from the built archive: a synthetic board snapshot (tile maps, patterns,
// colours, a mask, a line table and scroll values in each mode) through the texture update and
// the layer passes, against golden pictures of the page target and both layer targets, and of
// the whole board picture (back layer, polygons, front layer) through the display passes.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "platform/d3d/d3d_constants.h"
#include "platform/d3d/guest_functions.h"
#include "rex/files/scripted_file_api.h"
#include "rex/ppc/function_table.h"
#include "testing/archive/bump_file_heap.h"
#include "testing/d3d/golden.h"
#include "testing/d3d/vulkan_fixture.h"
#include "testing/render/render_fixture.h"
#include "title/board/board.h"
#include "title/board/display/display.h"
#include "title/core/memory/test_support.h"
#include "title/display/board/board_display.h"
#include "title/display/board/tile_layers.h"
#include "title/display/display_list/display_list.h"
#include "title/files/files.h"
#include "title/frontend/screen_layer.h"
#include "title/render/render.h"
#include "title/render/resources/shader_set.h"

namespace title::display {
namespace {

namespace d3d = platform::d3d;
using board::DisplaySnapshot;
using d3d::vulkan::VulkanDevice;

constexpr core::HeapDescriptor kHeaps[4] = {
    {0, 1u << 20, 32, "test.system"},
    {2, 8u << 20, 32, core::kWriteCombinedHeapName},
    {4, 1u << 20, 128, "test.gpu"},
    {6, 48u << 20, 32, "test.main"},
};

constexpr uint32_t kRegisterOf[4] = {0, 2, 1, 3};

class TileLayersVulkanTest : public core::MemoryTest {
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
    files::AcquireFileSystem();
    files::StartFileSystem();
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
    CreateBoardDisplay();
    display_ = PublishedBoardDisplayObject();
    ASSERT_NE(display_, nullptr);
    display_->SetPictureLevel(1.0f);
    display_->ComputeBoardViewport(496.0f, 384.0f);
    ResetDisplayOptions();
    CreateCamera();
    UpdateCamera();
    board::ClearDisplayForTest();
    const uint32_t block = core::HeapAllocate(6, kTileLayerBufferSize, 0, 16);
    ASSERT_EQ(InitTileRenderer(block, kTileLayerBufferSize), 1u);
  }
  void TearDown() override {
    for (LayerTargetRecord* t : {&PageTarget(), &BackLayerTarget(), &FrontLayerTarget()}) {
      render::ReleaseRenderTargets(&t->target);
      t->texture = nullptr;
    }
    board::ClearDisplayForTest();
    DestroyCamera();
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

  static DisplaySnapshot& Snapshot() { return board::GetDisplaySnapshot(); }
  static void SetLayer(uint32_t layer, uint16_t value, uint16_t mode) {
    Snapshot().SetLayerRegister(Snapshot().ReadIndex(), kRegisterOf[layer], value);
    Snapshot().SetLayerRegister(Snapshot().ReadIndex(), 4 + kRegisterOf[layer], mode);
  }
  // Pixel (x, y) of pattern t, in the board's pattern form (the left pixel of a byte in its low
  // four bits).
  static void SetPatternPixel(uint32_t t, uint32_t x, uint32_t y, uint8_t value) {
    const rex::MutableByteView snap = Snapshot().Bytes();
    const size_t at = DisplaySnapshot::kPatternRamOffset + size_t{t} * 32 + 4 * y + x / 2;
    const uint8_t old = snap.U8(at);
    snap.SetU8(at, x % 2 == 0 ? static_cast<uint8_t>((old & 0xF0) | value) : static_cast<uint8_t>((old & 0x0F) | value << 4));
  }

  // Patterns 1 to 3 of every palette run (64 patterns): a checker of values 1 and 2, a diagonal
  // of value 3 on transparent, a frame of value 4 around value 5. Palette p, value v: a colour of
  // its own (five bits a channel, red in bits 10-14).
  static void FillPatternsAndColours() {
    for (uint32_t p = 0; p < 16; ++p)
      for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 8; ++x) {
          SetPatternPixel(64 * p + 1, x, y, ((x / 2 + y / 2) & 1) ? 1 : 2);
          SetPatternPixel(64 * p + 2, x, y, x == y || x + 1 == y ? 3 : 0);
          SetPatternPixel(64 * p + 3, x, y, x == 0 || y == 0 || x == 7 || y == 7 ? 4 : 5);
        }
    const rex::MutableByteView snap = Snapshot().Bytes();
    for (uint32_t p = 0; p < 16; ++p)
      for (uint32_t v = 0; v < 16; ++v) {
        const uint32_t r = (p * 7 + v * 3) & 31, g = (p * 13 + v * 5 + 8) & 31, b = (31 - p * 2 + v) & 31;
        snap.SetLe16(DisplaySnapshot::kTileTableCopyOffset + 2 * (16 * p + v), static_cast<uint16_t>(r << 10 | g << 5 | b));
      }
  }
  // Map m: tiles of palette 4 m + (row / 16) % 4, the pattern by (row + column) % 4 (0 is empty);
  // in map 0 the tiles of columns 24 to 39 have priority (the front layer), and those of rows 8
  // to 15 are mirrored.
  static void FillTileMaps() {
    const rex::MutableByteView snap = Snapshot().Bytes();
    for (uint32_t m = 0; m < 4; ++m)
      for (uint32_t r = 0; r < 64; ++r)
        for (uint32_t c = 0; c < 64; ++c) {
          uint32_t entry = 64 * (4 * m + (r / 16) % 4) + (r + c + m) % 4;
          if (m == 0 && c >= 24 && c < 40) entry |= 0x4000;
          if (m == 0 && r >= 8 && r < 16) entry |= 0x8000;
          snap.SetLe16(0x2000 * m + 128 * r + 2 * c, static_cast<uint16_t>(entry));
        }
  }
  // Set 0's line table (the snapshot's first): lines shift by a ramp of -8 to 7 pixels, a step
  // every two lines; set 0's mask hides lines 300 to 339 of pixels 128 to 319.
  static void FillLineTableAndMask() {
    const rex::MutableByteView snap = Snapshot().Bytes();
    for (uint32_t i = 0; i < 512; ++i) snap.SetBe16(0x8000 + 2 * i, static_cast<uint16_t>(((i / 2) % 16 - 8) & 0x3FF));
    for (uint32_t row = 300; row < 340; ++row)
      for (uint32_t b = 2; b < 5; ++b) snap.SetU8(DisplaySnapshot::kLineTableAOffset + 8 * row + b, 0xFF);
  }
  void FillScene() {
    FillPatternsAndColours();
    FillTileMaps();
    FillLineTableAndMask();
  }

  // Draws a target's texture as one quad over the rectangle (display pixels), unblended.
  static void ShowTarget(LayerTargetRecord& target, float x0, float y0, float x1, float y1) {
    render::DisableCapability(172);
    const float extent[2] = {static_cast<float>(target.surfaceWidth), static_cast<float>(target.surfaceHeight)};
    const float a[2] = {x0, y0}, b[2] = {x1, y1};
    BindLayerTargetTexture(target.texture, 427);
    DrawLayerTargetQuad(extent, a, b);
    render::BindTextureObject(target.texture->target, 0);
    render::DisableCapability(target.texture->target);
  }
  // The tile textures and the passes, then the three targets side by side on a grey screen.
  void RenderAndShowTargets(const char* golden) {
    UpdateTileTextures(1, 1, Snapshot());
    RenderTileLayers();
    render::SetClearColor(0.25f, 0.25f, 0.25f, 1.0f);
    render::ClearRenderBuffers(0x4000);
    render::SetViewportRect(0, 0, 1280, 720);
    ShowTarget(PageTarget(), 0.0f, 0.0f, 512.0f, 512.0f);
    ShowTarget(BackLayerTarget(), 520.0f, 0.0f, 1016.0f, 384.0f);
    ShowTarget(FrontLayerTarget(), 520.0f, 390.0f, 830.0f, 630.0f);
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
};

// Layer 0 in mode 0 scrolled up 16 lines, with its line table and mask; layer 1 in mode 1
// (pages 1 and 3 stacked) scrolled 32 pixels on x and 16 lines down.
TEST_F(TileLayersVulkanTest, GoldenTargetsFixedAndTall) {
  FillScene();
  SetLayer(0, 0x8000, 0x0010);
  SetLayer(1, 0x0020, 0x2000 | 0x3F0);
  SetLayer(2, 0, 0);
  SetLayer(3, 0, 0);
  RenderAndShowTargets("display_tiles_fixed_tall");
}

// Layer 0 in mode 0 scrolled by (8, 8) with its mask and without a line table; layer 1 in mode 2
// (pages 1 and 3 side by side) moved 64 pixels on x and wrapped on y; set 2 switched off.
TEST_F(TileLayersVulkanTest, GoldenTargetsWide) {
  FillScene();
  SetLayer(0, 0x0008, 0x01F8);
  SetLayer(1, 0x0040, 0x4000 | 0x1E0);
  SetLayer(2, 0, 0x8000);
  SetLayer(3, 0, 0);
  RenderAndShowTargets("display_tiles_wide");
}

// The whole board picture through the display passes: the back layer, a few polygons of the
// frame's display list over it, and the front layer (the priority tiles) over them.
TEST_F(TileLayersVulkanTest, GoldenBoardPicture) {
  FillScene();
  SetLayer(0, 0x8000, 0x0010);
  SetLayer(1, 0x0020, 0x2000 | 0x3F0);
  UpdateTileTextures(1, 1, Snapshot());
  RenderTileLayers();

  // Two opaque quads across the middle of the board screen, in the coordinates of their batch's
  // state record, grey levels through the display lists' shading ramp.
  DisplayListWorkBuffer& work = *DisplayListWork();
  uint8_t* colours = work.colourBlock.data();
  for (uint32_t i = 0; i < 1024; ++i) {
    colours[2 * i] = 0x7F;
    colours[2 * i + 1] = 0xFF;
  }
  for (uint32_t j = 0; j < 32; ++j)
    for (uint32_t k = 0; k < 64; ++k) {
      colours[2048 + 64 * j + k] = static_cast<uint8_t>(4 * k);
      colours[2048 + 2048 + 64 * j + k] = static_cast<uint8_t>(255 - 4 * k);
      colours[2048 + 4096 + 64 * j + k] = 128;
    }
  RebuildShadingRampTexture(work);
  display_->SetProjectionScale(248.0f, 192.0f);
  display_->SetProjectionMode(1);
  display_->StoreParameterBlock({0, 0, 496, 384, 248, 192, 248, 192, 248, 192, 248, 192});
  std::vector<ConvertedVertex> vertices;
  const auto quad = [&](float x0, float y0, float x1, float y1, uint8_t grey) {
    const float xs[4] = {x0, x1, x1, x0}, ys[4] = {y0, y0, y1, y1};
    const float z = 100.0f;
    for (int i = 0; i < 4; ++i) {
      ConvertedVertex v{};
      v.x = xs[i] * z;
      v.y = ys[i] * z;
      v.z = z;
      v.colour = 0xFF000000u | uint32_t{grey} << 16 | uint32_t{grey} << 8 | grey;
      v.depth = z;
      v.colour_index = 10.0f;
      vertices.push_back(v);
    }
    PolygonDrawRecord p;
    p.first_vertex = static_cast<uint16_t>(vertices.size() - 4);
    display_->SubmitPolygonData(p, z);
  };
  quad(-0.7f, -0.3f, 0.7f, 0.3f, 200);
  quad(-0.2f, -0.8f, 0.2f, 0.8f, 90);
  display_->FinishFrameBatches(vertices.data(), static_cast<uint32_t>(vertices.size()));

  board::SetBoardCallsRecordedForTest(true);  // the board answers ready
  frontend::ConstructDrawQueue();
  render::CreateDisplaySingleton();
  render::DrawDisplayPasses();
  render::PresentRenderFrame();
  auto r = test::d3d::CompareWithGolden("display_tiles_board", test::d3d::ReadBackFrame(*device_));
  EXPECT_TRUE(r.ok) << r.message;
  test::d3d::ExpectNoValidationErrors(*device_);
  render::DestroyDisplaySingleton();
  frontend::ClearDrawQueue();
  frontend::DestroyDrawQueue();
  board::SetBoardCallsRecordedForTest(false);
}

}  // namespace
}  // namespace title::display
