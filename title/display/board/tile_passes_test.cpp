#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "testing/title_values/display_values.h"
#include "title/board/board.h"
#include "title/board/display/display_ram.h"
#include "testing/display/board_fixture.h"
#include "title/display/board/tile_layers.h"
#include "title/display/display.h"
#include "title/display/display_constants.h"

namespace title::display {
namespace {

using board::DisplaySnapshot;

// Register words of a set: the mode word's bits 15, 13 and 14 give modes 3, 1 and 2.
constexpr uint16_t kModeOff = 0x8000, kModeTall = 0x2000, kModeWide = 0x4000;
// Layer L's registers in a ring entry: value R(m), mode R(4 + m), m = 0, 2, 1, 3.
constexpr uint32_t kRegisterOf[4] = {0, 2, 1, 3};

class TilePassTest : public BoardDisplayTest {
 protected:
  void SetUp() override {
    BoardDisplayTest::SetUp();
    render::InstallResourceTextureServices();
    render::CreateTextureManager();
    board::ClearDisplayRecords();
    const uint32_t block = memory::HeapAllocate(6, kTileLayerBufferSize, 0, 16);
    ASSERT_EQ(InitTileRenderer(block, kTileLayerBufferSize), 1u);
    device().ClearJournal();
    device().ClearRecords();
  }
  void TearDown() override {
    for (LayerTargetRecord* t : {&PageTarget(), &BackLayerTarget(), &FrontLayerTarget()}) {
      render::ReleaseRenderTargets(&t->target);
      t->texture = nullptr;
    }
    render::DestroyTextureManager();
    board::ClearDisplayRecords();
    BoardDisplayTest::TearDown();
  }

  static DisplaySnapshot& Snapshot() { return board::GetDisplaySnapshot(); }
  // The value and mode words of layer L in the entry the readers see.
  static void SetLayer(uint32_t layer, uint16_t value, uint16_t mode) {
    Snapshot().SetLayerRegister(Snapshot().ReadIndex(), kRegisterOf[layer], value);
    Snapshot().SetLayerRegister(Snapshot().ReadIndex(), 4 + kRegisterOf[layer], mode);
  }
  static uint64_t Uploads(uint32_t texture) {
    const render::TextureRecord* t = TileTexture(texture);
    return render::Globals().textures.records[t->textureId - 1].texture->generation();
  }
  static std::array<uint64_t, 5> AllUploads() {
    std::array<uint64_t, 5> n{};
    for (uint32_t i = 0; i < 5; ++i) n[i] = Uploads(i);
    return n;
  }
  static const uint8_t* Texels(uint32_t offset) { return CurrentTileLayerBuffer() + offset; }
  static void Update(uint8_t patterns = 0, uint8_t colours = 0) {
    UpdateTileTextures(patterns, colours, Snapshot());
  }

