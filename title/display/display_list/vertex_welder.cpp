// The vertex welder: equal positions of a prepared entry become one vertex, unused ones go, and
// the polygons' corners follow.
#include <algorithm>
#include <bit>

#include "title/display/display_list/display_list.h"

namespace title::display {

// Keys compare bit patterns, so only exactly equal coordinates weld; positions that are merely
// close stay separate.
PositionKey KeyOfPosition(const Vec3& p) {
  PositionKey key;
  const float coordinates[3] = {p.x, p.y, p.z};
  for (int i = 0; i < 3; ++i) {
    const uint32_t bits = std::bit_cast<uint32_t>(coordinates[i]);
    key.bits[i] = bits == 0x80000000u ? 0u : bits;  // -0.0 and +0.0 are one coordinate
  }
  return key;
}

size_t PositionKeyHash::operator()(const PositionKey& k) const {
  uint64_t h = 0x9E3779B97F4A7C15ull;
  for (uint32_t b : k.bits) {
    h ^= b;
    h *= 0xBF58476D1CE4E5B9ull;
    // Multiplying carries differences only towards the high bits; the shift brings them back down
    // to the low ones.
    h ^= h >> 31;
  }
  return static_cast<size_t>(h);
}

// 0xFFFFFFFF marks an entry not set; it fails every later "< uniqueVertexCount" test.
VertexWelder::VertexWelder(uint32_t n) : useCounts(n, 0), remap(n, 0xFFFFFFFFu), firstOccurrence(n, 0xFFFFFFFFu) {}

namespace {
template <class F>
void ForEachCorner(const GeometryPolygon& p, F&& f) {
  f(p.cornerA);
  f(p.cornerB);
  f(p.cornerC);
  // A triangle's cornerD is neither counted as a use nor rewritten.
  if ((p.polygonFlags & kPolygonTriangle) == 0) f(p.cornerD);
}
template <class F>
void ForEachCorner(GeometryPolygon& p, F&& f) {
  f(p.cornerA);
  f(p.cornerB);
  f(p.cornerC);
  if ((p.polygonFlags & kPolygonTriangle) == 0) f(p.cornerD);
}
}  // namespace

void CollectVertexUses(VertexWelder& w, const GeometryArray<GeometryPolygon>& polygons, const GeometryArray<Vec3>& positions) {
  const uint32_t n = static_cast<uint32_t>(w.useCounts.size());
  w.positions.assign(positions.start, positions.start + std::min(n, positions.count));
  for (uint32_t i = 0; i < polygons.count; ++i) {
    ForEachCorner(polygons[i], [&](uint16_t corner) {
      if (corner < n) ++w.useCounts[corner];
    });
  }
}

// Numbers the distinct used positions in index order. For positions A, B, A, C with B unused,
// remap becomes 0, unset, 0, 1, firstOccurrence 0, unset, unset, 1, and the count 2.
void WeldVertexPositions(VertexWelder& w) {
  w.uniqueVertexCount = 0;
  w.positionMap.reserve(w.useCounts.size());
  for (size_t i = 0; i < w.useCounts.size(); ++i) {
    if (w.useCounts[i] == 0) continue;
    const auto [it, inserted] = w.positionMap.try_emplace(KeyOfPosition(w.positions[i]), w.uniqueVertexCount);
    if (inserted) {
      w.firstOccurrence[i] = w.uniqueVertexCount++;
      w.remap[i] = w.firstOccurrence[i];
    } else {
      w.remap[i] = it->second;
    }
  }
}

void EraseGeometryRange(GeometryArray<Vec3>& array, uint32_t first, uint32_t last) {
  if (last <= first) return;
  const uint32_t k = last - first;
  // The ranges may overlap; a forward copy is right because the destination lies before the
  // source.
  std::copy(array.start + last, array.start + array.count, array.start + first);
  array.count = array.count >= k ? array.count - k : 0;
}

void CompactWeldedVertices(VertexWelder& w, GeometryArray<GeometryPolygon>& polygons, GeometryArray<Vec3>& positions) {
  const uint32_t n = static_cast<uint32_t>(w.useCounts.size());
  // Equal counts mean that each vertex is used and distinct, so remap is the identity.
  if (w.uniqueVertexCount == n) return;
  uint32_t j = 0;
  for (uint32_t i = 0; i < n; ++i) {
    if (w.firstOccurrence[i] < w.uniqueVertexCount) {
      // j never passes i, so no position is overwritten before it is read, and j matches
      // firstOccurrence[i]. In the example above, C moves from 3 to 1.
      if (i != j) positions.start[j] = positions.start[i];
      ++j;
    }
  }
  EraseGeometryRange(positions, j, positions.count);
  for (uint32_t p = 0; p < polygons.count; ++p) {
    ForEachCorner(polygons.start[p], [&](uint16_t& corner) {
      // A corner outside the positions was never counted and keeps its value.
      if (corner < n && w.remap[corner] < w.uniqueVertexCount) corner = static_cast<uint16_t>(w.remap[corner]);
    });
  }
}

void WeldGeometry(PreparedGeometry& g) {
  VertexWelder welder(g.positions.count);
  CollectVertexUses(welder, g.polygons, g.positions);
  WeldVertexPositions(welder);
  CompactWeldedVertices(welder, g.polygons, g.positions);
}

}  // namespace title::display
