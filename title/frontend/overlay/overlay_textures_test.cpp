// Overlay items whose textures come from a loaded resource group through the texture manager:
// the lookups by texture and by image frame, a shape's texel scaling on the device, and the
// sprite's source rectangle from the texture or the frame.
#include <gtest/gtest.h>

#include "platform/d3d/recording_device.h"
#include "testing/frontend/scene_fixture.h"
#include "title/frontend/overlay/overlay.h"
#include "title/render/render.h"

namespace title::frontend {
namespace {

using namespace test::frontend;

class OverlayTexturesTest : public SceneTest {
 protected:
  // Group 3: texture 5 (256 x 128) and 6 (64 x 32); frame 10 at (64, 32, 16, 16) of texture 5,
  // frame 11 of texture 6.
  void SetUp() override {
    SceneTest::SetUp();
    ASSERT_TRUE(LoadGroup(3, {{10, 0, 64, 32, 16, 16}, {11, 1, 0, 0, 8, 8}},
                          {{5, test::archive::DdsBuilder(256, 128).Build()},
                           {6, test::archive::DdsBuilder(64, 32).Build()}}));
  }
};

TEST_F(OverlayTexturesTest, LookupsByTextureAndByFrame) {
  const render::TextureRecord* t5 = FindDefinitionById(TextureId(3, 5));
  const render::TextureRecord* t6 = FindDefinitionById(TextureId(3, 6));
  ASSERT_NE(t5, nullptr);
  ASSERT_NE(t6, nullptr);
  EXPECT_EQ(t5->width, 256);
  EXPECT_EQ(t6->height, 32);
  EXPECT_EQ(FindDefinitionById(FrameId(3, 10)), t5);  // a frame's texture
  EXPECT_EQ(FindDefinitionById(FrameId(3, 11)), t6);
  for (uint32_t none : {0xFFFFFFFFu, TextureId(3, 7), FrameId(3, 12), FrameId(4, 10)})
    EXPECT_EQ(FindDefinitionById(none), nullptr) << std::hex << none;
  ASSERT_NE(FindDefinitionByIdB(FrameId(3, 10)), nullptr);
  EXPECT_EQ(FindDefinitionByIdB(FrameId(3, 10))->Rect(0), 64.0f);
  EXPECT_EQ(FindDefinitionByIdB(TextureId(3, 5)), nullptr);
  EXPECT_EQ(FindDefinitionByIdB(0xFFFFFFFF), nullptr);
}

TEST_F(OverlayTexturesTest, SpriteSourceRectangles) {
  struct Case {
    uint32_t id;
    float rect[4];
    float expect[4];
  };
  const Case cases[] = {
      {TextureId(3, 5), {0, 0, 0, 0}, {0, 0, 256, 128}},
      {TextureId(3, 5), {10, 0, 20, 0}, {0, 0, 256, 128}},  // a height of 0 is empty
      {TextureId(3, 5), {1, 2, 3, 4}, {1, 2, 3, 4}},
      {FrameId(3, 10), {2, 3, 8, 8}, {66, 35, 8, 8}},
      {FrameId(3, 10), {0, 0, 0, 0}, {64, 32, 16, 16}},
      {FrameId(3, 12), {2, 3, 8, 8}, {0, 0, 0, 0}},  // no such frame
  };
  for (const Case& c : cases) {
    SpriteDrawParams p;
    p.resourceId = c.id;
    for (int i = 0; i < 4; ++i) p.sourceRect[i] = c.rect[i];
    OverlaySpriteItem* s = CreateSpriteItem(p);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(s->sourceRect[i], c.expect[i]) << std::hex << c.id << " " << i;
    DestroySpriteChain(s);
  }
}

TEST_F(OverlayTexturesTest, ATexturedShapeAndSpriteOnTheDevice) {
  ShapeDrawParams shape;
  shape.resourceId = TextureId(3, 6);
  shape.videoMode = kDisplayModePixels;
  for (auto [x, y, u, v] : {std::array<float, 4>{0, 0, 0, 0}, {64, 0, 64, 0}, {64, 32, 64, 32}, {0, 32, 0, 32}}) {
    ShapeVertex vertex;
    vertex.x = x;
    vertex.y = y;
    vertex.u = u;
    vertex.v = v;
    vertex.colour[3] = 255;
    shape.vertices.push_back(vertex);
  }
  QueueShapeItem(shape, 0, 0, -1);
  SpriteDrawParams sprite;
  sprite.resourceId = FrameId(3, 10);
  sprite.videoMode = kDisplayModePixels;
  QueueSpriteItem(sprite, 1, 0, -1);
  DrawOverlayPass(0);
  ASSERT_EQ(device().draws().size(), 2u);
  const auto* uv = device().draws()[0].Find(5, 0);
  ASSERT_NE(uv, nullptr);
  EXPECT_EQ(uv->values[2][0], 1.0f);  // s1 = (64, 0): texels to units of the 64 x 32 texture
  EXPECT_EQ(uv->values[3][1], 1.0f);  // s2 = (64, 32)
  EXPECT_NE(device().draws()[0].samplers[0].texture, nullptr);
  const auto* suv = device().draws()[1].Find(5, 0);
  ASSERT_NE(suv, nullptr);
  EXPECT_EQ(suv->values[0][0], 0.25f);  // the frame at (64, 32) of 256 x 128
  EXPECT_EQ(suv->values[3][1], 0.375f);
  // Each draw samples its own texture on unit 0.
  EXPECT_NE(device().draws()[1].samplers[0].texture, nullptr);
  EXPECT_NE(device().draws()[1].samplers[0].texture, device().draws()[0].samplers[0].texture);
}

}  // namespace
}  // namespace title::frontend