  // The journal's target bindings, clears and draws, in order ("bind <surface>", "clear
  // <colour>", "draw").
  std::vector<std::string> PassEvents() const {
    std::vector<std::string> out;
    for (const std::string& line : devices_->draw()->journal()) {
      if (line.starts_with("BindRenderTargetSurface(0, ")) out.push_back("bind " + line.substr(27, line.size() - 28));
      if (line.starts_with("ClearRenderTarget(")) {
        // ClearRenderTarget(rects, flags, colour, depth, stencil)
        const size_t colour = line.find(", 0x", line.find(", 0x") + 1);
        out.push_back("clear " + line.substr(colour + 2, 10));
      }
      if (line.starts_with("DrawPrimitiveBatch(")) out.push_back("draw");
    }
    return out;
  }
};

// --- texture updates ------------------------------------------------------------------------------

TEST_F(TilePassTest, TheTileMapsGoUpEveryFrameAndTheOtherTexturesOnlyOnTheirCondition) {
  const rex::MutableByteView snap = Snapshot().Bytes();
  // Map m's first entry (row 0, column 0) and map 3's last byte, in the board's own order.
  for (uint32_t m = 0; m < 4; ++m) snap.SetLe16(0x2000 * m, static_cast<uint16_t>(0x1100 + m));
  snap.SetU8(0x7FFF, 0x77);
  std::array<uint64_t, 5> before = AllUploads();
  // Every set in mode 0 without line tables, no change flags: the maps and both masks.
  Update();
  std::array<uint64_t, 5> after = AllUploads();
  EXPECT_EQ(after[0] - before[0], 0u);
  EXPECT_EQ(after[1] - before[1], 1u);
  EXPECT_EQ(after[2] - before[2], 0u);
  EXPECT_EQ(after[3] - before[3], 0u);
  EXPECT_EQ(after[4] - before[4], 1u);
  // The maps stand in the four quarters of the 128 x 128 texture.
  const uint32_t quarter[4] = {0, 64, 64 * 128, 64 * 128 + 64};
  for (uint32_t m = 0; m < 4; ++m) {
    EXPECT_EQ(Texels(kTileMapTexelsOffset)[2 * quarter[m]], m) << m;
    EXPECT_EQ(Texels(kTileMapTexelsOffset)[2 * quarter[m] + 1], 0x11) << m;
  }
  EXPECT_EQ(Texels(kTileMapTexelsOffset)[32767], 0x77);

  // The change flags bring the patterns and the colours.
  snap.SetU8(DisplaySnapshot::kPatternRamOffset, 0xA5);
  snap.SetLe16(DisplaySnapshot::kTileTableCopyOffset, 0x0001);
  before = AllUploads();
  Update(1, 1);
  after = AllUploads();
  EXPECT_EQ(after[0] - before[0], 1u);
  EXPECT_EQ(after[2] - before[2], 1u);
  EXPECT_EQ(Texels(kPatternTexelsOffset)[0], 5);
  EXPECT_EQ(Texels(kPatternTexelsOffset)[1], 10);
  EXPECT_EQ(Texels(kColourTexelsOffset)[2], 8);
  EXPECT_EQ(after[1] - before[1], 1u);
}

TEST_F(TilePassTest, LineTablesAreCopiedOnlyForSetsThatEnableThem) {
  const rex::MutableByteView snap = Snapshot().Bytes();
  // Set 2's table is the snapshot's second (sets 0, 2, 1, 3); its entries count up.
  for (uint32_t i = 0; i < 512; ++i) snap.SetBe16(0x8400 + 2 * i, static_cast<uint16_t>(0x100 + i));
  SetLayer(2, 0x8000, 0x0000);  // line table on, base 0
  uint64_t before = Uploads(3);
  Update();
  EXPECT_EQ(Uploads(3) - before, 1u);
  const uint8_t* row1 = Texels(kLineTableTexelsOffset) + 768;
  EXPECT_EQ(row1[0], 0x01);  // copied as stored, high byte first
  EXPECT_EQ(row1[1], 0x00);
  EXPECT_EQ(row1[2 * 383 + 1], 383 & 0xFF);
  EXPECT_EQ(Texels(kLineTableTexelsOffset)[0], 0);  // set 0's row untouched

  // No set enables its table: nothing goes up and the rows keep what they had.
  SetLayer(2, 0x0000, 0x0000);
  for (uint32_t i = 0; i < 512; ++i) snap.SetBe16(0x8400 + 2 * i, 0xEEEE);
  before = Uploads(3);
  Update();
  EXPECT_EQ(Uploads(3) - before, 0u);
  EXPECT_EQ(row1[0], 0x01);
}

TEST_F(TilePassTest, MasksAreConvertedOnlyForTheSetsInModeZero) {
  const rex::MutableByteView snap = Snapshot().Bytes();
  snap.Fill(DisplaySnapshot::kLineTableAOffset, 0x80, DisplaySnapshot::kLineTableSize);  // set 0's mask
  snap.Fill(DisplaySnapshot::kLineTableBOffset, 0x80, DisplaySnapshot::kLineTableSize);  // set 1's mask
  struct Case {
    uint16_t mode0, mode1;
    uint8_t left, right;  // texel 0 and texel 64 of row 0 afterwards
    uint64_t uploads;
  };
  // Each case starts from a cleared mask texture.
  for (const Case& c : {Case{kModeTall, 0, 0, 255, 1}, Case{0, kModeWide, 255, 0, 1}, Case{kModeOff, kModeTall, 0, 0, 0}}) {
    std::fill_n(CurrentTileLayerBuffer() + kLayerMaskTexelsOffset, 49152, uint8_t{0});
    SetLayer(0, 0, c.mode0);
    SetLayer(1, 0, c.mode1);
    const uint64_t before = Uploads(4);
    Update();
    EXPECT_EQ(Uploads(4) - before, c.uploads) << c.mode0 << " " << c.mode1;
    EXPECT_EQ(Texels(kLayerMaskTexelsOffset)[0], c.left) << c.mode0 << " " << c.mode1;
    EXPECT_EQ(Texels(kLayerMaskTexelsOffset)[64], c.right) << c.mode0 << " " << c.mode1;
  }
}

// The update reads the snapshot it is given, for the sets' modes and line tables as for the
// rest: a snapshot of its own steers the masks and the line tables, whatever the board's holds.
TEST_F(TilePassTest, TheUpdateReadsTheModesAndLineTablesOfTheSnapshotItIsGiven) {
  // The board's snapshot: every set in mode 0 without line tables.
  auto own = std::make_unique<DisplaySnapshot>();
  own->Bytes().Fill(0, 0, DisplaySnapshot::kSize);
  own->Bytes().SetBe16(0x8400, 0x1234);  // set 2's table, entry 0
  const uint32_t read = own->ReadIndex();
  // Sets 0 and 1 off (no masks), set 2 with its line table on at base 0.
  own->SetLayerRegister(read, 4 + kRegisterOf[0], kModeOff);
  own->SetLayerRegister(read, 4 + kRegisterOf[1], kModeOff);
  own->SetLayerRegister(read, kRegisterOf[2], 0x8000);
  const std::array<uint64_t, 5> before = AllUploads();
  UpdateTileTextures(0, 0, *own);
  const std::array<uint64_t, 5> after = AllUploads();
  EXPECT_EQ(after[3] - before[3], 1u) << "set 2's line table";
  EXPECT_EQ(Texels(kLineTableTexelsOffset)[768], 0x12);
  EXPECT_EQ(Texels(kLineTableTexelsOffset)[769], 0x34);
  EXPECT_EQ(after[4] - before[4], 0u) << "no set in mode 0, no masks";
}

TEST_F(TilePassTest, WithoutABufferNothingIsUpdatedOrRendered) {
  std::array<render::TextureRecord*, 5> earlier{};
  for (uint32_t i = 0; i < 5; ++i) earlier[i] = TileTexture(i);
  const std::array<uint64_t, 5> before = AllUploads();
  rex::log::ScopedCapture capture;
  ASSERT_EQ(InitTileRenderer(0, kTileLayerBufferSize), 0u);
  EXPECT_EQ(TileTexture(0), nullptr);  // an earlier set-up's textures are let go
  Update(1, 1);
  for (uint32_t i = 0; i < 5; ++i)
    EXPECT_EQ(render::Globals().textures.records[earlier[i]->textureId - 1].texture->generation(), before[i]) << i;
  device().ClearJournal();
  RenderTileLayers();
  EXPECT_TRUE(device().journal().empty());
}

// --- the passes -----------------------------------------------------------------------------------

TEST_F(TilePassTest, EverySetSwitchedOffOnlyClearsTheTargets) {
  for (uint32_t l = 0; l < 4; ++l) SetLayer(l, 0, kModeOff);
  RenderTileLayers();
  const std::vector<std::string> events = PassEvents();
  std::vector<std::string> clears;
  for (const std::string& e : events) {
    EXPECT_NE(e, "draw");
    if (e.starts_with("clear")) clears.push_back(e);
  }
  // The page target transparent, then the back target opaque and the front one transparent
  // (each cleared by its first layer only).
  EXPECT_EQ(clears, (std::vector<std::string>{"clear 0x00000000", "clear 0xFF000000", "clear 0x00000000"}));
}

TEST_F(TilePassTest, ThePassesDrawIntoThePageTargetThenTheBackTargetThenTheFrontTarget) {
  for (uint32_t l = 0; l < 4; ++l) SetLayer(l, 0, 0);
  SetLayer(2, 0, kModeOff);  // grid 2 left out
  const std::array<int32_t, 4> viewport = RenderViewport();
  RenderTileLayers();
  const std::vector<platform::d3d::DrawSnapshot>& draws = device().draws();
  // Three grids, then layer 1 and layer 0 into each layer target.
  ASSERT_EQ(draws.size(), 3u + 4u);
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(draws[i].target, draws[0].target);
    EXPECT_EQ(draws[i].count, kPageGridQuads * 4);  // 4,096 quads
    EXPECT_EQ(draws[i].viewport.width, 1024u);
  }
  // The grids' vertex colours name their tiles: grid 3's first quad is tile (64, 64).
  const platform::d3d::ElementSnapshot* colours = draws[2].Find(10);
  ASSERT_NE(colours, nullptr);
  EXPECT_EQ(colours->bytes[0], (std::array<uint8_t, 4>{64, 64, 0, 0}));
  const platform::d3d::Surface* back = draws[3].target;
  const platform::d3d::Surface* front = draws[5].target;
  EXPECT_NE(back, draws[0].target);
  EXPECT_NE(front, back);
  EXPECT_EQ(draws[4].target, back);
  EXPECT_EQ(draws[6].target, front);
  for (uint32_t i = 3; i < 7; ++i) {
    EXPECT_EQ(draws[i].viewport.width, 496u) << i;
    EXPECT_EQ(draws[i].viewport.height, 384u) << i;
    // Layer 1 (page 1, the lower half of the page target) first, then layer 0.
    const platform::d3d::ElementSnapshot* uv = draws[i].Find(5);
    ASSERT_NE(uv, nullptr);
    EXPECT_EQ(uv->values[0][1], i % 2 == 1 ? 0.5f : 0.0f) << i;
  }
  // The first layer of each target clears it, the second blends over it.
  EXPECT_TRUE(draws[3].blend.IsOpaque());
  EXPECT_FALSE(draws[4].blend.IsOpaque());
  EXPECT_TRUE(draws[5].blend.IsOpaque());
  EXPECT_FALSE(draws[6].blend.IsOpaque());
  // Every target bound was given back with the caller's viewport.
  EXPECT_EQ(RenderViewport(), viewport);
  const std::vector<std::string> events = PassEvents();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().substr(0, 5), "bind ");
}

