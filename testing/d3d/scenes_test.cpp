// The scene scripts on the recording device: the draw snapshots that the golden pictures show.
#include "testing/d3d/scenes.h"

#include <gtest/gtest.h>

#include "platform/d3d/recording_device.h"

namespace test::d3d {
namespace {

using namespace platform::d3d;

// Runs each script on a fresh recording device, so no state carries over from one scene to the
// next.
TEST(Scenes, EveryScriptDrawsWhatItsPictureShows) {
  for (const Scene& s : Scenes()) {
    SCOPED_TRACE(s.name);
    PresentParameters p;
    p.back_buffer_width = s.width;
    p.back_buffer_height = s.height;
    RecordingDevice d(p);
    {
      // The kit is destroyed at the end of this block, so the violations checked below include
      // those from its unbinding and releasing.
      SceneKit kit(d, s.width, s.height, s.multisample);
      s.run(kit);
    }
    EXPECT_TRUE(d.violations().empty());
    EXPECT_EQ(d.draws().size(), s.draws);
    ASSERT_EQ(d.swaps().size(), 1u);
    // A scene without draws, such as "clear", skips this loop.
    for (const DrawSnapshot& draw : d.draws()) {
      EXPECT_FALSE(draw.vertex_shader.empty());
      EXPECT_NE(draw.target, nullptr);
      EXPECT_EQ(draw.vertex_constants[72][0], 1.0f);  // the identity matrix
    }
  }
}

TEST(Scenes, TexturedQuadsSnapshot) {
  const Scene* s = FindScene("textured_quads");
  ASSERT_NE(s, nullptr);
  PresentParameters p;
  RecordingDevice d(p);
  SceneKit kit(d, s->width, s->height);
  s->run(kit);
  ASSERT_EQ(d.draws().size(), 2u);
  const DrawSnapshot& quads = d.draws()[0];
  EXPECT_EQ(quads.primitive, kQuadList);
  // Eight vertices make two quads, each expanded to two triangles: 2 * 2 * 3 = 12.
  EXPECT_EQ(quads.order.size(), 12u);
  EXPECT_EQ(quads.pixel_shader, "zqr_ff_ps1");
  ASSERT_NE(quads.samplers[0].texture, nullptr);
  EXPECT_EQ(quads.Find(10)->bytes[4], (std::array<uint8_t, 4>{0, 255, 0, 255}));
  // Find takes the usage from the vertex layout, here 5 for texture coordinates. The two missing
  // components read as 0 and 1, just as the position below gains a w of 1.
  EXPECT_EQ(quads.Find(5)->values[6], (std::array<float, 4>{2, 2, 0, 1}));
  EXPECT_EQ(quads.Find(0)->values[0], (std::array<float, 4>{-0.9f, 0.9f, 0.5f, 1}));
  const DrawSnapshot& strip = d.draws()[1];
  EXPECT_EQ(strip.primitive, kTriangleStrip);
  EXPECT_EQ(strip.pixel_shader, "zqr_ff_ps0");
}

TEST(Scenes, TiledPassResolvesEachBandToItsPlace) {
  const Scene* s = FindScene("tiled_three_bands");
  ASSERT_NE(s, nullptr);
  RecordingDevice d;
  SceneKit kit(d, s->width, s->height);
  s->run(kit);
  ASSERT_EQ(d.resolves().size(), 3u);
  // Resolves are recorded in band order, so index 2 is the lowest band, rows 64 to 96.
  EXPECT_EQ(d.resolves()[2].rect, (Rect{0, 64, 64, 96}));
  EXPECT_EQ(d.resolves()[2].dest_point.y, 64);
  EXPECT_EQ(d.draws().size(), 3u);
  EXPECT_EQ(d.clears().size(), 1u);
}

}  // namespace
}  // namespace test::d3d
