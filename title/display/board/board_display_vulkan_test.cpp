// The board's polygons on the Vulkan device (Mesa's software driver, validation layer on), the
// way a frame reaches the screen: an assembled display list handed over to the display-list
// processing, converted into the board display's batches, drawn by the board-picture pass of the
// display singleton into its target set and composited onto the screen, with the shader set
// loaded from the built archive through the file layer. Compared with golden pictures.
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
#include "title/board/link/link.h"
#include "title/memory/memory.h"
#include "title/display/board/board_display.h"
#include "title/display/display_list/display_list.h"
#include "title/files/files.h"
#include "title/render/render.h"
#include "title/render/resources/display_passes.h"
#include "title/render/resources/shader_set.h"

namespace title::display {
namespace {

namespace d3d = platform::d3d;
using d3d::vulkan::VulkanDevice;
using test::display::F32;
using test::display::ListAssembler;

// Where the list's tables put the scene: object k's strip at word 32 k of the word table, its
// attribute at halfword 4 k and its texture-coordinate pairs at halfword 256 + 8 k of the
// halfword table (halfword addresses from 0x800000 name that table).
constexpr uint32_t kObjectWords = 32;
constexpr uint32_t kHalfwordTable = 0x800000;
constexpr uint32_t kPairsBase = 256;
// Palette record 3 of the frame's parameter block shades the page texture.
constexpr uint16_t kPalette = 3;

// One quad of the scene: its corners span [x0, x1) x [y0, y1) of the batch's rectangle (x / z
// and y / z from -1 to 1) at depth z; lit flat by a lighting entry whose ambient level is its
// grey; a colour entry (the shading ramp's row); the attribute's flags.
struct SceneQuad {
  float x0, y0, x1, y1, z;
  uint8_t grey;
  uint16_t colour_entry;
  bool textured = false;
  bool half_transparent = false;
  bool transparent_texels = false;  // texel index 15 clear (and draw list 2)
};

class BoardDisplayVulkanTest : public BoardVulkanTest {
 protected:
  void SetUp() override {
    title::core::InstallUpperCalls();  // every area's tables of calls up, as the title's process entry installs them
    SetUpBoardDevice();
    if (HasFatalFailure()) return;
    ResetDisplayOptions();
    render::CreateDisplaySingleton();
    ASSERT_NE(render::DisplaySingletonInstance(), nullptr);
  }
  void TearDown() override {
    render::DestroyDisplaySingleton();
    TearDownBoardDevice();
  }

  // The board's colour block: colour entry i names ramp i % 32 in all three tables; ramp j's
  // level k has red falling with k, green rising with j and blue rising with k (the ramp's
  // format takes its texel bytes as blue, green, red), so each polygon's entry and grey show.
  static void FillColourBlock() {
    const rex::MutableByteView colours = board::GetColourBlock();
    for (uint32_t i = 0; i < 1024; ++i) colours.SetBe16(2 * i, static_cast<uint16_t>((i % 32) * 0x421u));
    for (uint32_t j = 0; j < 32; ++j)
      for (uint32_t k = 0; k < 64; ++k) {
        colours.SetU8(2048 + 64 * j + k, static_cast<uint8_t>(255 - 4 * k));  // red
        colours.SetU8(4096 + 64 * j + k, static_cast<uint8_t>(8 * j));        // green
        colours.SetU8(6144 + 64 * j + k, static_cast<uint8_t>(4 * k + 3));    // blue
      }
  }

  // A 64 x 64 page at the top left of texture bank 0: a checker of 8 x 8 squares of indices 4
  // and 12, with a border of index 15 four texels wide; palette record 3 shades index n at 16 n + 12.
  static void FillTexturePage() {
    const rex::MutableByteView ram = board::GetTextureRam();
    std::fill(ram.data(), ram.data() + ram.size(), uint8_t{0});
    const auto index = [](uint32_t x, uint32_t y) -> uint8_t {
      if (x < 4 || y < 4 || x >= 60 || y >= 60) return 15;
      return ((x / 8 + y / 8) & 1) != 0 ? 12 : 4;
    };
    for (uint32_t y = 0; y < 64; ++y)
      for (uint32_t xb = 0; xb < 32; ++xb)
        ram.SetU8(y * 1024 + xb, static_cast<uint8_t>(index(2 * xb, y) | index(2 * xb + 1, y) << 4));
    const rex::MutableByteView parameters = board::GetParameterBlock();
    std::fill(parameters.data(), parameters.data() + parameters.size(), uint8_t{0});
    const uint32_t record = 128u * kPalette;
    parameters.SetU8(record, 3);
    for (uint32_t n = 1; n < 16; ++n) parameters.SetU8(record + 8 * n - 1, static_cast<uint8_t>(4 * n + 3));
  }

