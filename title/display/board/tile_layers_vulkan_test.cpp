// The tile layers on the Vulkan device (Mesa's software driver, validation layer on), with the
// shader set loaded from the built archive: a synthetic board snapshot (tile maps, patterns,
// colours, a mask, a line table and scroll values in each mode) through the texture update and
// the layer passes, against golden pictures of the page target and both layer targets, and of
// the whole board picture (back layer, polygons, front layer) through the display passes.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "title/core/app/app.h"
#include "platform/d3d/d3d_constants.h"
#include "platform/d3d/guest_functions.h"
#include "testing/kernel/kernel_fake.h"
#include "rex/ppc/function_table.h"
#include "testing/display/board_vulkan_fixture.h"
#include "testing/d3d/golden.h"
#include "testing/d3d/vulkan_fixture.h"
#include "testing/display/display_list_assembler.h"
#include "testing/render/render_fixture.h"
#include "title/board/board.h"
#include "title/board/devices/devices.h"
#include "title/board/display/display_ram.h"
#include "title/memory/memory.h"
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

constexpr uint32_t kRegisterOf[4] = {0, 2, 1, 3};

using test::display::F32;
using test::display::ListAssembler;

class TileLayersVulkanTest : public BoardVulkanTest {
 protected:
  void SetUp() override {
    title::core::InstallUpperCalls();  // every area's tables of calls up, as the title's process entry installs them
    SetUpBoardDevice();
    if (HasFatalFailure()) return;
    display_->SetPictureLevel(1.0f);
    display_->ComputeBoardViewport(496.0f, 384.0f);
    ResetDisplayOptions();
    CreateCamera();
    UpdateCamera();
    board::ClearDisplayRecords();
    const uint32_t block = memory::HeapAllocate(6, kTileLayerBufferSize, 0, 16);
    ASSERT_EQ(InitTileRenderer(block, kTileLayerBufferSize), 1u);
  }
  void TearDown() override {
    for (LayerTargetRecord* t : {&PageTarget(), &BackLayerTarget(), &FrontLayerTarget()}) {
      render::ReleaseRenderTargets(&t->target);
      t->texture = nullptr;
    }
    InitTileRenderer(0, 0);
    board::ClearDisplayRecords();
    DestroyCamera();
    TearDownBoardDevice();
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
  // its own (five bits a channel, blue in bits 10-14, red in bits 0-4).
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
        const uint32_t b = (p * 7 + v * 3) & 31, g = (p * 13 + v * 5 + 8) & 31, r = (31 - p * 2 + v) & 31;
        snap.SetLe16(DisplaySnapshot::kTileTableCopyOffset + 2 * (16 * p + v), static_cast<uint16_t>(b << 10 | g << 5 | r));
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

// The whole board picture the way a frame reaches the screen: the tile update and the layer
// passes, then an assembled display list of two lit quads handed over to the display-list
// processing, and the display singleton's passes: the back layer, the quads, and the front layer
// (the priority tiles) over them.
TEST_F(TileLayersVulkanTest, GoldenBoardPicture) {
  FillScene();
  SetLayer(0, 0x8000, 0x0010);
  SetLayer(1, 0x0020, 0x2000 | 0x3F0);

  // The colour block: colour entry i names ramp i % 32; ramp j's level k has red rising with
  // k, green falling with k and blue at half.
  const rex::MutableByteView colours = board::GetColourBlock();
  for (uint32_t i = 0; i < 1024; ++i) colours.SetBe16(2 * i, static_cast<uint16_t>((i % 32) * 0x421u));
  for (uint32_t j = 0; j < 32; ++j)
    for (uint32_t k = 0; k < 64; ++k) {
      colours.SetU8(2048 + 64 * j + k, static_cast<uint8_t>(4 * k));
      colours.SetU8(4096 + 64 * j + k, static_cast<uint8_t>(255 - 4 * k));
      colours.SetU8(6144 + 64 * j + k, 128);
    }
  // Two quads over the board screen (x / z and y / z from -1 to 1) at depth 100, flat lit by
  // their own lighting entries: object k's strip at word 32 k, its attribute at halfword 4 k.
  struct Quad {
    float x0, y0, x1, y1;
    uint8_t grey;
  };
  const Quad quads[2] = {{-0.7f, -0.3f, 0.7f, 0.3f, 200}, {-0.2f, -0.8f, 0.2f, 0.8f, 90}};
  constexpr uint32_t kObjectWords = 32;
  constexpr float z = 100.0f;
  std::vector<uint32_t> words(kObjectWords * 2, 0), halfwords(8, 0), lighting;
  for (uint32_t k = 0; k < 2; ++k) {
    const Quad& q = quads[k];
    uint32_t* w = &words[kObjectWords * k];
    const float start[6] = {q.x0 * z, q.y0 * z, z, q.x1 * z, q.y0 * z, z};
    for (int i = 0; i < 6; ++i) w[i] = F32(start[i]);
    w[6] = 1u | 2u << 8 | 2u << 10 | ((k + 1) << 1 | 1u) << 17;  // depth mode 2, double-sided, entry k + 1
    const float rest[9] = {0, 0, -1, q.x0 * z, q.y1 * z, z, q.x1 * z, q.y1 * z, z};
    for (int i = 0; i < 9; ++i) w[7 + i] = F32(rest[i]);
    halfwords[4 * k + 3] = 10u << 6;  // colour entry 10
    lighting.insert(lighting.end(), {static_cast<uint32_t>(q.grey) << 8, 0});
  }
  ListAssembler list;
  list.Command(5, {0, static_cast<uint32_t>(words.size())});
  for (uint32_t w : words) list.Word(w);
  list.Command(4, {0, static_cast<uint32_t>(halfwords.size())});
  for (uint32_t h : halfwords) list.Word(h);
  list.Command(6, {1, 2});
  for (uint32_t l : lighting) list.Word(l);
  const float identity[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
  list.LightDirection(0, 0, 1).ObjectMatrix(identity);
  // One batch over the whole board screen (command 3 flips y: the rows are given flipped).
  list.FrameParameters({{0, 511 - 384}, {496, 511}, {248, 511 - 192}, {248, 511 - 192}, {248, 511 - 192},
                        {248, 511 - 192}});
  list.ProjectionScale(248.0f, 192.0f);
  for (uint32_t k = 0; k < 2; ++k) list.DrawObject(0x800000 + 4 * k, 0x800000 + 4 * k, kObjectWords * k, 1);
  list.End(15);
  const rex::MutableByteView memory = board::GetListMemory();
  std::fill(memory.data(), memory.data() + memory.size(), uint8_t{0});
  test::display::PlaceFrame(list, 0);

  // The board frame's order: the tile update and the layer passes, then the list.
  UpdateTileTextures(1, 1, Snapshot());
  RenderTileLayers();
  test::display::HandOverFrame(1);
  frontend::ConstructDrawQueue();
  render::CreateDisplaySingleton();
  render::DrawDisplayPasses();
  render::PresentRenderFrame();
  auto r = test::d3d::CompareWithGolden("display_tiles_board", test::d3d::ReadBackFrame(*device_));
  EXPECT_TRUE(r.ok) << r.message;
  test::d3d::ExpectNoValidationErrors(*device_);
  EXPECT_EQ(display_->batches.polygonEntries.size(), 2u);  // both quads reached the board display
  render::DestroyDisplaySingleton();
  frontend::ClearDrawQueue();
  frontend::DestroyDrawQueue();
}

// The colour word's channels as the screen shows them: bits 0-4 red, 5-9 green, 10-14 blue.
// Every tile of map 0 is pattern 1 filled with value 1, so the whole back layer takes colour
// entry 1; the layer target is shown over the screen and its middle pixel read back.
TEST_F(TileLayersVulkanTest, ColourWordChannelsReachTheScreen) {
  struct Case {
    uint16_t colour;
    uint8_t red, green, blue;
  };
  const Case cases[] = {
      {0x001F, 255, 0, 0}, {0x03E0, 0, 255, 0}, {0x7C00, 0, 0, 255}, {0x03FF, 255, 255, 0}, {0x8010, 131, 0, 0}};
  const rex::MutableByteView snap = Snapshot().Bytes();
  for (uint32_t y = 0; y < 8; ++y)
    for (uint32_t x = 0; x < 8; ++x) SetPatternPixel(1, x, y, 1);
  for (uint32_t i = 0; i < 64 * 64; ++i) snap.SetLe16(2 * i, 1);
  SetLayer(0, 0, 0);
  SetLayer(1, 0, 0x8000);
  SetLayer(2, 0, 0);
  SetLayer(3, 0, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "colour word 0x" << std::hex << c.colour);
    snap.SetLe16(DisplaySnapshot::kTileTableCopyOffset + 2, c.colour);
    UpdateTileTextures(1, 1, Snapshot());
    RenderTileLayers();
    render::SetClearColor(0.25f, 0.25f, 0.25f, 1.0f);
    render::ClearRenderBuffers(0x4000);
    render::SetViewportRect(0, 0, 1280, 720);
    ShowTarget(BackLayerTarget(), 0.0f, 0.0f, 496.0f, 384.0f);
    render::PresentRenderFrame();
    const test::d3d::RgbaImage frame = test::d3d::ReadBackFrame(*device_);
    ASSERT_GE(frame.width, 496u);
    ASSERT_GE(frame.height, 384u);
    const uint8_t* pixel = &frame.rgba[(size_t{192} * frame.width + 248) * 4];
    EXPECT_NEAR(pixel[0], c.red, 1);
    EXPECT_NEAR(pixel[1], c.green, 1);
    EXPECT_NEAR(pixel[2], c.blue, 1);
  }
  test::d3d::ExpectNoValidationErrors(*device_);
}

}  // namespace
}  // namespace title::display
