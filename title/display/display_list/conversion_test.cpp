#include <gtest/gtest.h>

#include <vector>

#include "testing/display/display_list_fixture.h"
#include "title/display/display_list/display_list.h"

namespace title::display {
namespace {

// A geometry over its own storage: one polygon per group of four positions (corners a, b, c, d
// in that order), no normals unless given.
struct Geometry {
  std::vector<GeometryPolygon> polygons;
  std::vector<Vec3> positions;
  std::vector<Vec3> normals;

  void Add(std::vector<Vec3> corners, uint16_t flags = 0, uint16_t shading = 1) {
    GeometryPolygon p;
    const uint16_t base = static_cast<uint16_t>(positions.size());
    p.cornerA = base;
    p.cornerB = static_cast<uint16_t>(base + 1);
    p.cornerC = static_cast<uint16_t>(base + 2);
    p.cornerD = static_cast<uint16_t>(base + 3);
    p.polygonFlags = flags;
    p.shadingWord = shading;
    positions.insert(positions.end(), corners.begin(), corners.end());
    while (positions.size() % 4 != 0) positions.push_back({0, 0, 0});
    polygons.push_back(p);
  }
  PreparedGeometry View() {
    PreparedGeometry g;
    g.polygons = {static_cast<uint32_t>(polygons.size()), static_cast<uint32_t>(polygons.size()), polygons.data()};
    g.positions = {static_cast<uint32_t>(positions.size()), static_cast<uint32_t>(positions.size()), positions.data()};
    g.normals = {static_cast<uint32_t>(normals.size()), static_cast<uint32_t>(normals.size()), normals.data()};
    return g;
  }
};

const std::vector<Vec3> kFront = {{0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}};  // faces +z, at z = 1

class ConversionTest : public test::display::DisplayListTest {
 protected:
  void Convert(Geometry& g, uint32_t limit = 0xFFFFFFFF, uint32_t source = 0, uint32_t mode = 0) {
    const PreparedGeometry view = g.View();
    ConvertPolygonBatch(Work(), view, InterpreterContext{display_.Ref()}, mode, limit, source);
  }
  ConvertedVertex& Vertex(uint32_t i) { return Work().convertedVertices[i]; }
};

TEST_F(ConversionTest, LimitsAndTheRoomTest) {
  Geometry g;
  for (int i = 0; i < 10; ++i) g.Add(kFront);
  Convert(g, 0);
  EXPECT_TRUE(display_.polygons.empty());
  Convert(g, 3);
  ASSERT_EQ(display_.polygons.size(), 3u);
  EXPECT_EQ(Work().convertedVertexCount, 12u);
  EXPECT_EQ(display_.polygons[1].record.first_vertex, 4u);  // i, i + 4
  Convert(g);
  EXPECT_EQ(display_.polygons.size(), 13u);
  EXPECT_EQ(Work().convertedVertexCount, 52u);
  // Six records are reserved per polygon: 65,530 in use leave no room for one more.
  Work().convertedVertexCount = 65530;
  Convert(g, 1);
  EXPECT_EQ(display_.polygons.size(), 13u);
  EXPECT_EQ(Work().convertedVertexCount, 65530u);
}

TEST_F(ConversionTest, TrianglesRepeatCornerCAndRecordsCarryTheirWords) {
  Work().state.lightingControl = 0x1234;  // bits 0-7 go into the records
  Geometry g;
  g.Add({{0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {9, 9, 9}}, kPolygonTriangle | 0x0400, 0xFFC1);
  Vertex(0).u = 7.0f;
  Convert(g, 1, 0, 3);
  ASSERT_EQ(display_.polygons.size(), 1u);
  const PolygonDrawRecord& r = display_.polygons[0].record;
  EXPECT_EQ(r.shading_word, 0xFFC1);
  EXPECT_EQ(r.polygon_flags, kPolygonTriangle | 0x0400);
  EXPECT_EQ(r.polygon_mode, 3u);
  EXPECT_EQ(r.lighting_byte, 0x34u);
  EXPECT_EQ(r.texture, nullptr);
  EXPECT_EQ(Vertex(2).x, 0.0f);  // the corner list a, b, c, c
  EXPECT_EQ(Vertex(2).y, 1.0f);
  EXPECT_EQ(Vertex(3).y, 1.0f);
  EXPECT_EQ(Vertex(0).colour_index, 1023.0f);
  EXPECT_EQ(Vertex(0).u, 7.0f);  // untextured: u and v stay
}

TEST_F(ConversionTest, FacingAndTheNearTest) {
  struct Case {
    const char* name;
    std::vector<Vec3> corners;
    uint16_t shading;
    bool emitted;
  };
  const Case cases[] = {
      {"facing -0.5", {{0, 0, 0.5f}, {0, 1, 0.5f}, {1, 0, 0.5f}, {1, 1, 0.5f}}, 0, false},
      {"facing -0.5, double-sided", {{0, 0, 0.5f}, {0, 1, 0.5f}, {1, 0, 0.5f}, {1, 1, 0.5f}}, 1, true},
      {"facing 0", {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 0}}, 0, true},
      {"all corners behind", {{0, 0, -1}, {1, 0, -1}, {0, 1, -1}, {1, 1, -1}}, 1, false},
      {"one corner at 0", {{0, 0, -1}, {1, 0, -1}, {0, 1, -1}, {1, 1, 0}}, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    display_.Clear();
    Geometry g;
    g.Add(c.corners, 0, c.shading);
    Convert(g);
    EXPECT_EQ(display_.polygons.size(), c.emitted ? 1u : 0u);
  }
}

TEST_F(ConversionTest, SortDepthsByMode) {
  struct Case {
    uint16_t mode;
    std::vector<float> z;  // a, b, d, c (the corner list)
    float depth, submitted;
  };
  Work().state.lastPolygonDepth = 11.0f;
  const Case cases[] = {
      {1, {4, 2, 7, 5}, 2, 2}, {2, {4, 2, 7, 5}, 7, 7}, {3, {4, 2, 7, 5}, 7, 7}, {0, {4, 2, 7, 5}, 7, 7},
      {1, {-3, 1, 2, 2}, -3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mode << " " << c.z[0]);
    display_.Clear();
    Geometry g;
    // Corners a, b, c, d: the list order puts d third.
    g.Add({{0, 0, c.z[0]}, {1, 0, c.z[1]}, {0, 1, c.z[3]}, {1, 1, c.z[2]}}, static_cast<uint16_t>(c.mode << 14), 1);
    Convert(g);
    ASSERT_EQ(display_.polygons.size(), 1u);
    EXPECT_EQ(display_.polygons[0].sortKey, c.submitted);
    const uint32_t first = display_.polygons[0].record.first_vertex;
    EXPECT_EQ(Vertex(first).depth, c.depth);
    EXPECT_EQ(Work().state.lastPolygonDepth, c.depth);
  }
}

TEST_F(ConversionTest, ColoursLightingAndSources) {
  Work().lightingTable[3] = LightingEntry{0.0f, 127.5f, 0.0f, 0};  // a flat grey of 0x80
  Geometry g;
  g.Add(kFront, 0, 3 << 1 | 1);
  g.Add(kFront, 0x1000, 3 << 1 | 1);
  Convert(g);
  ASSERT_EQ(display_.polygons.size(), 2u);
  EXPECT_EQ(Vertex(0).colour, 0xFF808080u);
  EXPECT_EQ(Vertex(4).colour, 0x7F808080u);
  // Strip groups: white, no facing test, the positions as stored (no matrix).
  Work().state.objectMatrix[11] = 10.0f;  // z + 10 for prepared objects
  Geometry back;
  back.Add({{0, 0, 0.5f}, {0, 1, 0.5f}, {1, 0, 0.5f}, {1, 1, 0.5f}}, 0x1000, 0);
  Convert(back, 0xFFFFFFFF, 1);
  ASSERT_EQ(display_.polygons.size(), 3u);
  EXPECT_EQ(Vertex(8).colour, 0x7FFFFFFFu);
  EXPECT_EQ(Vertex(8).z, 0.5f);
  Convert(g, 1, 0);
  EXPECT_EQ(Vertex(12).z, 11.0f);
}

TEST_F(ConversionTest, TheGeometrysNormalsUnlessControlBit1) {
  // Normals that face away from the polygon's own face: culled, unless face normals are asked.
  Geometry g;
  g.Add(kFront, 0, 0);
  g.normals = {{0, 0, -1}};
  Convert(g);
  EXPECT_TRUE(display_.polygons.empty());
  Work().state.lightingControl = 2;
  Convert(g);
  EXPECT_EQ(display_.polygons.size(), 1u);
  // A polygon whose normal index lies past the normals is left out.
  Work().state.lightingControl = 0;
  g.polygons[0].normalIndex = 1;
  g.polygons[0].shadingWord = 1;
  display_.Clear();
  Convert(g);
  EXPECT_TRUE(display_.polygons.empty());
}

}  // namespace
}  // namespace title::display
