#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "testing/display/display_list_fixture.h"
#include "title/base/matrix.h"
#include "title/display/display_constants.h"
#include "title/display/display_list/display_list.h"
#include "testing/title_values/display_values.h"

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
// --- a scalar reference of the conversion ---------------------------------------------------------
//
// Written out step by step, one rounding per operation and std::fma where a step is fused, so
// that the converter's output can be compared bit for bit over seeded random geometry. The
// matrix batches are the base library's and are taken as they are.

struct ReferenceOutput {
  std::vector<ConvertedVertex> vertices;  // the whole buffer
  std::vector<test::display::RecordingBoardDisplay::Polygon> polygons;
  uint32_t count = 0;
  float lastDepth = 0.0f;
};

float RefSelect(float x, float p, float q) { return x >= 0.0f ? p : q; }

uint8_t RefIntensity(const LightingEntry& e, const Vec3& n, const Vec3& l, bool specular, float f) {
  const float nx_lx = n.x * l.x;
  const float d = std::fma(l.z, n.z, std::fma(n.y, l.y, nx_lx));
  const float df = d * f;
  const float diffuse = df >= 0.0f ? std::fabs(d) * e.diffuseWeight : 0.0f;
  float v = diffuse + e.ambientLevel;
  if (specular && e.exponentCode != 0) {
    const float dnz = d * n.z;
    const float r = std::fma(dnz, test::title_values::StandardDisplayValues().lightReflectionFactor, -l.z);
    float s = r >= 0.0f ? r : 0.0f;
    const uint32_t code = e.exponentCode;
    const int squarings = code == 1 ? 0 : code <= 3 ? 1 : code <= 6 ? 2 : 3;
    for (int k = 0; k < squarings; ++k) s = s * s;
    v = std::fma(e.specularWeight, s, v);
  }
  v = v + test::title_values::StandardDisplayValues().lightOffset;
  if (v - test::title_values::StandardDisplayValues().lightLimit >= 0.0f) v = test::title_values::StandardDisplayValues().lightLimit;
  if (std::isnan(v)) return 0;  // the most negative 64-bit value: low byte 0
  if (std::fabs(v) >= 9.2233720368547758e18f) return v > 0 ? 0xFF : 0;
  return static_cast<uint8_t>(static_cast<uint64_t>(static_cast<int64_t>(v)));
}

Vec3 RefFaceNormal(const Vec3& a, const Vec3& b, const Vec3& c) {
  const float e1x = b.x - a.x, e1y = b.y - a.y, e1z = b.z - a.z;
  const float e2x = c.x - a.x, e2y = c.y - a.y, e2z = c.z - a.z;
  const float q0 = e2y * e1z, q1 = e2z * e1x, q2 = e1y * e2x;
  Vec3 n{std::fma(e2z, e1y, -q0), std::fma(e1z, e2x, -q1), std::fma(e2y, e1x, -q2)};
  const float ny2 = n.y * n.y;
  const float length = std::sqrt(std::fma(n.x, n.x, std::fma(n.z, n.z, ny2)));
  if (length != 0.0f) {
    const float inv = 1.0f / length;
    n = {n.x * inv, n.y * inv, n.z * inv};
  }
  return n;
}