TEST_F(TilePassTest, TheScrollConstantHoldsTheSetPairOfALayerInModeZeroOnly) {
  SetLayer(1, 5, 0x01FD);  // X 5, Y = -(-3) = 3
  SetLayer(3, 7, 0x0002);  // X 7, Y -2
  SetLayer(0, 9, kModeTall | 4);
  SetLayer(2, 11, 6);
  struct Case {
    uint32_t a, b;
    std::array<float, 4> expected;
  };
  for (const Case& c : {Case{1, 3, {5.0f, 3.0f, 7.0f, -2.0f}}, Case{0, 2, {0.0f, 0.0f, 0.0f, 0.0f}}}) {
    const float stale[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    render::SetShaderConstantVector(render::kPixelProgramKind, 2, stale);
    SetLayerScrollConstants(c.a, c.b);
    const float* v = render::Globals().shaderPrograms.pixelConstants[2];
    EXPECT_EQ((std::array<float, 4>{v[0], v[1], v[2], v[3]}), c.expected) << c.a;
  }
}

// --- the plane drawers ----------------------------------------------------------------------------

class TilePlaneTest : public TilePassTest {
 protected:
  void SetUp() override {
    TilePassTest::SetUp();
    render::EnableClientArray(299);
    render::EnableClientArray(303);
  }
  struct Quad {
    float x0, y0, x1, y1;  // vertex 0 and vertex 2
    float u0, v0, u1, v1;
  };
  std::vector<Quad> Quads() const {
    std::vector<Quad> out;
    for (const platform::d3d::DrawSnapshot& d : devices_->draw()->draws()) {
      const platform::d3d::ElementSnapshot* p = d.Find(0);
      const platform::d3d::ElementSnapshot* t = d.Find(5);
      if (p == nullptr || t == nullptr || p->values.size() < 4) continue;
      // Drawn as triangles (0, 1, 2), (0, 2, 3): the quad's vertex 2 is drawing vertex 2.
      out.push_back({p->values[0][0], p->values[0][1], p->values[2][0], p->values[2][1], t->values[0][0],
                     t->values[0][1], t->values[2][0], t->values[2][1]});
    }
    return out;
  }
  // The standard values' scale from page units to texture coordinates.
  const float T = test::title_values::StandardDisplayValues().pageTexelScale;
};

TEST_F(TilePlaneTest, ModeZeroDrawsThePageOnceWhateverTheScroll) {
  SetLayer(1, 0x0123, 0x0045);
  DrawLayerFixed(1);
  const std::vector<Quad> q = Quads();
  ASSERT_EQ(q.size(), 1u);
  EXPECT_EQ(q[0].x0, 0.0f);
  EXPECT_EQ(q[0].x1, 512.0f);
  EXPECT_EQ(q[0].y1, 512.0f);
  EXPECT_EQ(q[0].v0, 512.0f * T);  // page 1
  EXPECT_EQ(q[0].v1, 1024.0f * T);
  EXPECT_EQ(q[0].u1, 512.0f * T);
}

TEST_F(TilePlaneTest, ModeOneStacksTheLayerAndItsPairAndWrapsOnX) {
  // X = 0 (no split), Y = -(0x1F0 as 10 bits) = -496: the copies at -496 + 1024, +512, 0, -512.
  SetLayer(1, 0, kModeTall | 0x1F0);
  DrawLayerTall(1);
  std::vector<Quad> q = Quads();
  // The copy at y 528 lies past the window; the one at -1008 ends below it.
  ASSERT_EQ(q.size(), 2u);
  EXPECT_EQ(q[0].y0, 16.0f);  // page 3 at Y + H
  EXPECT_EQ(q[0].u0, 512.0f * T);
  EXPECT_EQ(q[0].v0, 512.0f * T);
  EXPECT_EQ(q[1].y0, -496.0f);  // page 1 at Y
  EXPECT_EQ(q[1].u0, 0.0f);
  EXPECT_EQ(q[1].v0, 512.0f * T);

  // X = 10, Y = 0: each visible copy in two pieces that meet at H - w = 10.
  device().ClearRecords();
  SetLayer(0, 10, kModeTall);
  DrawLayerTall(0);
  q = Quads();
  ASSERT_EQ(q.size(), 4u);  // page 0 at 0 and page 2 at -512, which ends on the window's edge
  EXPECT_EQ(q[0].y0, 0.0f);
  EXPECT_EQ(q[0].x1, 10.0f);
  EXPECT_EQ(q[0].u0, 502.0f * T);  // the lead piece shows the page from w
  EXPECT_EQ(q[1].x0, 10.0f);
  EXPECT_EQ(q[1].u1, 502.0f * T);  // the trail piece up to w
  EXPECT_EQ(q[2].y0, -512.0f);
  EXPECT_EQ(q[2].u0, (502.0f + 512.0f) * T);  // page 2, right of page 0
}

TEST_F(TilePlaneTest, SplitWidthsOfZeroAndBelowAndNaNCorners) {
  struct Case {
    float sx, dx;
    size_t quads;
    float lead_x1;  // the lead piece's high x
  };
  // H - s = 0: the lead piece covers the page, the zero-width trail piece at H is skipped
  // unless the offset is negative. H - s = -88 (s = 600): w = -88, the lead piece reaches past H.
  for (const Case& c : {Case{512.0f, 0.0f, 1, 512.0f}, Case{512.0f, -4.0f, 2, 508.0f}, Case{600.0f, 0.0f, 1, 600.0f}}) {
    device().ClearRecords();
    DrawScrolledPage(0, c.dx, 0.0f, c.sx, 0.0f);
    const std::vector<Quad> q = Quads();
    ASSERT_EQ(q.size(), c.quads) << c.sx << " " << c.dx;
    EXPECT_EQ(q[0].x1, c.lead_x1) << c.sx << " " << c.dx;
  }
  // Both axes split: four corner pieces.
  device().ClearRecords();
  DrawScrolledPage(0, 0.0f, 0.0f, 100.0f, 200.0f);
  EXPECT_EQ(Quads().size(), 4u);

  // The visibility test: a NaN in vertex 0 skips the quad, one in vertex 2 draws it.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  PageQuad quad;
  BuildUnitPageQuad(quad);
  device().ClearRecords();
  quad.positions[0] = nan;
  DrawPageQuad(quad);
  EXPECT_EQ(device().draws().size(), 0u);
  BuildUnitPageQuad(quad);
  quad.positions[6] = nan;
  DrawPageQuad(quad);
  EXPECT_EQ(device().draws().size(), 1u);
}

TEST_F(TilePlaneTest, ModeTwoPutsThePairSideBySide) {
  SetLayer(0, 0x0005, kModeWide | 0x0000);  // X 5, Y 0 (no split)
  DrawLayerWide(0);
  const std::vector<Quad> q = Quads();
  ASSERT_EQ(q.size(), 1u);  // page 2 at x 517 lies past the window
  EXPECT_EQ(q[0].x0, 5.0f);
  EXPECT_EQ(q[0].u0, 0.0f);
  // A layer index past 3 reads page 0.
  PageQuad quad;
  BuildUnitPageQuad(quad);
  MapQuadToPage(7, quad);
  EXPECT_EQ(quad.coordinates[4], 512.0f * T);
  EXPECT_EQ(quad.coordinates[5], 512.0f * T);
}

}  // namespace
}  // namespace title::display
