// The overlay items on the real render layer over the recording device: the rectangle's strip,
// colour bytes, alpha and blend caching; the shape's strip, texel scaling and partial quads;
// the vertex sizes of consecutive kinds; and the geometry helpers the draws use.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/d3d/recording_device.h"
#include "testing/frontend/overlay_fixture.h"
#include "title/memory/memory.h"
#include "title/frontend/overlay/overlay.h"
#include "title/frontend/overlay/overlay_constants.h"
#include "title/frontend/overlay/overlay_values.h"
#include "title/render/device/render_device.h"
#include "title/render/render.h"

namespace title::frontend {
namespace {

namespace d3d = platform::d3d;

class OverlayItemTest : public test::frontend::OverlayTest {
 protected:
  // The positions (x, y) and colour bytes of the last draw, in drawing order.
  struct Drawn {
    std::vector<std::array<float, 2>> xy;
    std::vector<std::array<uint8_t, 4>> colour;
    std::vector<std::array<float, 2>> uv;
  };
  Drawn LastDraw() {
    Drawn out;
    EXPECT_FALSE(device().draws().empty());
    if (device().draws().empty()) return out;
    const d3d::DrawSnapshot& d = device().draws().back();
    const d3d::ElementSnapshot* pos = d.Find(0);
    const d3d::ElementSnapshot* col = d.Find(10);
    const d3d::ElementSnapshot* uv = d.Find(5, 0);
    for (uint32_t k : d.order) {
      if (pos) out.xy.push_back({pos->values[k][0], pos->values[k][1]});
      if (col) out.colour.push_back(col->bytes[k]);
      if (uv) out.uv.push_back({uv->values[k][0], uv->values[k][1]});
    }
    return out;
  }
  static RectDrawParams Rect(float x, float y, float w, float h, uint8_t alpha = 0x44) {
    RectDrawParams p;
    p.x = x;
    p.y = y;
    p.width = w;
    p.height = h;
    p.colour[0] = 0x11;
    p.colour[1] = 0x22;
    p.colour[2] = 0x33;
    p.colour[3] = alpha;
    return p;
  }
};

TEST_F(OverlayItemTest, RectangleStripColourAndBlend) {
  QueueRectItem(Rect(10, 20, 100, 50), 3, 0, -1);
  DrawOverlayPass(0);
  ASSERT_EQ(device().draws().size(), 1u);
  const d3d::DrawSnapshot& d = device().draws()[0];
  EXPECT_EQ(d.count, 4u);
  const Drawn v = LastDraw();
  // Strip c0 c1 c3 c2.
  EXPECT_EQ(v.xy, (std::vector<std::array<float, 2>>{{10, 20}, {10, 70}, {110, 20}, {110, 70}}));
  for (const auto& c : v.colour) EXPECT_EQ(c, (std::array<uint8_t, 4>{0x11, 0x22, 0x33, 0x44}));
  EXPECT_EQ(d.blend.src_color, d3d::kBlendSrcAlpha);
  EXPECT_EQ(d.blend.dst_color, d3d::kBlendInvSrcAlpha);
  EXPECT_EQ(render::Globals().clientArrays.arrays[0].stride, 16);
}

TEST_F(OverlayItemTest, RectangleAlphaZeroMakesNoCallAndOneBlendForTwo) {
  DrawOverlayPass(0);
  TakeTrace();
  QueueRectItem(Rect(0, 0, 10, 10, 0), 0, 0, -1);
  GetDrawQueue()->lists[0].front()->Draw();
  EXPECT_TRUE(TakeTrace().empty());
  EXPECT_TRUE(device().draws().empty());
  ClearDrawQueue();
  // Alpha 1 draws; two rectangles with one blend mode set blending and the mode once.
  QueueRectItem(Rect(0, 0, 10, 10, 1), 0, 0, -1);
  QueueRectItem(Rect(20, 0, 10, 10, 255), 0, 0, -1);
  DrawOverlayPass(0);
  EXPECT_EQ(device().draws().size(), 2u);
  EXPECT_EQ(TraceCount("EnableCapability 172"), 1u);
  EXPECT_EQ(TraceCount("SetPositionArray"), 1u);  // the same buffer both times
  // The pass's own reset counts once per end; the items add no blend-factor call for mode 0.
  EXPECT_EQ(TraceCount("SetBlendFactorsSeparate"), 2u);
}

TEST_F(OverlayItemTest, RectangleCornersConvertFromTheirVideoMode) {
  // Display mode 13 (1280 x 720); the rectangle laid out in mode 0 (640 x 480): scale 2 about
  // the centres.
  RectDrawParams p = Rect(320, 240, 10, 5);
  p.videoMode = 0;
  QueueRectItem(p, 0, 0, -1);
  p.videoMode = 16;  // display pixels: unchanged
  QueueRectItem(p, 1, 0, -1);
  DrawOverlayPass(0);
  ASSERT_EQ(device().draws().size(), 2u);
  const d3d::ElementSnapshot* pos = device().draws()[0].Find(0);
  ASSERT_NE(pos, nullptr);
  EXPECT_EQ(pos->values[0][0], 640.0f);
  EXPECT_EQ(pos->values[0][1], 360.0f);
  EXPECT_EQ(pos->values[3][0], 660.0f);
  EXPECT_EQ(pos->values[3][1], 370.0f);
  EXPECT_EQ(pos->values[3][2], 0.0f);
  const Drawn v = LastDraw();
  EXPECT_EQ(v.xy[3], (std::array<float, 2>{330, 245}));
}

// Shape items built around a texture record of our own (64 x 32 on target 286).
class ShapeItemTest : public OverlayItemTest {
 protected:
  static ShapeDrawParams Quads(int vertices) {
    ShapeDrawParams p;
    for (int i = 0; i < vertices; ++i) {
      ShapeVertex v;
      v.x = static_cast<float>(i);
      v.y = static_cast<float>(10 * i);
      v.u = 64.0f;
      v.v = 16.0f;
      v.colour[0] = static_cast<uint8_t>(i);
      v.colour[1] = 2;
      v.colour[2] = 3;
      v.colour[3] = 4;
      p.vertices.push_back(v);
    }
    return p;
  }
  OverlayShapeItem* Queue(const ShapeDrawParams& p, int32_t slot = 0) {
    QueueShapeItem(p, slot, 0, -1);
    OverlayShapeItem* item = static_cast<OverlayShapeItem*>(GetDrawQueue()->lists[slot].back());
    item->texture = &texture_;
    return item;
  }
  render::TextureRecord texture_{0, 1, 0, 64, 32, 0, 0, 286, 0, nullptr};
};

TEST_F(ShapeItemTest, StripOfWholeQuads) {
  struct Case {
    int vertices;
    std::vector<int> strip;  // source vertex per strip vertex
  };
  const Case cases[] = {
      {0, {}},
      {4, {0, 3, 1, 2}},
      {8, {0, 3, 1, 2, 2, 4, 4, 7, 5, 6}},
      {12, {0, 3, 1, 2, 2, 4, 4, 7, 5, 6, 6, 8, 8, 11, 9, 10}},
      {6, {0, 3, 1, 2}},  // a trailing partial quad is left out
  };
  for (const Case& c : cases) {
    device().ClearRecords();
    Queue(Quads(c.vertices));
    DrawOverlayPass(0);
    ASSERT_EQ(device().draws().size(), c.strip.empty() ? 0u : 1u) << c.vertices;
    if (c.strip.empty()) {
      EXPECT_EQ(TraceCount("DrawArrayPrimitives 7 0 0"), 1u);
    } else {
      const Drawn v = LastDraw();
      ASSERT_EQ(v.xy.size(), c.strip.size()) << c.vertices;
      for (size_t k = 0; k < c.strip.size(); ++k) {
        EXPECT_EQ(v.xy[k][0], static_cast<float>(c.strip[k])) << c.vertices << " " << k;
        EXPECT_EQ(v.colour[k][0], static_cast<uint8_t>(c.strip[k]));
        EXPECT_EQ(v.colour[k][3], 4);
        // Texels to units: 64 x 16 in a 64 x 32 texture.
        EXPECT_EQ(v.uv[k][0], 1.0f);
        EXPECT_EQ(v.uv[k][1], 0.5f);
      }
    }
    // Every textured draw leaves its target off and unbound.
    EXPECT_EQ(RenderStateCache().unitEnabled[0], 0);
    EXPECT_EQ(RenderStateCache().boundTexture[0], 0u);
    ClearDrawQueue();
    TakeTrace();
  }
}

TEST_F(ShapeItemTest, NoTextureDrawsNothingAndAnEmptyShapeFreesOnlyItself) {
  memory::Heap* heap = memory::GetHeap(7);
  const uint32_t free_before = heap->RefreshStatistics().words[14];
  QueueShapeItem(Quads(0), 0, 0, -1);  // no loaded texture: null
  QueueShapeItem(Quads(8), 0, 0, -1);
  EXPECT_EQ(static_cast<OverlayShapeItem*>(GetDrawQueue()->lists[0][0])->texture, nullptr);
  DrawOverlayPass(0);
  EXPECT_TRUE(device().draws().empty());
  ClearDrawQueue();
  EXPECT_EQ(heap->RefreshStatistics().words[14], free_before);
}

TEST_F(ShapeItemTest, RectangleAfterAShapeUsesItsOwnSixteenByteArrays) {
  Queue(Quads(4), 0);
  QueueRectItem(Rect(1, 2, 3, 4), 1, 0, -1);
  DrawOverlayPass(0);
  ASSERT_EQ(device().draws().size(), 2u);
  EXPECT_EQ(render::Globals().clientArrays.arrays[0].stride, 16);
  const Drawn v = LastDraw();
  EXPECT_EQ(v.xy[0], (std::array<float, 2>{1, 2}));
  EXPECT_EQ(v.colour[0], (std::array<uint8_t, 4>{0x11, 0x22, 0x33, 0x44}));
  EXPECT_TRUE(v.uv.empty() || device().draws()[1].Find(5, 0) == nullptr);
}

TEST_F(ShapeItemTest, TransformAnchorRotationAndScale) {
  ShapeDrawParams p = Quads(0);
  for (auto [x, y] : {std::pair{10.0f, 20.0f}, {30.0f, 5.0f}, {15.0f, 12.0f}, {10.0f, 20.0f}}) {
    ShapeVertex v;
    v.x = x;
    v.y = y;
    p.vertices.push_back(v);
  }
  p.position = {100.0f, 200.0f, 7.0f};
  p.scale = {2.0f, 3.0f, 1.0f};
  p.flags = kAnchorCentre;
  OverlayShapeItem* item = Queue(p);
  item->ComputeShapeBounds();
  EXPECT_EQ(item->bounds.x, 10.0f);
  EXPECT_EQ(item->bounds.y, 5.0f);
  EXPECT_EQ(item->bounds.width, 20.0f);
  EXPECT_EQ(item->bounds.height, 15.0f);
  item->UpdateItemTransformB();
  EXPECT_EQ(item->pivot.x, 10.0f);
  EXPECT_EQ(item->pivot.y, 7.5f);
  item->TransformShapeVertices();
  // position + (S p - pivot): the pivot is taken after the scale.
  EXPECT_EQ(item->begin()[1].x, 100.0f + 2.0f * 30.0f - 10.0f);
  EXPECT_EQ(item->begin()[1].y, 200.0f + 3.0f * 5.0f - 7.5f);
  EXPECT_EQ(item->begin()[1].z, 0.0f);  // z stays
  // A rotation at the angle threshold is skipped, one above it is applied.
  const float threshold = test::title_values::kStandardOverlayValues.angleThreshold;
  item->rotation.z = threshold;
  item->UpdateItemTransformB();
  EXPECT_EQ(item->matrix[1], 0.0f);
  item->rotation.z = 2 * threshold;
  item->UpdateItemTransformB();
  EXPECT_NE(item->matrix[1], 0.0f);
}

// The alpha threshold and the angle threshold are two values of the title: each draw and
// transform compares with its own.
TEST_F(ShapeItemTest, TheAlphaAndAngleThresholdsComeWithTheTitlesValues) {
  struct Case {
    const char* name;
    OverlayTitleValues values;
    uint8_t alpha;
    float angle;
    bool drawn, rotated;
  };
  const Case cases[] = {
      {"alpha at the threshold", {100.0f, 0.0f}, 100, 0.001f, false, true},
      {"alpha above the threshold", {100.0f, 0.0f}, 101, 0.001f, true, true},
      {"an angle at the threshold", {0.0f, 0.01f}, 1, 0.01f, true, false},
      {"an angle above it", {0.0f, 0.01f}, 1, 0.0101f, true, true},
      {"a negative angle below it", {0.0f, 0.01f}, 1, -0.005f, true, false},
  };
  for (const Case& c : cases) {
    SetOverlayTitleValues(&c.values);
    device().ClearRecords();
    QueueRectItem(Rect(0, 0, 10, 10, c.alpha), 0, 0, -1);
    GetDrawQueue()->lists[0].front()->Draw();
    EXPECT_EQ(device().draws().size(), c.drawn ? 1u : 0u) << c.name;
    ShapeDrawParams p = Quads(1);
    p.rotation.z = c.angle;
    OverlayShapeItem* item = Queue(p, 1);
    item->UpdateItemTransformB();
    EXPECT_EQ(item->matrix[1] != 0.0f, c.rotated) << c.name;
    ClearDrawQueue();
  }
  SetOverlayTitleValues(&test::title_values::kStandardOverlayValues);
}

TEST(OverlayGeometry, ClipOutcodes) {
  const float r[4] = {10, 10, 100, 50};
  struct Case {
    float x, y;
    uint8_t code;
  };
  const Case cases[] = {{10, 10, 0}, {110, 60, 0}, {9, 70, 9}, {111, 5, 6}, {60, 30, 0}, {200, 61, 10}};
  for (const Case& c : cases) EXPECT_EQ(ClipOutcode2D(r, c.x, c.y), c.code) << c.x << " " << c.y;
}

TEST_F(OverlayItemTest, QuadOnScreen) {
  render::SetVideoModes(0, 16);  // 640 x 480
  struct Case {
    Vector3 c[4];
    uint8_t on;
  };
  const Case cases[] = {
      {{{320, 240, 0}, {-5, -5, 0}, {-5, -6, 0}, {-6, -5, 0}}, 1},
      {{{-1, 0, 0}, {-1, 100, 0}, {-50, 100, 0}, {-50, 0, 0}}, 0},
      {{{-10, 100, 0}, {-10, 200, 0}, {700, 200, 0}, {700, 100, 0}}, 1},  // crosses the screen
      {{{-10, -10, 0}, {-10, 500, 0}, {700, 500, 0}, {700, -10, 0}}, 0},  // encloses it
      {{{640, 480, 0}, {700, 500, 0}, {700, 500, 0}, {700, 500, 0}}, 1},  // a corner on the edge
  };
  for (const Case& c : cases) EXPECT_EQ(IsQuadOnScreen(c.c), c.on) << c.c[0].x << " " << c.c[0].y;
}

TEST(OverlayGeometry, EmitOverlayVertex) {
  OverlayVertex v;
  std::memset(&v, 0xAB, sizeof v);
  const uint8_t colour[4] = {1, 2, 3, 4};
  std::vector<TexCoordPair> pairs;
  EmitOverlayVertex(v, {1, 2, 3}, pairs, colour);
  uint8_t bytes[80];
  std::memcpy(bytes, &v, 80);
  EXPECT_EQ(bytes[12], 1);
  EXPECT_EQ(bytes[15], 4);
  for (int i = 16; i < 80; ++i) ASSERT_EQ(bytes[i], 0xAB) << i;  // no pair written
  for (int k = 0; k < 10; ++k) pairs.push_back({static_cast<float>(k), static_cast<float>(100 + k)});
  EmitOverlayVertex(v, {1, 2, 3}, pairs, colour);
  EXPECT_EQ(v.x, 1.0f);
  EXPECT_EQ(v.z, 3.0f);
  for (int k = 0; k < 8; ++k) {
    EXPECT_EQ(v.uv[2 * k], static_cast<float>(k));
    EXPECT_EQ(v.uv[2 * k + 1], static_cast<float>(100 + k));
  }
}

TEST(OverlayGeometry, AnchorsFirstBitWins) {
  struct Case {
    uint32_t flags;
    Vector3 pivot;
  };
  const Case cases[] = {
      {kAnchorCentre, {32, 16, 0}},
      {kAnchorTopLeft | kAnchorBottomRight, {0, 0, 0}},
      {kAnchorBottomRight, {64, 32, 0}},
      {kAnchorTop | kAnchorBottomLeft, {0, 32, 0}},   // the left column comes first
      {kAnchorRight | kAnchorBottom, {32, 32, 0}},    // then the middle one
      {kAnchorTopRight, {64, 0, 0}},
  };
  for (const Case& c : cases) {
    Vector3 pivot = {5, 5, 5};
    EXPECT_TRUE(ApplyAnchorFlags(c.flags, 64, 32, pivot));
    EXPECT_EQ(pivot.x, c.pivot.x) << std::hex << c.flags;
    EXPECT_EQ(pivot.y, c.pivot.y) << std::hex << c.flags;
    EXPECT_EQ(pivot.z, 0.0f);
  }
  Vector3 pivot = {5, 6, 7};
  EXPECT_FALSE(ApplyAnchorFlags(0x08000000 | 0x20000, 64, 32, pivot));
  EXPECT_EQ(pivot.y, 6.0f);
}

TEST_F(OverlayItemTest, AdaptationToTheDisplayMode) {
  // Display mode 13 is 1280 wide; mode 0 is half as wide.
  Vector3 position = {320, 240, 5}, scale = {1, 1, 1};
  AdaptToDisplayMode(position, scale, 16, false);
  EXPECT_EQ(position.x, 320.0f);
  EXPECT_EQ(scale.x, 1.0f);
  AdaptToDisplayMode(position, scale, 0, false);
  EXPECT_EQ(position.x, 640.0f);
  EXPECT_EQ(position.y, 360.0f);
  EXPECT_EQ(position.z, 5.0f);  // the shape keeps its z
  EXPECT_EQ(scale.x, 2.0f);
  EXPECT_EQ(scale.y, 2.0f);
  EXPECT_EQ(scale.z, 1.0f);
  Vector3 p2 = {0, 0, 5}, s2 = {1, 1, 1};
  AdaptToDisplayMode(p2, s2, 0, true);  // the sprite's scales its z
  EXPECT_EQ(p2.z, 10.0f);
  EXPECT_EQ(s2.z, 1.0f);
  // The shape's own operation.
  ShapeDrawParams sp;
  sp.videoMode = 0;
  sp.position = {320, 240, 5};
  OverlayShapeItem* shape = memory::TitleNew<OverlayShapeItem>(sp);
  shape->AdaptShapeToDisplayMode();
  EXPECT_EQ(shape->position.x, 640.0f);
  EXPECT_EQ(shape->position.z, 5.0f);
  EXPECT_EQ(shape->scale.y, 2.0f);
  DestroyOverlayItem(shape, 1);
}

}  // namespace
}  // namespace title::frontend
