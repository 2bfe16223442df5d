// Polygon batch conversion: a decoded object or strip group becomes converted vertices and draw
// records for the board display. Single precision throughout; sums of products are fused in the
// orders written out below.
#include <algorithm>
#include <cmath>

#include "title/core/base/matrix.h"
#include "title/display/display.h"
#include "title/display/display_list/display_list.h"

namespace title::display {

namespace {

constexpr uint16_t kFlagTextured = 0x0800;
constexpr uint16_t kFlagHalfTransparent = 0x1000;

float Select(float x, float p, float q) { return x >= 0.0f ? p : q; }

// The face normal of corners a, b, c, normalised when it has a length.
Vec3 FaceNormal(const Vec3& a, const Vec3& b, const Vec3& c) {
  const Vec3 e1{b.x - a.x, b.y - a.y, b.z - a.z};
  const Vec3 e2{c.x - a.x, c.y - a.y, c.z - a.z};
  Vec3 n{std::fma(e2.z, e1.y, -(e2.y * e1.z)), std::fma(e1.z, e2.x, -(e2.z * e1.x)),
         std::fma(e2.y, e1.x, -(e1.y * e2.x))};
  const float length = std::sqrt(std::fma(n.x, n.x, std::fma(n.z, n.z, n.y * n.y)));
  if (length != 0.0f) {
    const float inverse = 1.0f / length;
    n = {n.x * inverse, n.y * inverse, n.z * inverse};
  }
  return n;
}

}  // namespace

void WritePolygonVertices(ConvertedVertex* out, const PolygonDrawRecord& record, const Vec3* const corners[4],
                          const TexCoord* pairs, uint32_t colour, float depth) {
  const float colour_index = static_cast<float>(record.shading_word >> 6);
  for (int k = 0; k < 4; ++k) {
    ConvertedVertex& v = out[k];
    v.x = corners[k]->x;
    v.y = corners[k]->y;
    v.z = corners[k]->z;
    v.colour = colour;
    if (record.texture != nullptr && pairs != nullptr) {
      v.u = pairs[k].u;
      v.v = pairs[k].v;
    }
    v.depth = depth;
    v.colour_index = colour_index;
  }
}

void ConvertPolygonBatch(DisplayListWorkBuffer& work, const PreparedGeometry& g, const InterpreterContext& context,
                         uint32_t polygon_mode, uint32_t limit, uint32_t source) {
  const uint32_t n = std::min(g.polygons.count, limit);
  if (n == 0) return;
  const DisplayListState& state = work.state;
  const uint8_t specular = static_cast<uint8_t>(state.lightingControl & 1u);
  const bool use_normals = (state.lightingControl & 2u) == 0;
  core::base::Matrix4 matrix;
  std::copy(state.objectMatrix.begin(), state.objectMatrix.end(), matrix.m);
  const Vec3 light = state.lightDirection;
  float running = state.lastPolygonDepth;
  // Six records are reserved per polygon although an emitted one takes four.
  if (static_cast<uint64_t>(work.convertedVertexCount) + 6ull * n > work.convertedVertices.size()) return;
  uint32_t out = work.convertedVertexCount;
  const uint32_t position_count = g.positions.count;
  if (position_count == 0) return;

  const bool prepared = source == 0;
  const Vec3* positions = g.positions.start;
  if (prepared) {
    if (work.transformedPositions.size() < position_count) work.transformedPositions.resize(position_count, Vec3{});
    core::base::TransformFloatBatchA(matrix, g.positions.start, work.transformedPositions.data(), position_count);
    positions = work.transformedPositions.data();
  }
  const bool transformed_normals = prepared && use_normals && g.normals.count != 0;
  if (transformed_normals) {
    if (work.transformedNormals.size() < g.normals.count) work.transformedNormals.resize(g.normals.count, Vec3{});
    core::base::TransformFloatBatchB(matrix, g.normals.start, work.transformedNormals.data(), g.normals.count);
  }

  BoardDisplay& display = *context.display.display;
  for (uint32_t i = 0; i < n; ++i) {
    const GeometryPolygon& p = g.polygons[i];
    const bool triangle = (p.polygonFlags & kPolygonTriangle) != 0;
    // A polygon that names an element its arrays do not hold is left out.
    const bool textured = (p.polygonFlags & kFlagTextured) != 0 && g.texCoords.count != 0;
    if (p.cornerA >= position_count || p.cornerB >= position_count || p.cornerC >= position_count ||
        (!triangle && p.cornerD >= position_count) || (transformed_normals && p.normalIndex >= g.normals.count) ||
        (textured && static_cast<uint32_t>(p.texCoordIndex) + 4 > g.texCoords.count)) {
      continue;
    }
    PolygonDrawRecord record;
    record.shading_word = p.shadingWord;
    record.polygon_flags = p.polygonFlags;
    record.polygon_mode = static_cast<uint8_t>(polygon_mode);
    record.lighting_byte = static_cast<uint8_t>(state.lightingControl);
    record.first_vertex = static_cast<uint16_t>(out);
    const Vec3& a = positions[p.cornerA];
    const Vec3& b = positions[p.cornerB];
    const Vec3& c = positions[p.cornerC];
    const Vec3& last = triangle ? c : positions[p.cornerD];
    const uint32_t alpha = (p.polygonFlags & kFlagHalfTransparent) != 0 ? 0x7Fu : 0xFFu;
    uint32_t colour;
    if (!prepared) {
      colour = alpha << 24 | 0xFFFFFFu;  // strip groups are white and never culled
    } else {
      const Vec3 normal = transformed_normals ? work.transformedNormals[p.normalIndex] : FaceNormal(a, b, c);
      const float facing = std::fma(normal.x, c.x, std::fma(normal.y, c.y, normal.z * c.z));
      if ((p.shadingWord & 1u) == 0 && facing < 0.0f) continue;
      const uint8_t grey = ComputeLightIntensity(work.lightingTable[(p.shadingWord >> 1) & 31u], normal, light, specular, facing);
      colour = alpha << 24 | static_cast<uint32_t>(grey) * 0x10101u;
    }
    float depth = running;
    switch (p.polygonFlags >> 14) {
      case 0:
        break;
      case 1: {
        const float s = Select(a.z - b.z, b.z, a.z), t = Select(last.z - c.z, c.z, last.z);
        depth = Select(s - t, t, s);
        break;
      }
      default: {
        const float s = Select(a.z - b.z, a.z, b.z), t = Select(last.z - c.z, last.z, c.z);
        depth = Select(s - t, s, t);
        break;
      }
    }
    if (a.z < 0.0f && b.z < 0.0f && last.z < 0.0f && c.z < 0.0f) continue;  // wholly behind the eye
    running = depth;
    // A texture the cache cannot give leaves the polygon untextured (texture word 0, no pairs).
    const TexCoord* pairs = nullptr;
    if (textured) {
      const TexturePageEntry* entry = LookupPageTexture(work, p.attribute);
      if (entry != nullptr && entry->texture != nullptr) {
        record.texture = entry->texture;
        pairs = &g.texCoords[p.texCoordIndex];
      }
    }
    const Vec3* const corners[4] = {&a, &b, &last, &c};
    WritePolygonVertices(&work.convertedVertices[out], record, corners, pairs, colour, depth);
    out += 4;
    display.SubmitPolygonData(record, -depth >= 0.0f ? 0.0f : depth);
  }
  work.convertedVertexCount = out;
  work.state.lastPolygonDepth = running;
}

}  // namespace title::display