// What the converter must leave after converting `g` into `vertices` (the buffer as it stands),
// `textureOf` giving the cache's texture for an attribute.
template <class TextureOf>
void ReferenceConvert(ReferenceOutput& out, const DisplayListWorkBuffer& work, const PreparedGeometry& g,
                      uint32_t mode, uint32_t limit, uint32_t source, TextureOf textureOf) {
  const uint32_t n = std::min(g.polygons.count, limit);
  if (n == 0) return;
  const DisplayListState& st = work.state;
  if (uint64_t{out.count} + 6ull * n > out.vertices.size()) return;
  if (g.positions.count == 0) return;
  const bool prepared = source == 0;
  base::Matrix4 m;
  std::memcpy(m.m, st.objectMatrix.data(), sizeof m.m);
  std::vector<Vec3> positions(g.positions.start, g.positions.start + g.positions.count);
  if (prepared) base::TransformFloatBatchA(m, g.positions.start, positions.data(), g.positions.count);
  const bool useNormals = prepared && (st.lightingControl & 2u) == 0 && g.normals.count != 0;
  std::vector<Vec3> normals(g.normals.count);
  if (useNormals) base::TransformFloatBatchB(m, g.normals.start, normals.data(), g.normals.count);
  float running = out.lastDepth;
  uint32_t next = out.count;
  for (uint32_t i = 0; i < n; ++i) {
    const GeometryPolygon& p = g.polygons[i];
    const bool tri = (p.polygonFlags & 0x2000u) != 0;
    const bool hasPairs = (p.polygonFlags & 0x0800u) != 0 && g.texCoords.count != 0;
    const uint32_t np = g.positions.count;
    if (p.cornerA >= np || p.cornerB >= np || p.cornerC >= np || (!tri && p.cornerD >= np)) continue;
    if (useNormals && p.normalIndex >= g.normals.count) continue;
    if (hasPairs && p.texCoordIndex + 4u > g.texCoords.count) continue;
    const Vec3 a = positions[p.cornerA], b = positions[p.cornerB], c = positions[p.cornerC];
    const Vec3 last = tri ? c : positions[p.cornerD];
    const uint32_t alpha = (p.polygonFlags & 0x1000u) != 0 ? 0x7Fu : 0xFFu;
    uint32_t colour = alpha * 0x1000000u + 0xFFFFFFu;
    if (prepared) {
      const Vec3 nn = useNormals ? normals[p.normalIndex] : RefFaceNormal(a, b, c);
      const float nzcz = nn.z * c.z;
      const float f = std::fma(nn.x, c.x, std::fma(nn.y, c.y, nzcz));
      if ((p.shadingWord & 1u) == 0 && f < 0.0f) continue;
      const uint8_t grey = RefIntensity(work.lightingTable[(p.shadingWord >> 1) & 31u], nn, st.lightDirection,
                                        (st.lightingControl & 1u) != 0, f);
      colour = alpha * 0x1000000u + grey * 0x10101u;
    }
    float depth = running;
    const uint32_t dm = p.polygonFlags >> 14;
    if (dm == 1) {
      const float s = RefSelect(a.z - b.z, b.z, a.z), t = RefSelect(last.z - c.z, c.z, last.z);
      depth = RefSelect(s - t, t, s);
    } else if (dm >= 2) {
      const float s = RefSelect(a.z - b.z, a.z, b.z), t = RefSelect(last.z - c.z, last.z, c.z);
      depth = RefSelect(s - t, s, t);
    }
    if (a.z < 0 && b.z < 0 && last.z < 0 && c.z < 0) continue;
    running = depth;
    PolygonDrawRecord r;
    r.shading_word = p.shadingWord;
    r.polygon_flags = p.polygonFlags;
    r.polygon_mode = static_cast<uint8_t>(mode);
    r.lighting_byte = static_cast<uint8_t>(st.lightingControl);
    r.first_vertex = static_cast<uint16_t>(next);
    if (hasPairs) r.texture = textureOf(p.attribute);
    const Vec3 list[4] = {a, b, last, c};
    for (uint32_t k = 0; k < 4; ++k) {
      ConvertedVertex& v = out.vertices[next + k];
      v.x = list[k].x;
      v.y = list[k].y;
      v.z = list[k].z;
      v.colour = colour;
      if (r.texture != nullptr) {
        v.u = g.texCoords[p.texCoordIndex + k].u;
        v.v = g.texCoords[p.texCoordIndex + k].v;
      }
      v.depth = depth;
      v.colour_index = static_cast<float>(p.shadingWord >> 6);
    }
    next += 4;
    out.polygons.push_back({r, -depth >= 0.0f ? 0.0f : depth});
  }
  out.count = next;
  out.lastDepth = running;
}

