#include <gtest/gtest.h>

#include <vector>

#include "title/core/app/app.h"
#include "testing/display/board_fixture.h"
#include "title/display/display.h"
#include "title/render/resources/shader_set.h"
#include "testing/title_values/display_values.h"

namespace title::display {
namespace {

class BatchDrawingTest : public BoardDisplayTest {
 protected:
  void SetUp() override {
    title::core::InstallUpperCalls();  // every area's tables of calls up, as the title's process entry installs them
    BoardDisplayTest::SetUp();
    display_ = &Create();
    display_->ComputeBoardViewport(496.0f, 384.0f);
    for (uint32_t i = 0; i < 2; ++i) {
      render::GenerateTextureObjects(1, &textures_[i].textureId);
      textures_[i].target = 286;
    }
  }
  // A frame's vertices: vertex i at x = i.
  void Vertices(uint32_t count) {
    vertices_.assign(count, ConvertedVertex{});
    for (uint32_t i = 0; i < count; ++i) vertices_[i].x = static_cast<float>(i);
  }
  void Polygon(uint16_t first_vertex, float key = 0.0f, uint16_t flags = 0, render::TextureRecord* texture = nullptr) {
    PolygonDrawRecord p;
    p.polygon_flags = flags;
    p.first_vertex = first_vertex;
    p.texture = texture;
    display_->SubmitPolygonData(p, key);
  }
  void Block() { display_->StoreParameterBlock({0, 0, 496, 384, 248, 192, 248, 192, 248, 192, 248, 192}); }
  void Draw() {
    display_->FinishFrameBatches(vertices_.data(), static_cast<uint32_t>(vertices_.size()));
    device().ClearRecords();
    DrawPolygonBatches(*display_);
  }
  // {first vertex, vertex count} of each draw.
  std::vector<std::array<uint32_t, 2>> Draws() {
    std::vector<std::array<uint32_t, 2>> out;
    for (const platform::d3d::DrawSnapshot& d : device().draws()) out.push_back({d.first, d.count});
    return out;
  }
  // The x of the first vertex of each quad copied into the ring's buffer of the last frame.
  std::vector<float> CopiedQuads(uint32_t quads) {
    const VertexBufferRing& ring = display_->vertexRing;
    const uint32_t id = ring.ids[(ring.current + ring.count - 1) % ring.count];
    render::BindBufferObject(render::kTargetArrayBuffer, id);
    const auto* v = static_cast<const ConvertedVertex*>(render::MapBufferObject(render::kTargetArrayBuffer, 687));
    std::vector<float> xs;
    for (uint32_t q = 0; v != nullptr && q < quads; ++q) xs.push_back(v[4 * q].x);
    render::UnmapBufferObject(render::kTargetArrayBuffer);
    render::BindBufferObject(render::kTargetArrayBuffer, 0);
    return xs;
  }

