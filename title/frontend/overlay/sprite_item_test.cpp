// Sprite items on the real render layer over the recording device: one-layer and two-layer
// draws (vertex sizes, units, coordinates, colour bytes), what culls a sprite, the units left
// behind, chains past their bounds, and the sprite's corners, texture coordinates, mirroring,
// member matrix and mode adaptation, and the thresholds the draw and the transform take.
#include <gtest/gtest.h>

#include <cmath>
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
class SpriteItemTest : public test::frontend::OverlayTest {
 protected:
  // A sprite with one of our textures, its source rectangle and position set.
  static SpriteDrawParams Params(float x, float y, float w, float h) {
    SpriteDrawParams p;
    p.sourceRect[2] = w;
    p.sourceRect[3] = h;
    p.translation = {x, y, 0.0f};
    p.videoMode = kDisplayModePixels;
    p.colour[0] = 10;
    p.colour[1] = 20;
    p.colour[2] = 30;
    p.colour[3] = 40;
    return p;
  }
  OverlaySpriteItem* Make(const SpriteDrawParams& p, const render::TextureRecord* texture) {
    OverlaySpriteItem* s = CreateSpriteItem(p);
    s->texture = texture;
    return s;
  }
  void QueueHead(OverlaySpriteItem* s, int32_t slot = 0) { AddToDrawQueue(s, slot, 0, -1); }
  render::TextureRecord a_{5, 1, 0, 256, 128, 0, 0, 286, 0, nullptr};
  render::TextureRecord b_{6, 1, 0, 64, 64, 0, 0, 286, 0, nullptr};
};

TEST_F(SpriteItemTest, OneLayerDraw) {
  QueueHead(Make(Params(100, 50, 64, 32), &a_));
  DrawOverlayPass(0);
  ASSERT_EQ(device().draws().size(), 1u);
  const d3d::DrawSnapshot& d = device().draws()[0];
  const d3d::ElementSnapshot* pos = d.Find(0);
  const d3d::ElementSnapshot* col = d.Find(10);
  const d3d::ElementSnapshot* uv = d.Find(5, 0);
  ASSERT_TRUE(pos && col && uv);
  EXPECT_EQ(d.Find(5, 1), nullptr);
  // Strip c0 c1 c3 c2 of the corners (100, 50) .. (164, 82).
  const float xy[4][2] = {{100, 50}, {100, 82}, {164, 50}, {164, 82}};
  const float st[4][2] = {{0, 0}, {0, 0.25f}, {0.25f, 0}, {0.25f, 0.25f}};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(pos->values[k][0], xy[k][0]) << k;
    EXPECT_EQ(pos->values[k][1], xy[k][1]) << k;
    EXPECT_EQ(uv->values[k][0], st[k][0]) << k;
    EXPECT_EQ(uv->values[k][1], st[k][1]) << k;
    EXPECT_EQ(col->bytes[k], (std::array<uint8_t, 4>{10, 20, 30, 40}));
  }
  EXPECT_EQ(render::Globals().clientArrays.arrays[0].stride, 24);
  EXPECT_EQ(TraceCount("SelectClientTextureUnit"), 16u);  // the two resets only: unit 0 is known
}

TEST_F(SpriteItemTest, TwoLayersOnUnitsOneThenZero) {
  SpriteDrawParams second = Params(0, 0, 32, 32);
  second.blendMode = 1;
  second.translation = {200, 100, 0};
  second.environmentMode = 2;
  SpriteDrawParams first = Params(200, 100, 64, 32);
  first.next = Make(second, &b_);
  QueueHead(Make(first, &a_));
  DrawOverlayPass(0);
  ASSERT_EQ(device().draws().size(), 1u);
  const d3d::DrawSnapshot& d = device().draws()[0];
  const d3d::ElementSnapshot* pos = d.Find(0);
  const d3d::ElementSnapshot* uv0 = d.Find(5, 0);
  const d3d::ElementSnapshot* uv1 = d.Find(5, 1);
  ASSERT_TRUE(pos && uv0 && uv1);
  // The quad is the second (last) layer's 32 x 32 at (200, 100); unit 1 samples it whole,
  // unit 0 maps it into the first layer's 256 x 128 texture.
  EXPECT_EQ(pos->values[3][0], 232.0f);
  EXPECT_EQ(pos->values[3][1], 132.0f);
  EXPECT_EQ(uv1->values[3][0], 0.5f);
  EXPECT_EQ(uv1->values[3][1], 0.5f);
  EXPECT_EQ(uv0->values[3][0], 32.0f / 256.0f);
  EXPECT_EQ(uv0->values[3][1], 32.0f / 128.0f);
  EXPECT_EQ(d.Find(10)->bytes[0], (std::array<uint8_t, 4>{10, 20, 30, 40}));
  EXPECT_EQ(render::Globals().clientArrays.arrays[0].stride, 80);
  // Blend of the last layer (mode 1: additive).
  EXPECT_EQ(d.blend.dst_color, d3d::kBlendOne);
  // Units prepared from 1 down to 0, then restored the same way.
  std::vector<std::string> units;
  for (const std::string& l : calls_.lines)
    if (l.rfind("SetActiveTextureUnit", 0) == 0) units.push_back(l);
  ASSERT_EQ(units.size(), 8u + 2u + 2u + 8u);  // reset, prepare (1, 0), restore (1, 0), reset
  EXPECT_EQ(units[8], "SetActiveTextureUnit 542");
  EXPECT_EQ(units[9], "SetActiveTextureUnit 541");
  EXPECT_EQ(units[10], "SetActiveTextureUnit 542");
  EXPECT_EQ(units[11], "SetActiveTextureUnit 541");
}