class ConversionReferenceTest : public ConversionTest {
 protected:
  // Random geometry: corners spread around the eye with some behind it, a few indices past
  // their arrays, every flag and shading bit, textured polygons over a few small attributes.
  struct Random {
    std::vector<GeometryPolygon> polygons;
    std::vector<Vec3> positions, normals;
    std::vector<TexCoord> pairs;
    PreparedGeometry View() {
      PreparedGeometry g;
      const auto n = [](const auto& v) { return static_cast<uint32_t>(v.size()); };
      g.polygons = {n(polygons), n(polygons), polygons.data()};
      g.positions = {n(positions), n(positions), positions.data()};
      g.normals = {n(normals), n(normals), normals.data()};
      g.texCoords = {n(pairs), n(pairs), pairs.data()};
      return g;
    }
  };
  static Random Make(std::mt19937& rng, uint32_t polygons) {
    std::uniform_real_distribution<float> xy(-4.0f, 4.0f), z(-3.0f, 6.0f), unit(-1.0f, 1.0f);
    auto bits = [&](uint32_t n) { return static_cast<uint16_t>(rng() & ((1u << n) - 1u)); };
    Random r;
    const uint32_t np = 3 * polygons, nn = rng() % 2 != 0 ? polygons : 0, nt = polygons + 3;
    for (uint32_t i = 0; i < np; ++i) r.positions.push_back({xy(rng), xy(rng), z(rng)});
    for (uint32_t i = 0; i < nn; ++i) r.normals.push_back({unit(rng), unit(rng), unit(rng)});
    for (uint32_t i = 0; i < nt; ++i) r.pairs.push_back({unit(rng), unit(rng)});
    // Index i of an array of n: mostly in range, now and then just past it.
    auto index = [&](uint32_t n) { return static_cast<uint16_t>(rng() % 64 == 0 ? n + rng() % 2 : rng() % std::max(n, 1u)); };
    for (uint32_t i = 0; i < polygons; ++i) {
      GeometryPolygon p;
      p.shadingWord = bits(16);
      p.polygonFlags = static_cast<uint16_t>(bits(6) << 10);
      p.cornerA = index(np);
      p.cornerB = index(np);
      p.cornerC = index(np);
      p.cornerD = index(np);
      if (rng() % 8 == 0) p.cornerB = p.cornerA;  // now and then a degenerate face
      if (rng() % 3 == 0) {
        // Corner c in the plane of a, b and the eye: the facing value is rounding alone, so
        // its sign shows the order of the face normal's and the facing value's steps.
        const Vec3 a = r.positions[3 * i], b = r.positions[3 * i + 1];
        const float s = unit(rng), t = unit(rng);
        r.positions[3 * i + 2] = {s * a.x + t * b.x, s * a.y + t * b.y, s * a.z + t * b.z};
        p.cornerA = static_cast<uint16_t>(3 * i);
        p.cornerB = static_cast<uint16_t>(3 * i + 1);
        p.cornerC = static_cast<uint16_t>(3 * i + 2);
      }
      p.normalIndex = index(nn);
      p.texCoordIndex = index(nt - 3);
      // Small textures (8 to 32 texels a side) on a few pages and palettes.
      p.attribute = PolygonAttribute{{static_cast<uint16_t>(bits(2) << 3 | bits(2) | (bits(1) << 13)),
                                      bits(2), static_cast<uint16_t>(bits(3) * 0x41), 0}};
      r.polygons.push_back(p);
    }
    return r;
  }
  void RandomState(std::mt19937& rng) {
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f), level(0.0f, 255.0f);
    DisplayListState& st = Work().state;
    for (float& v : st.objectMatrix) v = unit(rng);
    // Half the seeds move nothing, so that planes through the eye stay there.
    const bool moved = rng() % 2 != 0;
    for (int k : {3, 7, 11}) st.objectMatrix[k] = moved ? unit(rng) : 0.0f;
    st.lightDirection = {unit(rng), unit(rng), unit(rng)};
    st.lightingControl = rng();
    st.lastPolygonDepth = 5.0f * unit(rng);
    for (LightingEntry& e : Work().lightingTable) e = {level(rng), level(rng), level(rng), static_cast<uint32_t>(rng() % 10)};
  }
};