  BoardDisplayObject* display_ = nullptr;
  std::array<render::TextureRecord, 2> textures_{};
  std::vector<ConvertedVertex> vertices_;
};

TEST_F(BatchDrawingTest, AnEmptyFrameSetsAndResetsTheStateAndMovesTheRing) {
  Vertices(8);
  Draw();
  EXPECT_TRUE(device().draws().empty());
  EXPECT_EQ(display_->vertexRing.current, 1u);
  const render::BufferObject& buffer = render::Globals().bufferObjects.records[display_->vertexRing.ids[0] - 1];
  EXPECT_EQ(buffer.flags & render::kBufferMapped, 0u);  // mapped and unmapped again
  EXPECT_EQ(render::Globals().bufferObjects.bindings[0], nullptr);
  for (uint32_t id : {141u, 172u, 1339u, 286u}) {
    uint8_t on = 1;
    render::IsCapabilityEnabled(id, &on);
    EXPECT_EQ(on, 0) << id;
  }
  // The depth and colour-index attributes are switched off again: a later draw of the frame
  // (the layer quads, the overlay) must not take elements from their streams.
  const render::ClientArrayState& arrays = render::Globals().clientArrays;
  EXPECT_EQ(arrays.arrays[4].enabled, 0);
  EXPECT_EQ(arrays.arrays[5].enabled, 0);
  for (const platform::d3d::VertexElement& e : render::SelectVertexDeclaration(arrays)->elements) {
    EXPECT_NE(e.stream, 4);
    EXPECT_NE(e.stream, 5);
  }
  Draw();
  Draw();
  EXPECT_EQ(display_->vertexRing.current, 0u);  // three buffers in turn
}

TEST_F(BatchDrawingTest, RunsOfEqualStateAndTextureShareADraw) {
  Vertices(40);
  Block();
  render::TextureRecord* a = &textures_[0];
  render::TextureRecord* b = &textures_[1];
  Polygon(0, 0, 0, a);
  Polygon(4, 0, 0, a);
  Polygon(8, 0, 0, b);
  Polygon(12, 0, 0, a);
  display_->SetProjectionScale(1.0f, 1.0f);  // a new state record breaks the run
  Polygon(16, 0, 0, a);
  Polygon(20, 0, 0, nullptr);
  Draw();
  // A, A, B, A and two more: 2 + 1 + 1 quads, then the new state's and the untextured one.
  EXPECT_EQ(Draws(), (std::vector<std::array<uint32_t, 2>>{{0, 8}, {8, 4}, {12, 4}, {16, 4}, {20, 4}}));
  EXPECT_EQ(CopiedQuads(6), (std::vector<float>{0, 4, 8, 12, 16, 20}));
  EXPECT_EQ(display_->currentStateIndex, 1u);
}

// The render layer leaves out a sampler state, texture or constant equal to what the device
// has: every change between two batches, and a texture's parameter changed between frames while
// it was not bound, must still reach the draws that follow.
TEST_F(BatchDrawingTest, TexturesAndConstantsThatChangeBetweenBatchesReachEachDraw) {
  render::BuildFixedFunctionShaders();  // the programs, so that the constants are uploaded
  std::array<platform::d3d::Texture*, 2> made{};
  for (uint32_t i = 0; i < 2; ++i) {
    render::BindTextureObject(286, textures_[i].textureId);
    std::vector<uint8_t> texels(32 * 32 * 4, static_cast<uint8_t>(0x40 + i));
    render::DefineTextureImage(286, 0, 470, 32, 32, 0, 0, 348, texels.data());
    render::BindTextureObject(286, textures_[i].textureId);  // the second bind gives the sampler its fields
    made[i] = render::Globals().textures.records[textures_[i].textureId - 1].texture;
    ASSERT_NE(made[i], nullptr);
  }
  render::BindTextureObject(286, 0);
  render::TextureRecord* a = &textures_[0];
  render::TextureRecord* b = &textures_[1];
  Vertices(20);
  Block();
  Polygon(0, 0, 0, a);
  Polygon(4, 0, 0, nullptr);
  Polygon(8, 0, 0, a);
  Block();
  Polygon(12, 0, 0, b);
  Polygon(16, 0, 0, a);
  Draw();
  struct Expected {
    platform::d3d::Texture* texture;
    float depthSlice;  // vertex register 1, w: the batch's slice
  };
  const Expected expected[] = {{made[0], 0.5f}, {nullptr, 0.5f}, {made[0], 0.5f}, {made[1], 0.0f}, {made[0], 0.0f}};
  ASSERT_EQ(device().draws().size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    const platform::d3d::DrawSnapshot& d = device().draws()[i];
    EXPECT_EQ(d.samplers[0].texture, expected[i].texture) << i;
    EXPECT_EQ(d.vertex_constants[1][3], expected[i].depthSlice) << i;
    if (expected[i].texture != nullptr) {
      EXPECT_EQ(d.samplers[0].state.address_u, platform::d3d::kAddressRepeat) << i;
    }
  }
  // A's wrap changed through another unit: unit 0's fetch constant still holds what A had, but
  // A's next draw there samples with the new wrap, and B's keeps its own.
  render::SetActiveTextureUnit(render::kTextureUnitBase + 1);
  render::BindTextureObject(286, textures_[0].textureId);
  render::SetTextureParameter(286, 435, 439);  // wrap S: clamp
  render::BindTextureObject(286, 0);
  render::SetActiveTextureUnit(render::kTextureUnitBase);
  ClearBoardDisplayBatches();
  Block();
  display_->SetProjectionScale(1.0f, 1.0f);
  Polygon(0, 0, 0, a);
  Polygon(4, 0, 0, b);
  Draw();
  ASSERT_EQ(device().draws().size(), 2u);
  EXPECT_EQ(device().draws()[0].samplers[0].texture, made[0]);
  EXPECT_EQ(device().draws()[0].samplers[0].state.address_u, platform::d3d::kAddressClamp);
  EXPECT_EQ(device().draws()[1].samplers[0].state.address_u, platform::d3d::kAddressRepeat);
}

TEST_F(BatchDrawingTest, TranslucentListsDrawInDescendingKeyOrder) {
  Vertices(12);
  Block();
  Polygon(0, 5.0f, 0x0400);
  Polygon(4, 9.0f, 0x0400);
  Polygon(8, 5.0f, 0x0400);
  Draw();
  EXPECT_EQ(Draws(), (std::vector<std::array<uint32_t, 2>>{{0, 12}}));
  EXPECT_EQ(CopiedQuads(3), (std::vector<float>{4, 0, 8}));  // 9.0, then 5.0 and 5.0 as submitted
}

TEST_F(BatchDrawingTest, DrawListStateSlicesTheDepthRangePerBatch) {
  const float* reg1 = render::Globals().shaderPrograms.vertexConstants[1];
  display_->SetDepthRange(2.0f, 10.0f);
  ApplyDrawListState(*display_, 0, 0, 1);
  EXPECT_EQ((std::array<float, 4>{reg1[0], reg1[1], reg1[2], reg1[3]}),
            (std::array<float, 4>{1.0f / 8.0f, 0.0f - 2.0f / 8.0f, 1.0f, 0.0f}));
  const float expected_w[4] = {0.75f, 0.5f, 0.25f, 0.0f};
  for (int32_t k = 0; k < 4; ++k) {
    ApplyDrawListState(*display_, 2, k, 4);
    EXPECT_EQ(reg1[3], expected_w[k]) << k;
    EXPECT_EQ(reg1[1], test::title_values::StandardDisplayValues().translucentDepthBias - 2.0f / 8.0f);
  }
  EXPECT_EQ(render::ShaderSet().ShaderSelectors[2], 3);
  const float* pixel1 = render::Globals().shaderPrograms.pixelConstants[1];
  EXPECT_EQ(pixel1[0], test::title_values::StandardDisplayValues().translucentPixelFactor);
  ApplyDrawListState(*display_, 4, 0, 1);
  EXPECT_EQ(pixel1[3], test::title_values::StandardDisplayValues().centringFactor);
  EXPECT_EQ(render::ShaderSet().ShaderSelectors[2], 1);
  display_->SetDepthRange(3.0f, 3.0f);  // no range: scale 0, bias 1
  ApplyDrawListState(*display_, 1, 0, 1);
  EXPECT_EQ(reg1[0], 0.0f);
  EXPECT_EQ(reg1[1], 1.0f);
}

TEST_F(BatchDrawingTest, UntexturedAndTexturedRunsSetVariantWordTen) {
  Vertices(8);
  Block();
  Polygon(0, 0, 0, nullptr);
  Polygon(4, 0, 0, &textures_[0]);
  display_->FinishFrameBatches(vertices_.data(), 8);
  const PolygonEntry& untextured = display_->batches.polygonEntries[0];
  const PolygonEntry& textured = display_->batches.polygonEntries[1];
  DrawBatchGeometry(*display_, textured, 0, 1);
  EXPECT_EQ(render::ShaderSet().ShaderSelectors[10], 1);
  DrawBatchGeometry(*display_, untextured, 0, 1);
  EXPECT_EQ(render::ShaderSet().ShaderSelectors[10], 0);
  DrawBatchGeometry(*display_, textured, 0, 1);
  EXPECT_EQ(render::ShaderSet().ShaderSelectors[10], 1);
}

TEST_F(BatchDrawingTest, BatchViewportsMapTheRectangleOrFillTheTarget) {
  const BoardDisplayObject& d = *display_;
  const float s = d.ViewportField(kViewportScaleX);
  const float tw = d.ViewportField(kViewportTargetWidth), th = d.ViewportField(kViewportTargetHeight);
  float out[4];
  const float p0[2] = {0.5f, -0.8f}, p1[2] = {497.0f, 384.0f};
  ComputeBatchViewport(out, d, p0, p1);
  EXPECT_EQ(out[0], std::floor((0.5f - 248.0f) * s + tw * 0.5f + 0.5f));
  EXPECT_GE(out[1], 0.0f);  // the origin clamps at 0
  EXPECT_EQ(out[3], std::floor(192.0f * s + th * 0.5f + 0.5f) - out[1]);
  LiveDisplayOptions().words[kFillTargetWord] = 1;
  ComputeBatchViewport(out, d, p0, p1);
  EXPECT_EQ((std::array<float, 4>{out[0], out[1], out[2], out[3]}), (std::array<float, 4>{0, 0, tw, th}));
  const float inner[2] = {2.0f, 0.0f};
  ComputeBatchViewport(out, d, inner, p1);
  EXPECT_NE(out[2], tw);
}

TEST_F(BatchDrawingTest, PolygonsOutsideTheVertexDataAreSkippedAndTheRestStayInStep) {
  Vertices(10);
  Block();
  Polygon(0);
  Polygon(8);  // vertices 8 to 11: past the frame's 10
  Polygon(4);
  rex::log::ScopedCapture capture(rex::log::Level::kWarning);
  Draw();
  // The skipped polygon took no room and split the run.
  EXPECT_EQ(Draws(), (std::vector<std::array<uint32_t, 2>>{{0, 4}, {4, 4}}));
  EXPECT_EQ(CopiedQuads(2), (std::vector<float>{0, 4}));
  EXPECT_EQ(capture.sink().Records().size(), 1u);
}

// Every vertex of every draw, as the device reads it, against the frame's vertex its item
// names: the copy walks the batches and lists in drawing order, so a vertex placed one polygon
// off, a list copied out of turn or a skipped item that took room shows in some draw's x.
TEST_F(BatchDrawingTest, EachDrawReadsTheVerticesOfItsItemsInDrawingOrder) {
  struct Poly {
    uint16_t first;
    float key = 0.0f;
    uint16_t flags = 0;
    bool textured = false;
    bool newBlock = false;  // a parameter block (a new batch) before this polygon
  };
  struct Case {
    const char* name;
    uint32_t vertices;
    std::vector<Poly> polygons;
    // Per draw, the first vertex's x of each of its quads.
    std::vector<std::vector<float>> draws;
    size_t warnings;
  };
  const Case cases[] = {
      {"lists in turn, the translucent ones by descending key",
       24,
       {{0}, {4, 1.0f, 0x0400}, {8}, {12, 3.0f, 0x0400}, {16, 0.0f, 0x4000}, {20, 2.0f, 0x1000}},
       {{0, 8}, {16}, {12, 4}, {20}},
       0},
      {"two batches, a texture change and a polygon past the data inside a run",
       24,
       {{0, 0, 0, false, true}, {4}, {28}, {8}, {12, 0, 0, true}, {16, 0, 0, false, true}, {20}},
       {{0, 4}, {8}, {12}, {16, 20}},
       1},
      {"the buffer full: the polygons after the last that fits take no room",
       8,
       {{4}, {0}, {4}, {0, 5.0f, 0x0400}},
       {{4, 0}},
       1},
  };
  render::BuildFixedFunctionShaders();  // the programs, so that the draws have a declaration
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClearBoardDisplayBatches();
    Vertices(c.vertices);
    if (!c.polygons.front().newBlock) Block();
    for (const Poly& poly : c.polygons) {
      if (poly.newBlock) Block();
      Polygon(poly.first, poly.key, poly.flags, poly.textured ? &textures_[0] : nullptr);
    }
    rex::log::ScopedCapture capture(rex::log::Level::kWarning);
    Draw();
    EXPECT_EQ(capture.sink().Records().size(), c.warnings);
    ASSERT_EQ(device().draws().size(), c.draws.size());
    for (size_t d = 0; d < c.draws.size(); ++d) {
      const platform::d3d::DrawSnapshot& draw = device().draws()[d];
      const platform::d3d::ElementSnapshot* position = draw.Find(0);
      ASSERT_NE(position, nullptr);
      ASSERT_EQ(position->values.size(), 4 * c.draws[d].size()) << "draw " << d;
      for (size_t q = 0; q < c.draws[d].size(); ++q)
        for (uint32_t v = 0; v < 4; ++v)
          EXPECT_EQ(position->values[4 * q + v][0], c.draws[d][q] + static_cast<float>(v))
              << "draw " << d << " quad " << q << " vertex " << v;
    }
  }
}

}  // namespace
}  // namespace title::display