TEST_F(SpriteItemTest, EveryUsedUnitIsLeftOffUnboundAndInMode0) {
  SpriteDrawParams second = Params(0, 0, 32, 32);
  second.environmentMode = 3;
  SpriteDrawParams first = Params(0, 0, 64, 32);
  first.wrapMode = 2;
  first.next = Make(second, &b_);
  OverlaySpriteItem* head = Make(first, &a_);
  QueueHead(head);
  // Draw the head alone (no pass reset afterwards) and look at the cache and the layer.
  ResetOverlayRenderStates();
  TakeTrace();
  head->Draw();
  const OverlayRenderStateCache& c = RenderStateCache();
  for (uint32_t u = 0; u < 2; ++u) {
    EXPECT_EQ(c.unitEnabled[u], 0) << u;
    EXPECT_EQ(c.boundTexture[u], 0u) << u;
    EXPECT_EQ(c.environmentMode[u], 0) << u;
  }
  EXPECT_EQ(c.activeUnit, 0u);
  EXPECT_EQ(c.clientUnit, 0u);
  EXPECT_EQ(c.positionEnabled, 0);
  // Row 1 of the wrap and filter tables before each unbind.
  const std::vector<std::string> t = TakeTrace();
  const auto unbind = std::find(t.rbegin(), t.rend(), "BindTextureObject 286 0");
  ASSERT_NE(unbind, t.rend());
  EXPECT_EQ(*(unbind + 1), "SetTextureParameter 286 434 428");
  EXPECT_EQ(*(unbind + 3), "SetTextureParameter 286 436 439");
}

TEST_F(SpriteItemTest, WhatDrawsNothing) {
  struct Case {
    const char* name;
    bool texture;
    uint8_t alpha;
    uint32_t flags;
    float x;
    bool ops_run;
  };
  const Case cases[] = {
      {"no texture", false, 40, 0, 0, false},
      {"alpha 0", true, 0, 0, 0, false},
      {"culled left of the screen", true, 40, kSpriteCullOffScreen, -500, true},
      {"off the screen without the cull flag draws", true, 40, 0, -500, true},
  };
  for (const Case& c : cases) {
    device().ClearRecords();
    SpriteDrawParams p = Params(c.x, 10, 64, 32);
    p.colour[3] = c.alpha;
    p.flags = c.flags;
    OverlaySpriteItem* s = Make(p, c.texture ? &a_ : nullptr);
    QueueHead(s);
    ResetOverlayRenderStates();
    TakeTrace();
    s->Draw();
    const bool drawn = c.flags == 0 && c.texture && c.alpha != 0;
    EXPECT_EQ(device().draws().size(), drawn ? 1u : 0u) << c.name;
    if (!drawn) {
      EXPECT_TRUE(TakeTrace().empty()) << c.name;
    }
    EXPECT_EQ(s->corners[1].y != 0.0f, c.ops_run) << c.name;
    ClearDrawQueue();
  }
}