TEST_F(ConversionReferenceTest, MatchesTheReferenceBitForBit) {
  std::vector<uint8_t> memory(0x200000);
  std::mt19937 fill(7);
  for (uint8_t& b : memory) b = static_cast<uint8_t>(fill());
  SetDisplayListAuxPointer(rex::ByteView(memory.data(), memory.size()));
  size_t emitted = 0, textured = 0;
  for (uint32_t seed = 1; seed <= 24; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 rng(seed);
    RandomState(rng);
    display_.Clear();
    // The buffer's earlier contents show through the u, v of untextured polygons.
    for (uint32_t i = 0; i < 2048; ++i) Vertex(i).u = Vertex(i).v = static_cast<float>(i);
    Work().convertedVertexCount = rng() % 16;
    ReferenceOutput ref;
    ref.vertices = Work().convertedVertices;
    ref.count = Work().convertedVertexCount;
    ref.lastDepth = Work().state.lastPolygonDepth;
    auto textureOf = [](const PolygonAttribute& a) -> render::TextureRecord* {
      const TexturePageRecord* r = FindTexturePageRecord(Work().textureCache, a);
      return r != nullptr ? r->entry.texture : nullptr;
    };
    // Three draws in a row carry the count and the depth from one to the next.
    for (int draw = 0; draw < 3; ++draw) {
      Random g = Make(rng, 40 + rng() % 40);
      const uint32_t source = rng() % 3 == 0 ? 1 : 0, mode = rng() % 4, limit = rng() % 4 == 0 ? rng() % 20 : 0xFFFFFFFF;
      const PreparedGeometry view = g.View();
      ConvertPolygonBatch(Work(), view, InterpreterContext{display_.Ref()}, mode, limit, source);
      // After the draw every attribute asked for has its record, so the reference can look it up.
      ReferenceConvert(ref, Work(), view, mode, limit, source, textureOf);
    }
    ASSERT_EQ(Work().convertedVertexCount, ref.count);
    EXPECT_EQ(std::bit_cast<uint32_t>(Work().state.lastPolygonDepth), std::bit_cast<uint32_t>(ref.lastDepth));
    EXPECT_EQ(std::memcmp(Work().convertedVertices.data(), ref.vertices.data(), ref.count * sizeof(ConvertedVertex)), 0);
    for (uint32_t i = 0; i < ref.count; ++i) {
      const ConvertedVertex &x = Work().convertedVertices[i], &y = ref.vertices[i];
      if (std::memcmp(&x, &y, sizeof x) != 0) {
        ADD_FAILURE() << "vertex " << i << ": colour " << std::hex << x.colour << " / " << y.colour << std::dec << ", z "
                      << x.z << " / " << y.z << ", depth " << x.depth << " / " << y.depth << ", u " << x.u << " / " << y.u;
        break;
      }
    }
    ASSERT_EQ(display_.polygons.size(), ref.polygons.size());
    for (size_t i = 0; i < ref.polygons.size(); ++i) {
      const PolygonDrawRecord &x = display_.polygons[i].record, &y = ref.polygons[i].record;
      EXPECT_EQ(x.shading_word, y.shading_word) << i;
      EXPECT_EQ(x.polygon_flags, y.polygon_flags) << i;
      EXPECT_EQ(x.polygon_mode, y.polygon_mode) << i;
      EXPECT_EQ(x.lighting_byte, y.lighting_byte) << i;
      EXPECT_EQ(x.first_vertex, y.first_vertex) << i;
      EXPECT_EQ(x.texture, y.texture) << i;
      EXPECT_EQ(std::bit_cast<uint32_t>(display_.polygons[i].sortKey), std::bit_cast<uint32_t>(ref.polygons[i].sortKey)) << i;
      textured += y.texture != nullptr;
    }
    emitted += ref.polygons.size();
  }
  // The seeds reach every path: many polygons emitted, many dropped, some textured.
  EXPECT_GT(emitted, 1000u);
  EXPECT_GT(textured, 100u);
}

}  // namespace
}  // namespace title::display
