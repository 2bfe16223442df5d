#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "rex/base/log.h"
#include "title/board/board.h"
#include "title/board/display/display_ram.h"
#include "title/display/board/board_display.h"
#include "title/display/board/tile_layers.h"
#include "testing/title_values/display_values.h"
#include "testing/display/board_fixture.h"
#include "title/display/display_constants.h"

namespace title::display {
namespace {

TEST(TileLayersTest, ConversionsGiveTheTexelBytes) {
  // Patterns: tile 129 starts at column 8, row 8; its byte 0xA5 gives 5 then 10.
  std::vector<uint8_t> patterns(16384 * 32, 0);
  patterns[129 * 32 + 4 * 2 + 1] = 0xA5;  // row 2, byte 1: texels 2 and 3
  std::vector<uint8_t> texels(1024 * 1024, 0xEE);
  ConvertPatternTiles(texels.data(), {patterns.data(), patterns.size()});
  EXPECT_EQ(texels[(8 + 2) * 1024 + 8 + 2], 5);
  EXPECT_EQ(texels[(8 + 2) * 1024 + 8 + 3], 10);
  EXPECT_EQ(texels[(8 + 2) * 1024 + 8 + 4], 0);
  EXPECT_EQ(texels[1024 * 1024 - 1], 0);  // every texel written

  // Colours, low byte first.
  std::vector<uint8_t> colours(8192, 0);
  const uint16_t entries[3] = {0x7FFF, 0x8000, 0x0001};
  for (int i = 0; i < 3; ++i) {
    colours[2 * (2048 + i)] = static_cast<uint8_t>(entries[i]);
    colours[2 * (2048 + i) + 1] = static_cast<uint8_t>(entries[i] >> 8);
  }
  std::vector<uint8_t> rgba(16384, 0xEE);
  ConvertColourTable({colours.data(), colours.size()}, rgba.data());
  const std::vector<uint8_t> row1(rgba.begin() + 2048 * 4, rgba.begin() + 2048 * 4 + 12);  // row 1 starts at 2048
  EXPECT_EQ(row1, (std::vector<uint8_t>{255, 255, 255, 255, 0, 0, 0, 255, 0, 0, 8, 255}));

  // Masks: 0x80 gives 255 and seven zeros; rows 128 texels apart.
  std::vector<uint8_t> mask(384 * 8, 0);
  mask[8 * 383 + 7] = 0x80;
  std::vector<uint8_t> out(128 * 384, 0xEE);
  ConvertLayerMask({mask.data(), mask.size()}, out.data());
  const std::vector<uint8_t> last(out.begin() + 128 * 383 + 56, out.begin() + 128 * 383 + 64);
  EXPECT_EQ(last, (std::vector<uint8_t>{255, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(out[128 * 383 + 64], 0xEE);  // the other set's half is left alone

  // Short sources write nothing.
  std::fill(out.begin(), out.end(), 0xEE);
  ConvertLayerMask({mask.data(), mask.size() - 1}, out.data());
  ConvertColourTable({colours.data(), 8191}, rgba.data());
  ConvertPatternTiles(texels.data(), {patterns.data(), patterns.size() - 1});
  EXPECT_EQ(out[0], 0xEE);
}

TEST(TileLayersTest, PageGridsCoverTheirPageAndNameTheirTiles) {
  const DisplayTitleValues& values = test::title_values::StandardDisplayValues();
  SetDisplayTitleValues(&values);
  const float step = values.pageGridStep;
  for (uint32_t i = 0; i < 4; ++i) {
    BuildPageGrid(i);
    const PageGrid& g = *GetPageGrid(i);
    const PageGridDescriptor& d = values.pageGrids[i];
    // The last quad's third corner ends 64 steps from the origin.
    const float* last = &g.positions[(4 * (kPageGridQuads - 1) + 2) * 3];
    EXPECT_EQ(last[0], d.x0 + 64 * step) << i;
    EXPECT_EQ(last[1], d.y0 + 64 * step) << i;
    // Quad (2, 5), corner 3: (x(6), y(2)), column base + 5, row base + 2, corner 3.
    const uint32_t q = 2 * 64 + 5;
    EXPECT_EQ(g.positions[(4 * q + 3) * 3], d.x0 + 6 * step);
    EXPECT_EQ(g.positions[(4 * q + 3) * 3 + 1], d.y0 + 2 * step);
    EXPECT_EQ(g.attributes[4 * q + 3], (d.columnBase + 5) | (d.rowBase + 2) << 8 | 3u << 16) << i;
  }
  // Grid 2 (column base 0, row base 64): the word of quad (2, 5), corner 3.
  EXPECT_EQ(GetPageGrid(2)->attributes[4 * (2 * 64 + 5) + 3], 0x00034205u);
  // As a vertex colour its bytes read column, row, corner, 0.
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&GetPageGrid(2)->attributes[4 * (2 * 64 + 5) + 3]);
  EXPECT_EQ((std::vector<uint8_t>(bytes, bytes + 4)), (std::vector<uint8_t>{5, 66, 3, 0}));
  EXPECT_EQ(GetPageGrid(4), nullptr);
  BuildPageGrid(4);  // nothing
  SetDisplayTitleValues(nullptr);
}

TEST(TileLayersTest, TheRingOverThreeFrameEnds) {
  auto snapshot = std::make_unique<board::DisplaySnapshot>();
  snapshot->Bytes().Fill(0, 0, board::DisplaySnapshot::kSize);
  struct Step {
    uint8_t write, read;
    uint16_t count;
  } steps[] = {{1, 0, 1}, {0, 0, 2}, {1, 1, 2}};
  for (uint32_t i = 0; i < 3; ++i) {
    QueueTileUpload(*snapshot);
    EXPECT_EQ(snapshot->WriteIndex(), steps[i].write) << i;
    EXPECT_EQ(snapshot->ReadIndex(), steps[i].read) << i;
    EXPECT_EQ(snapshot->SetCount(), steps[i].count) << i;
    // The new entry starts as the one before; then the board writes the frame's registers.
    EXPECT_EQ(snapshot->LayerRegister(steps[i].write, 0), i == 0 ? 0 : 0x10 + i - 1) << i;
    snapshot->SetLayerRegister(steps[i].write, 0, static_cast<uint16_t>(0x10 + i));
    // After the first frame end the readers see the all-zero entry, then always the newest.
    EXPECT_EQ(snapshot->LayerRegister(snapshot->ReadIndex(), 0), i == 0 ? 0 : 0x10 + i) << i;
  }
}

class TileRendererTest : public BoardDisplayTest {
 protected:
  void SetUp() override {
    BoardDisplayTest::SetUp();
    render::InstallResourceTextureServices();
    render::CreateTextureManager();
  }
  void TearDown() override {
    for (LayerTargetRecord* t : {&PageTarget(), &BackLayerTarget(), &FrontLayerTarget()}) {
      render::ReleaseRenderTargets(&t->target);
      t->texture = nullptr;
    }
    render::DestroyTextureManager();
    BoardDisplayTest::TearDown();
  }
};

TEST_F(TileRendererTest, SetUpTakesAnAlignedBufferOfTheSizeAndMakesTexturesAndTargets) {
  EXPECT_EQ(GetTileBufferSize(), 1149972u);
  const uint32_t block = memory::HeapAllocate(6, kTileLayerBufferSize + 32, 0, 16);
  ASSERT_NE(block, 0u);
  rex::log::ScopedCapture capture;
  struct Case {
    uint32_t address, size, result;
  };
  for (const Case& c : {Case{block + 8, kTileLayerBufferSize, 0}, Case{block, kTileLayerBufferSize - 1, 0},
                        Case{0, kTileLayerBufferSize, 0}, Case{block, kTileLayerBufferSize, 1}}) {
    std::fill_n(memory::HostPointer(block), 64, uint8_t{0xEE});
    EXPECT_EQ(InitTileRenderer(c.address, c.size), c.result) << c.address - block << " " << c.size;
    EXPECT_EQ(CurrentTileLayerBuffer() != nullptr, c.result == 1);
  }
  EXPECT_EQ(capture.sink().Messages("display").size(), 3u);  // one line for each refusal
  EXPECT_EQ(CurrentTileLayerBuffer()[0], 0);                  // zeroed
  const uint32_t formats[5] = {447, 452, 470, 452, 447};
  const int32_t widths[5] = {1024, 128, 2048, 384, 128};
  for (uint32_t i = 0; i < 5; ++i) {
    ASSERT_NE(TileTexture(i), nullptr) << i;
    EXPECT_EQ(TileTexture(i)->format, formats[i]) << i;
    EXPECT_EQ(TileTexture(i)->width, widths[i]) << i;
  }
  EXPECT_EQ(PageTarget().texture->width, 1024);
  EXPECT_EQ(BackLayerTarget().texture->width, 496);
  EXPECT_EQ(FrontLayerTarget().texture->height, 384);
  EXPECT_EQ(GetPageGrid(3)->positions[0], 512.0f);  // the grids are built
}

TEST_F(TileRendererTest, ATargetWithoutItsSurfaceFailsTheSetUpWithALine) {
  render::DestroyTextureManager();  // no surface can be made
  const uint32_t block = memory::HeapAllocate(6, kTileLayerBufferSize, 0, 16);
  rex::log::ScopedCapture capture;
  EXPECT_EQ(InitTileRenderer(block, kTileLayerBufferSize), 0u);
  EXPECT_EQ(capture.sink().Messages("display").size(), 3u);  // each target says so
  EXPECT_EQ(BackLayerTarget().texture, nullptr);
  render::InstallResourceTextureServices();
  render::CreateTextureManager();
}

// The mask of a set in mode 0 is converted when its bytes differ from the ones last converted
// into the texture, and only then (a texel written over in between shows which half was
// converted again); the set-up, which clears the texture, has both converted again. The mask
// texture goes up every frame that takes a mask all the same.
TEST_F(TileRendererTest, AMaskIsConvertedAgainOnlyWhenItsBytesChange) {
  board::ClearDisplayRecords();  // every set in mode 0
  const uint32_t block = memory::HeapAllocate(6, kTileLayerBufferSize, 0, 16);
  ASSERT_EQ(InitTileRenderer(block, kTileLayerBufferSize), 1u);
  board::DisplaySnapshot& snapshot = board::GetDisplaySnapshot();
  const rex::MutableByteView snap = snapshot.Bytes();
  snap.Fill(board::DisplaySnapshot::kLineTableAOffset, 0x80, board::DisplaySnapshot::kLineTableSize);
  snap.Fill(board::DisplaySnapshot::kLineTableBOffset, 0x01, board::DisplaySnapshot::kLineTableSize);
  const auto uploads = [] {
    const render::TextureRecord* t = TileTexture(4);
    return render::Globals().textures.records[t->textureId - 1].texture->generation();
  };
  const auto texel = [](uint32_t i) -> uint8_t& { return CurrentTileLayerBuffer()[kLayerMaskTexelsOffset + i]; };
  struct Step {
    const char* what;
    std::function<void()> before;
    uint8_t a, b;  // texel 0 (set 0's first) and texel 71 (set 1's eighth) afterwards
  };
  const Step steps[] = {
      {"first frame", [] {}, 255, 255},
      {"same bytes", [&] { texel(0) = texel(71) = 7; }, 7, 7},
      {"set 0's last byte changed", [&] { snap.SetU8(board::DisplaySnapshot::kLineTableAOffset + 3071, 0x81); }, 255, 7},
      {"set 1's first byte changed", [&] { snap.SetU8(board::DisplaySnapshot::kLineTableBOffset, 0x03); }, 255, 255},
      {"same bytes again", [&] { texel(0) = texel(71) = 9; }, 9, 9},
      {"a new set-up", [&] { ASSERT_EQ(InitTileRenderer(block, kTileLayerBufferSize), 1u); }, 255, 255},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    s.before();
    const uint64_t before = uploads();
    UpdateTileTextures(0, 0, snapshot);
    EXPECT_EQ(uploads() - before, 1u);
    EXPECT_EQ(texel(0), s.a);
    EXPECT_EQ(texel(71), s.b);
  }
  // The changed bytes' texels: set 0's last byte 0x81 ends its last row with 255, six zeros
  // and 255; set 1's first byte 0x03 gives its seventh and eighth texels 255.
  EXPECT_EQ(texel(128 * 383 + 56), 255);
  EXPECT_EQ(texel(128 * 383 + 62), 0);
  EXPECT_EQ(texel(128 * 383 + 63), 255);
  EXPECT_EQ(texel(64 + 5), 0);
  EXPECT_EQ(texel(64 + 6), 255);
  board::ClearDisplayRecords();
}

}  // namespace
}  // namespace title::display
