/*
 * Checks vertex welding at three levels: the pass that gives equal positions one unique index, the
 * whole-geometry weld that also compacts positions and rewrites polygon corners, and the range
 * erase on a counted array. The geometry cases work on views into vectors the test owns, so the
 * shortened count is read from the view, while moved positions and rewritten corners are read from
 * the vectors.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "title/display/display_list/display_list.h"

namespace title::display {
namespace {

// A geometry over its own storage.
struct Geometry {
  std::vector<GeometryPolygon> polygons;
  std::vector<Vec3> positions;
  // The view points into the two vectors, so it holds only while they are neither resized nor
  // destroyed. A weld lowers the view's count; the vector behind it keeps its old length.
  PreparedGeometry View() {
    PreparedGeometry g;
    g.polygons = {static_cast<uint32_t>(polygons.size()), static_cast<uint32_t>(polygons.size()), polygons.data()};
    g.positions = {static_cast<uint32_t>(positions.size()), static_cast<uint32_t>(positions.size()), positions.data()};
    return g;
  }
};

GeometryPolygon Quad(uint16_t a, uint16_t b, uint16_t c, uint16_t d, uint16_t flags = 0) {
  GeometryPolygon p;
  p.cornerA = a;
  p.cornerB = b;
  p.cornerC = c;
  p.cornerD = d;
  p.polygonFlags = flags;
  return p;
}

std::vector<uint16_t> Corners(const GeometryPolygon& p) { return {p.cornerA, p.cornerB, p.cornerC, p.cornerD}; }

TEST(VertexWelderTest, PositionsWeldInVertexOrder) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    std::vector<Vec3> positions;
    std::vector<uint32_t> uses;
    // Both are indexed by vertex. remap gives the vertex's unique index; first gives that index
    // only at the vertex that claimed it, and none at duplicates and unused vertices.
    std::vector<uint32_t> remap, first;
    uint32_t unique;
  };
  const uint32_t none = 0xFFFFFFFF;
  // Equality here is neither plain float nor plain bit comparison: 0.0 and -0.0 weld although
  // their bits differ, and two NaNs weld although a NaN never compares equal to itself.
  const Case cases[] = {
      {"no vertices", {}, {}, {}, {}, 0},
      {"0 and 2 equal", {{1, 2, 3}, {4, 5, 6}, {1, 2, 3}}, {1, 1, 1}, {0, 1, 0}, {0, 1, none}, 2},
      {"unused claims nothing", {{1, 2, 3}, {1, 2, 3}}, {0, 1}, {none, 0}, {none, 0}, 1},
      {"signed zeros weld", {{0.0f, 1, 1}, {-0.0f, 1, 1}}, {1, 1}, {0, 0}, {0, none}, 1},
      {"lowest bit differs", {{1, 1, 1}, {std::nextafter(1.0f, 2.0f), 1, 1}}, {1, 1}, {0, 1}, {0, 1}, 2},
      {"vertex order, not position order", {{5, 5, 5}, {-1, -1, -1}}, {1, 1}, {0, 1}, {0, 1}, 2},
      {"a NaN is its own bit pattern", {{nan, 0, 0}, {nan, 0, 0}, {1, 0, 0}}, {1, 1, 1}, {0, 0, 1}, {0, none, 1}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VertexWelder w(static_cast<uint32_t>(c.positions.size()));
    w.positions = c.positions;
    w.useCounts = c.uses;
    WeldVertexPositions(w);
    EXPECT_EQ(w.remap, c.remap);
    EXPECT_EQ(w.firstOccurrence, c.first);
    EXPECT_EQ(w.uniqueVertexCount, c.unique);
  }
}

TEST(VertexWelderTest, WeldingCompactsPositionsAndRewritesCorners) {
  // Vertices 0 and 2 at one place: 2 becomes 0, and the positions lose one.
  Geometry g{{Quad(0, 1, 2, 1)}, {{1, 2, 3}, {4, 5, 6}, {1, 2, 3}}};
  PreparedGeometry view = g.View();
  WeldGeometry(view);
  EXPECT_EQ(view.positions.count, 2u);
  EXPECT_EQ(Corners(g.polygons[0]), (std::vector<uint16_t>{0, 1, 0, 1}));

  // An unused unique vertex goes; those behind it move down and their corners follow.
  Geometry h{{Quad(0, 2, 3, 3)}, {{0, 0, 0}, {9, 9, 9}, {1, 0, 0}, {2, 0, 0}}};
  view = h.View();
  WeldGeometry(view);
  ASSERT_EQ(view.positions.count, 3u);
  EXPECT_EQ(h.positions[1], (Vec3{1, 0, 0}));
  EXPECT_EQ(h.positions[2], (Vec3{2, 0, 0}));
  EXPECT_EQ(Corners(h.polygons[0]), (std::vector<uint16_t>{0, 1, 2, 2}));

  // A triangle's corner d is neither counted nor rewritten, so the position only it names goes.
  Geometry t{{Quad(0, 1, 2, 3, kPolygonTriangle)}, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}};
  view = t.View();
  WeldGeometry(view);
  EXPECT_EQ(view.positions.count, 3u);
  // Corner d still says 3 while only positions 0 to 2 remain, so a triangle's d must not be used
  // as an index.
  EXPECT_EQ(t.polygons[0].cornerD, 3u);

  // All used and distinct: nothing changes; polygons without positions: nothing is counted.
  Geometry u{{Quad(0, 1, 2, 3)}, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}};
  view = u.View();
  WeldGeometry(view);
  EXPECT_EQ(view.positions.count, 4u);
  // Corners 0 to 3 have no position to refer to here, so the weld has to leave the polygon as it
  // is.
  Geometry e{{Quad(0, 1, 2, 3)}, {}};
  view = e.View();
  WeldGeometry(view);
  EXPECT_EQ(view.positions.count, 0u);
  EXPECT_EQ(Corners(e.polygons[0]), (std::vector<uint16_t>{0, 1, 2, 3}));
}

TEST(VertexWelderTest, ErasingARangeMovesTheRestDown) {
  std::vector<Vec3> storage = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}};
  GeometryArray<Vec3> a{4, 4, storage.data()};
  // The range is half-open: elements 1 and 2 go, element 3 moves to slot 1 and the count drops
  // from 4 to 2.
  EraseGeometryRange(a, 1, 3);
  EXPECT_EQ(a.count, 2u);
  EXPECT_EQ(storage[1], (Vec3{3, 0, 0}));
  // An empty range erases nothing.
  EraseGeometryRange(a, 1, 1);
  EXPECT_EQ(a.count, 2u);
}

}  // namespace
}  // namespace title::display