  // The list's tables for the quads: the strips, the attributes and pairs, the lighting entries
  // (entry k + 1 lights quad k).
  static void AddSceneTables(ListAssembler& list, const std::vector<SceneQuad>& quads) {
    std::vector<uint32_t> words(kObjectWords * quads.size(), 0);
    std::vector<uint32_t> halfwords(kPairsBase + 8 * quads.size(), 0);
    std::vector<uint32_t> lighting;
    for (size_t k = 0; k < quads.size(); ++k) {
      const SceneQuad& q = quads[k];
      uint32_t* w = &words[kObjectWords * k];
      // Start pair a = (x0, y0), b = (x1, y0); one quad record with c = (x0, y1), d = (x1, y1);
      // then the end record. Depth mode 2 (the farthest corner), double-sided, lighting entry k + 1.
      const float start[6] = {q.x0 * q.z, q.y0 * q.z, q.z, q.x1 * q.z, q.y0 * q.z, q.z};
      for (int i = 0; i < 6; ++i) w[i] = F32(start[i]);
      const uint32_t shading = static_cast<uint32_t>(k + 1) << 1 | 1u;
      w[6] = 1u | 2u << 8 | 2u << 10 | shading << 17;
      const float normal_and_corners[9] = {0, 0, -1, q.x0 * q.z, q.y1 * q.z, q.z, q.x1 * q.z, q.y1 * q.z, q.z};
      for (int i = 0; i < 9; ++i) w[7 + i] = F32(normal_and_corners[i]);
      uint16_t first = 0;
      if (q.textured) first |= 0x4000 | 3u << 3 | 3u;  // 64 x 64
      if (q.half_transparent) first |= 0x8000;
      if (q.transparent_texels) first |= 0x2000;
      halfwords[4 * k] = first;
      halfwords[4 * k + 1] = kPalette;
      halfwords[4 * k + 2] = 0;  // the page at the top left of bank 0
      halfwords[4 * k + 3] = static_cast<uint32_t>(q.colour_entry) << 6;
      // Pairs p0..p3 (eighths of a texel) land on corners b, a, c, d.
      const uint32_t pairs[8] = {512, 0, 0, 0, 0, 512, 512, 512};
      std::copy(pairs, pairs + 8, &halfwords[kPairsBase + 8 * k]);
      lighting.insert(lighting.end(), {static_cast<uint32_t>(q.grey) << 8, 0});
    }
    list.Command(5, {0, static_cast<uint32_t>(words.size())});
    for (uint32_t w : words) list.Word(w);
    list.Command(4, {0, static_cast<uint32_t>(halfwords.size())});
    for (uint32_t h : halfwords) list.Word(h);
    list.Command(6, {1, static_cast<uint32_t>(quads.size())});
    for (uint32_t l : lighting) list.Word(l);
    const float identity[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    list.LightDirection(0, 0, 1).ObjectMatrix(identity);
  }
  // Frame parameters of a batch over board columns [left, right) and the whole height: command
  // 3 flips y (511 - y), so the rows are given flipped.
  static void AddBatch(ListAssembler& list, int16_t left, int16_t right) {
    const int16_t centre = static_cast<int16_t>((left + right) / 2);
    list.FrameParameters({{left, 511 - 384}, {right, 511}, {centre, 511 - 192}, {centre, 511 - 192},
                          {centre, 511 - 192}, {centre, 511 - 192}});
    list.ProjectionScale(static_cast<float>(right - left) / 2.0f, 192.0f);
  }
  static void AddDraw(ListAssembler& list, uint32_t k) {
    list.DrawObject(kHalfwordTable + kPairsBase + 8 * k, kHalfwordTable + 4 * k, kObjectWords * k, 1);
  }

  // One frame: the list handed over through the board's descriptor and blocks (the colours
  // changed), the display passes drawn and the frame shown, compared with the golden picture.
  void RunFrame(const ListAssembler& list, const char* golden) {
    const rex::MutableByteView memory = board::GetListMemory();
    std::fill(memory.data(), memory.data() + memory.size(), uint8_t{0});
    test::display::PlaceFrame(list, 0);
    display_->ComputeBoardViewport(496.0f, 384.0f);
    test::display::HandOverFrame(1);
    render::DrawDisplayPasses();
    render::PresentRenderFrame();
    auto r = test::d3d::CompareWithGolden(golden, test::d3d::ReadBackFrame(*device_));
    EXPECT_TRUE(r.ok) << r.message;
    test::d3d::ExpectNoValidationErrors(*device_);
  }
  // What the frame handed to the board display: polygons per draw list.
  std::array<uint32_t, kDrawListCount> ListCounts() const {
    std::array<uint32_t, kDrawListCount> n{};
    for (uint32_t l = 0; l < kDrawListCount; ++l) n[l] = display_->batches.drawLists[l].size();
    return n;
  }
  // One quad over the middle of the board screen, drawn from colour entry 5.
  static ListAssembler MiddleQuadList() {
    const std::vector<SceneQuad> quads = {{-0.5f, -0.5f, 0.5f, 0.5f, 100.0f, 255, 5}};
    ListAssembler list;
    AddSceneTables(list, quads);
    AddBatch(list, 0, 496);
    AddDraw(list, 0);
    list.End(15);
    return list;
  }
  // A frame the way the board hands it over (the list at word 0, its polygons on, the colours
  // changed only when the board wrote them), drawn and shown; the red, green and blue of the
  // picture's middle pixel.
  std::array<uint8_t, 3> MiddlePixelOfFrame(const ListAssembler& list) {
    const rex::MutableByteView memory = board::GetListMemory();
    std::fill(memory.data(), memory.data() + memory.size(), uint8_t{0});
    list.WriteTo(memory, 0);
    board::SetGeometryWord(board::kListSizeOffset, 0);
    *board::GetDescriptorFlagByte() = 1;
    ClearBoardDisplayBatches();  // the frame's start
    display_->ComputeBoardViewport(496.0f, 384.0f);
    board::HandDisplayListToWorker();
    render::DrawDisplayPasses();
    render::PresentRenderFrame();
    const test::d3d::RgbaImage image = test::d3d::ReadBackFrame(*device_);
    test::d3d::ExpectNoValidationErrors(*device_);
    const uint8_t* pixel = &image.rgba.at((size_t{image.height / 2} * image.width + image.width / 2) * 4);
    return {pixel[0], pixel[1], pixel[2]};
  }
};

// Two batches over the two halves of the board screen. The left one: an opaque ramp of four grey
// quads, a textured quad, a textured quad whose border texels are clear, and a half-transparent
// quad in front; the right one: a textured half-transparent quad with a clear border over an
// opaque quad.
TEST_F(BoardDisplayVulkanTest, GoldenBoardPolygons) {
  FillColourBlock();
  FillTexturePage();
  std::vector<SceneQuad> quads;
  for (int i = 0; i < 4; ++i)
    quads.push_back({-0.9f + 0.45f * i, -0.9f, -0.5f + 0.45f * i, -0.1f, 100.0f, static_cast<uint8_t>(40 + 60 * i),
                     static_cast<uint16_t>(8 * i)});
  quads.push_back({-0.8f, 0.1f, -0.1f, 0.9f, 100.0f, 255, 20, true});
  quads.push_back({0.1f, 0.1f, 0.8f, 0.9f, 100.0f, 255, 12, true, false, true});
  quads.push_back({-0.5f, -0.5f, 0.8f, 0.5f, 50.0f, 200, 31, false, true});
  quads.push_back({-0.8f, -0.8f, 0.8f, 0.8f, 200.0f, 160, 4});
  quads.push_back({-0.6f, -0.6f, 0.6f, 0.6f, 100.0f, 255, 28, true, true, true});
  ListAssembler list;
  AddSceneTables(list, quads);
  AddBatch(list, 0, 248);
  for (uint32_t k = 0; k < 7; ++k) AddDraw(list, k);
  AddBatch(list, 248, 496);
  for (uint32_t k = 7; k < 9; ++k) AddDraw(list, k);
  list.End(15);

  RunFrame(list, "display_board_polygons");
  // Every quad reached its draw list (the clear-texel one list 2, the half-transparent ones
  // list 4) in one of the two batches, and the textured ones with a page texture.
  EXPECT_EQ(ListCounts(), (std::array<uint32_t, kDrawListCount>{6, 0, 1, 0, 2}));
  EXPECT_EQ(display_->batches.batches.size(), 2u);
  uint32_t textured = 0;
  for (const PolygonEntry& e : display_->batches.polygonEntries) textured += e.texture != nullptr;
  EXPECT_EQ(textured, 3u);
}

// With fillTarget a batch over the whole board screen has the whole display as its viewport,
// and its state record keeps the picture's proportions in it.
TEST_F(BoardDisplayVulkanTest, GoldenBoardPolygonsFillingTheDisplay) {
  FillColourBlock();
  FillTexturePage();
  LiveDisplayOptions().words[kFillTargetWord] = 1;
  const std::vector<SceneQuad> quads = {
      {-0.9f, -0.9f, 0.9f, 0.9f, 200.0f, 120, 12},
      {-0.5f, -0.7f, 0.5f, 0.7f, 100.0f, 255, 24, true},
      {0.0f, -0.3f, 0.8f, 0.3f, 50.0f, 230, 30, false, true},
  };
  ListAssembler list;
  AddSceneTables(list, quads);
  AddBatch(list, 0, 496);
  for (uint32_t k = 0; k < 3; ++k) AddDraw(list, k);
  list.End(15);
  RunFrame(list, "display_board_polygons_fill");
  EXPECT_EQ(ListCounts(), (std::array<uint32_t, kDrawListCount>{2, 0, 0, 0, 1}));
}

// Colours the board writes while it plays reach the picture of the next frame: a colour entry
// written through the board's colour window marks the colours changed, and the frame's hand-over
// rebuilds the shading ramp and uploads it again, so the quad drawn from that entry takes its
// new ramps (the ramp's green byte is 8 j for ramp j at every level); so do ramp levels written
// through the ramp window.
TEST_F(BoardDisplayVulkanTest, AColourEntryWrittenDuringPlayReachesTheNextFrame) {
  FillColourBlock();
  const ListAssembler list = MiddleQuadList();
  const auto frame_green = [&] { return int{MiddlePixelOfFrame(list)[1]}; };
  board::SetGeometryByte(board::kColoursChangedOffset, 1);  // the boot's colours
  const int first = frame_green();
  EXPECT_NEAR(first, 8 * 5, 3);
  EXPECT_EQ(board::GeometryByte(board::kColoursChangedOffset), 0u);
  EXPECT_NEAR(frame_green(), first, 1) << "a frame without a change";
  // The board program writes colour entry 5 as ramps 20 of all three tables.
  const uint32_t entry = 20u * 0x421u;
  board::WriteTileWindow16(0x1802000 + 2 * 5, &entry);
  EXPECT_EQ(board::GeometryByte(board::kColoursChangedOffset), 1u);
  EXPECT_NEAR(frame_green(), 8 * 20, 3);
  // Then every level of ramp 20 of the green table through the ramp window (bank 1; ramp j
  // level k at 512 j + 2 k).
  for (uint32_t k = 0; k < 64; ++k) {
    const uint32_t level = 200;
    board::WriteTileWindow16(0x1814000 + 512 * 20 + 2 * k, &level);
  }
  EXPECT_NEAR(frame_green(), 200, 3);
}

// The colour word's channels through the shading ramp: bits 0-4 name the red ramp, 5-9 the
// green one and 10-14 the blue one. Ramp 31 of each table is full at every level and every other
// ramp empty, so a quad drawn from the entry shows the channels its word names.
TEST_F(BoardDisplayVulkanTest, ColourWordChannelsThroughTheShadingRamp) {
  struct Case {
    uint16_t colour;
    uint8_t red, green, blue;
  };
  const Case cases[] = {{0x001F, 255, 0, 0}, {0x03E0, 0, 255, 0}, {0x7C00, 0, 0, 255}, {0x03FF, 255, 255, 0}};
  const rex::MutableByteView colours = board::GetColourBlock();
  std::fill(colours.data(), colours.data() + colours.size(), uint8_t{0});
  for (uint32_t table = 0; table < 3; ++table)
    for (uint32_t k = 0; k < 64; ++k) colours.SetU8(2048 + 2048 * table + 64 * 31 + k, 255);
  const ListAssembler list = MiddleQuadList();
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "colour word 0x" << std::hex << c.colour);
    colours.SetBe16(2 * 5, c.colour);
    board::SetGeometryByte(board::kColoursChangedOffset, 1);
    const std::array<uint8_t, 3> pixel = MiddlePixelOfFrame(list);
    EXPECT_NEAR(pixel[0], c.red, 1);
    EXPECT_NEAR(pixel[1], c.green, 1);
    EXPECT_NEAR(pixel[2], c.blue, 1);
  }
}

}  // namespace
}  // namespace title::display