// The sprite's draw takes the rectangle's alpha threshold, its transform the angle threshold.
TEST_F(SpriteItemTest, ItsThresholdsComeWithTheTitlesValues) {
  const OverlayTitleValues values{.alphaThreshold = 40.0f, .angleThreshold = 0.01f};
  SetOverlayTitleValues(&values);
  for (uint8_t alpha : {40, 41}) {
    device().ClearRecords();
    SpriteDrawParams p = Params(0, 10, 64, 32);
    p.colour[3] = alpha;
    OverlaySpriteItem* s = Make(p, &a_);
    QueueHead(s);
    s->Draw();
    EXPECT_EQ(device().draws().size(), alpha > 40 ? 1u : 0u) << int{alpha};
    ClearDrawQueue();
  }
  for (float angle : {0.01f, 0.0101f}) {
    SpriteDrawParams p = Params(0, 0, 64, 32);
    p.rotation.z = angle;
    OverlaySpriteItem* s = Make(p, &a_);
    s->UpdateItemTransformA();
    EXPECT_EQ(s->matrix[1] != 0.0f, angle > 0.01f) << angle;
    DestroySpriteChain(s);
  }
  SetOverlayTitleValues(&test::title_values::kStandardOverlayValues);
}

TEST_F(SpriteItemTest, AThreeMemberChainDrawsOnceAndIsDestroyedOnce) {
  memory::Heap* heap = memory::GetHeap(7);
  const uint32_t free_before = heap->RefreshStatistics().words[14];
  SpriteDrawParams third = Params(0, 0, 16, 16);
  SpriteDrawParams second = Params(0, 0, 16, 16);
  second.next = Make(third, &b_);
  SpriteDrawParams first = Params(0, 0, 16, 16);
  first.next = Make(second, &a_);
  QueueHead(Make(first, &a_));
  DrawOverlayPass(0);
  ASSERT_EQ(device().draws().size(), 1u);  // one layered draw with three coordinate sets
  EXPECT_NE(device().draws()[0].Find(5, 2), nullptr);
  EXPECT_EQ(device().draws()[0].Find(5, 3), nullptr);
  ClearDrawQueue();
  EXPECT_EQ(heap->RefreshStatistics().words[14], free_before);
}

TEST_F(SpriteItemTest, ChainsPastTheirBounds) {
  memory::Heap* heap = memory::GetHeap(7);
  const uint32_t free_before = heap->RefreshStatistics().words[14];
  // Nine textured members: eight draw (units 0..7), all nine are destroyed with the head.
  OverlaySpriteItem* next = nullptr;
  for (int i = 0; i < 9; ++i) {
    SpriteDrawParams p = Params(0, 0, 16, 16);
    p.next = next;
    next = Make(p, &b_);
  }
  QueueHead(next, 0);
  // A chain whose second member has no texture draws its head alone.
  SpriteDrawParams tail = Params(0, 0, 16, 16);
  SpriteDrawParams mid = Params(0, 0, 16, 16);
  mid.next = Make(tail, &b_);
  SpriteDrawParams head = Params(0, 0, 16, 16);
  head.next = Make(mid, nullptr);
  QueueHead(Make(head, &a_), 1);
  DrawOverlayPass(0);
  ASSERT_EQ(device().draws().size(), 2u);
  EXPECT_NE(device().draws()[0].Find(5, 7), nullptr);
  EXPECT_EQ(device().draws()[0].Find(5, 8), nullptr);
  EXPECT_EQ(render::Globals().clientArrays.arrays[0].stride, 24);  // the second: one layer
  ClearDrawQueue();
  EXPECT_EQ(heap->RefreshStatistics().words[14], free_before);
  EXPECT_EQ(heap->CheckInvariants(), "");
}

TEST_F(SpriteItemTest, CornersMirroringAndTexCoords) {
  SpriteDrawParams p = Params(100, 50, 64, 32);
  p.flags = kAnchorCentre;
  OverlaySpriteItem* s = Make(p, &a_);
  s->UpdateItemTransformA();
  s->ComputeSpriteCorners();
  const float plain[4][2] = {{68, 34}, {68, 66}, {132, 66}, {132, 34}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(s->corners[i].x, plain[i][0]) << i;
    EXPECT_EQ(s->corners[i].y, plain[i][1]) << i;
  }
  DestroySpriteChain(s);
  p.flags = kAnchorCentre | kSpriteMirrorX;
  p.rotation.z = 0.0f;
  s = Make(p, &a_);
  s->UpdateItemTransformA();
  s->ComputeSpriteCorners();
  const float mirrored[4][2] = {{132, 34}, {132, 66}, {68, 66}, {68, 34}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(s->corners[i].x, mirrored[i][0]) << i;
    EXPECT_EQ(s->corners[i].y, mirrored[i][1]) << i;
  }
  EXPECT_EQ(s->scale.x, -1.0f);
  DestroySpriteChain(s);
  // Both mirror bits turn rotation z back to where it was.
  p.flags = kSpriteMirrorX | kSpriteMirrorY;
  p.rotation.z = 0.5f;
  s = Make(p, &a_);
  s->UpdateItemTransformA();
  EXPECT_EQ(s->rotation.z, 0.5f);
  EXPECT_EQ(s->scale.y, -1.0f);
  DestroySpriteChain(s);
  // Its own reference: source (64, 32, 16, 16) in the 256 x 128 texture.
  SpriteDrawParams q = Params(0, 0, 16, 16);
  q.sourceRect[0] = 64;
  q.sourceRect[1] = 32;
  s = Make(q, &a_);
  s->ComputeSpriteTexCoords(*s);
  const float st[4][2] = {{0.25f, 0.25f}, {0.25f, 0.375f}, {0.3125f, 0.375f}, {0.3125f, 0.25f}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(s->texCoords[i].u, st[i][0]) << i;
    EXPECT_EQ(s->texCoords[i].v, st[i][1]) << i;
  }
  DestroySpriteChain(s);
}

TEST_F(SpriteItemTest, MemberMatrixAndItsInverse) {
  SpriteDrawParams p = Params(30, 40, 20, 10);
  p.rotation = {0.0f, 0.0f, 0.75f};
  p.scale = {2.0f, 0.5f, 1.0f};
  p.pivot = {3.0f, 4.0f, 0.0f};
  base::SetIdentityMatrix(p.placement);
  p.placement[3] = 7.0f;  // a placement that moves by (7, -2)
  p.placement[7] = -2.0f;
  OverlaySpriteItem* s = Make(p, &b_);
  s->UpdateItemTransformA();
  // The reference product: T(translation) Rz S T(-pivot), then the placement.
  base::Matrix4 l;
  base::SetTranslationMatrix(l, p.translation);
  base::RotateMatrixZ(l, p.rotation.z);
  base::ScaleMatrixAxes(l, p.scale.x, p.scale.y, p.scale.z);
  base::TranslateMatrix(l, -p.pivot.x, -p.pivot.y, -p.pivot.z);
  base::Matrix4 expected;
  base::MultiplyMatrix4Simd(expected, l, p.placement);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(s->matrix[i], expected[i]) << i;
  // A member with the same matrix as the reference maps its corners back to the local points.
  s->ComputeSpriteCorners();
  OverlaySpriteItem* member = Make(p, &a_);
  member->UpdateItemTransformA();
  member->ComputeSpriteTexCoords(*s);
  const float local[4][2] = {{0, 0}, {0, 10}, {20, 10}, {20, 0}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(member->texCoords[i].u * 256.0f, local[i][0], 1e-3) << i;
    EXPECT_NEAR(member->texCoords[i].v * 128.0f, local[i][1], 1e-3) << i;
  }
  DestroySpriteChain(member);
  DestroySpriteChain(s);
}

TEST_F(SpriteItemTest, AdaptationAndSourceRectangles) {
  SpriteDrawParams p = Params(0, 0, 8, 8);
  OverlaySpriteItem* s = Make(p, &a_);
  Vector3 pos = {320, 240, 3}, scale = {1, 1, 1};
  s->AdaptSpriteToDisplayMode(pos, scale, 16);
  EXPECT_EQ(pos.z, 3.0f);
  s->AdaptSpriteToDisplayMode(pos, scale, 0);  // half as wide as mode 13
  EXPECT_EQ(pos.x, 640.0f);
  EXPECT_EQ(pos.z, 6.0f);
  EXPECT_EQ(scale.x, 2.0f);
  EXPECT_EQ(scale.y, 2.0f);
  EXPECT_EQ(scale.z, 1.0f);
  DestroySpriteChain(s);
  // Without a texture or a frame: an empty rectangle stays empty, a set one is kept only for
  // texture ids (bit 16); a frame id that names nothing gives (0, 0, 0, 0).
  SpriteDrawParams t;
  t.resourceId = 0x10005;
  t.sourceRect[0] = 1;
  t.sourceRect[2] = 8;
  t.sourceRect[3] = NAN;
  s = CreateSpriteItem(t);
  EXPECT_EQ(s->sourceRect[2], 0.0f);
  DestroySpriteChain(s);
  t.sourceRect[3] = 4;
  s = CreateSpriteItem(t);
  EXPECT_EQ(s->sourceRect[0], 1.0f);
  EXPECT_EQ(s->sourceRect[3], 4.0f);
  DestroySpriteChain(s);
  t.resourceId = 0x00005;
  s = CreateSpriteItem(t);
  for (float v : s->sourceRect) EXPECT_EQ(v, 0.0f);
  DestroySpriteChain(s);
}

}  // namespace
}  // namespace title::frontend
