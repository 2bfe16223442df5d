#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "testing/display/display_list_fixture.h"
#include "testing/display/strip_builder.h"
#include "title/board/cpu/cpu_constants.h"
#include "title/board/cpu/regions.h"
#include "title/display/display_list/display_list.h"

namespace title::display {
namespace {

using test::display::ListAssembler;
using test::display::StripRecord;
using test::display::StripWords;
using test::display::WriteRegionFiveHalfwords;
using test::display::WriteRegionFourWords;

// Regions 3, 4 and 5 small and cleared; the scratch geometry over the small buffers.
constexpr board::RegionDescriptor kTestRegions[7] = {
    {nullptr, 0, 0x10}, {nullptr, 0, 0x11}, {nullptr, 0, 0x12}, {nullptr, 0x100000, 0x13},
    {nullptr, 0x4000, 0x14}, {nullptr, 0x500000, 0x15}, {nullptr, 0, 0x16},
};
constexpr uint32_t kRegionFourWords = 0x4000 / 4;
constexpr uint32_t kRegionFiveHalfwords = 0x500000 / 2;

class GeometryTest : public test::display::DisplayListTest {
 protected:
  void SetUp() override {
    DisplayListTest::SetUp();
    board::SetRegionDescriptors(kTestRegions);
    board::SetRegionServices(nullptr, nullptr);
    board::AllocateMemoryRegions();
    AllocateDisplayListAuxBuffers(Work(), false);
  }
  void TearDown() override {
    board::SetRegionDescriptors(board::kRegionDescriptors);
    DisplayListTest::TearDown();
  }
  PreparedGeometry& Scratch() { return Work().scratch; }
  // Loads the object at region-4 word 0 with streams at region-5 halfwords 0 and 0x100.
  PreparedGeometry& LoadObject(const std::vector<uint32_t>& strip) {
    WriteRegionFourWords(0, strip);
    LoadObjectGeometry(Work(), Scratch(), {0x800000, 0, 0x100}, 7);
    return Scratch();
  }
  static std::vector<uint16_t> Corners(const GeometryPolygon& p) { return {p.cornerA, p.cornerB, p.cornerC, p.cornerD}; }
};

PreparedEntry Entry(uint32_t k0, uint32_t k1, uint32_t k2, uint32_t source) {
  PreparedEntry e;
  e.key = {k0, k1, k2};
  e.geometry.sourceIndex = source;
  return e;
}

TEST_F(GeometryTest, LookupsFindTheFirstEqualKeyOrTheEnd) {
  std::vector<PreparedEntry> table;
  EXPECT_EQ(FindPreparedEntry(table, {1, 2, 3}), table.data());
  table = {Entry(0x00900000, 5, 5, 0), Entry(0x00F00000, 1, 1, 1), Entry(0x00F00000, 1, 2, 2),
           Entry(0x00F00000, 1, 2, 3), Entry(0x00F00000, 1, 3, 4)};
  const PreparedEntry* end = table.data() + table.size();
  struct Case {
    PreparedKey key;
    uint32_t source;  // ~0u: the end
  };
  const Case cases[] = {
      {{0x00900000, 5, 5}, 0}, {{0x00F00000, 1, 2}, 2}, {{0x00F00000, 1, 3}, 4}, {{0x00F00000, 1, 1}, 1},
      {{0x00800000, 0, 0}, ~0u}, {{0x00900000, 5, 4}, ~0u}, {{0x80000000, 0, 0}, ~0u}, {{0x00F00000, 1, 4}, ~0u},
  };
  for (const Case& c : cases) {
    const PreparedEntry* p = FindPreparedEntry(table, c.key);
    if (c.source == ~0u) {
      EXPECT_EQ(p, end) << c.key.objectWordAddress << " " << c.key.texCoordAddress;
    } else {
      ASSERT_NE(p, end);
      EXPECT_EQ(p->geometry.sourceIndex, c.source);
    }
  }
  EXPECT_EQ(LowerBoundPreparedEntries(table.data(), end, {0x80000000, 0, 0}), end);
  EXPECT_EQ(LowerBoundPreparedEntries(table.data(), end, {0, 0, 0}), table.data());
}

TEST_F(GeometryTest, BuffersAreReplacedAndTheScratchCoversThemEmpty) {
  const auto first = Work().geometryBuffers;
  Scratch().positions.count = 3;
  AllocateDisplayListAuxBuffers(Work(), false);
  EXPECT_EQ(Work().geometryBuffers, first);  // the first four went back before the second
  EXPECT_EQ(Scratch().positions.count, 0u);
  EXPECT_EQ(Scratch().polygons.capacity, kSmallGeometryCapacity[kPolygonBuffer]);
  EXPECT_EQ(Scratch().texCoords.capacity, kSmallGeometryCapacity[kTexCoordBuffer]);
  // With most of the heap taken, the large texture-coordinate buffer cannot be had: it counts
  // as capacity 0 and holds nothing.
  const uint32_t filler = memory::HeapAllocate(6, 40u << 20, 0x46494C4C, 0);
  ASSERT_NE(filler, 0u);
  AllocateDisplayListAuxBuffers(Work(), true);
  memory::HeapFree(6, filler);
  EXPECT_EQ(Work().geometryBuffers[kTexCoordBuffer], 0u);
  EXPECT_EQ(Scratch().texCoords.capacity, 0u);
  EXPECT_EQ(Scratch().texCoords.Append({1, 1}), 0u);
  EXPECT_EQ(Scratch().texCoords.count, 0u);
}

// A prepared entry's arrays lie in the geometry buffers: new buffers drop the entries, and a
// draw of their key decodes the object again instead of reading the released ones.
TEST_F(GeometryTest, NewBuffersDropThePreparedEntriesThatPointIntoTheOldOnes) {
  WriteRegionFiveHalfwords(0, {0, 0, 0, 0});
  PreparedGeometry& decoded = LoadObject(StripWords({0, 0, 0, 1, 1, 1}, {StripRecord{.mode = 1, .link = 1, .first = {2, 2, 2}}}));
  ASSERT_EQ(decoded.polygons.count, 1u);
  PreparedEntry entry = Entry(0x800000, 0, 0x100, 3);
  entry.geometry = decoded;
  Work().preparedEntries = {entry};
  Scratch().polygons.count = 0;
  Run(ListAssembler().DrawObject(0x100, 0, 0x800000, 9).End(15));
  ASSERT_EQ(Scratch().polygons.count, 0u) << "the entry is drawn, nothing decoded";

  AllocateDisplayListAuxBuffers(Work(), true);
  EXPECT_TRUE(Work().preparedEntries.empty());
  display_.polygons.clear();
  Run(ListAssembler().DrawObject(0x100, 0, 0x800000, 9).End(15));
  EXPECT_EQ(Scratch().sourceIndex, 0xFFFFFFFFu);
  EXPECT_EQ(Scratch().polygons.count, 1u);
  EXPECT_EQ(display_.polygons.size(), 1u);
}

TEST_F(GeometryTest, TextureCoordinatesPullTheOuterValuesOntoTexelCentres) {
  // u size code 1 (16 texels, mask 0x7F), v unclamped with code 0.
  struct Case {
    std::array<uint16_t, 3> in, out;
  };
  const Case cases[] = {
      {{0x101, 0x140, 0x17F}, {0x104, 0x140, 0x17C}},
      {{0x104, 0x120, 0x180}, {0x104, 0x120, 0x17C}},
      {{0x105, 0x140, 0x17A}, {0x105, 0x140, 0x17A}},
      {{0x100, 0x100, 0x100}, {0x104, 0x104, 0x104}},
      {{0x100, 0x180, 0x200}, {0x104, 0x180, 0x1FC}},  // the middle value stays on its edge
  };
  PolygonAttribute attr;
  attr.halfwords = {static_cast<uint16_t>(1u << 3 | 0x40u), 0x1111, 0xFFFF, 0xFFFF};
  for (const Case& c : cases) {
    const uint16_t pairs[6] = {c.in[0], 0x101, c.in[1], 0x102, c.in[2], 0x17F};
    TexCoord out[4] = {{}, {}, {}, {9, 9}};
    const PolygonAttribute result = ComputeTextureCoordinates(out, pairs, attr, 3);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(out[i].u, static_cast<float>(c.out[i]) / 128.0f) << i;
    }
    EXPECT_EQ(out[0].v, 0x101 / 64.0f);  // unclamped: only scaled
    EXPECT_EQ(out[2].v, 0x17F / 64.0f);
    EXPECT_EQ(out[3], (TexCoord{9, 9}));
    EXPECT_EQ(result.halfwords[0], 0x0008);
    EXPECT_EQ(result.halfwords[1], 0x1111);
    EXPECT_EQ(result.halfwords[2], 0x1FFF);
    EXPECT_EQ(result.halfwords[3], 0x003F);
  }
  const uint16_t pairs[8] = {};
  TexCoord out[4];
  attr.halfwords[0] = 0x1FFF;
  EXPECT_EQ(ComputeTextureCoordinates(out, pairs, attr, 4).halfwords, (std::array<uint16_t, 4>{0x1F3F, 0x1111, 0xFFFF, 0x3F}));
  attr.halfwords[0] = 0x0FFF;
  EXPECT_EQ(ComputeTextureCoordinates(out, pairs, attr, 4).halfwords, (std::array<uint16_t, 4>{0x033F, 0x1111, 0x1FFF, 0x3F}));
}

TEST_F(GeometryTest, StripsDecodeIntoPolygonsPositionsNormalsAndPairs) {
  const float start[6] = {1, 2, 3, 4, 5, 6};
  StripRecord quad{.mode = 1, .link = 2, .depth = 2, .step = 1, .shading = 0x2A, .normal = {0, 0, 1}, .first = {7, 7, 7}, .second = {8, 8, 8}};
  StripRecord tri2{.mode = 2, .link = 1, .step = -1, .first = {9, 9, 9}, .second = {99, 99, 99}};
  StripRecord tri3{.mode = 3, .link = 3, .first = {10, 10, 10}, .second = {11, 11, 11}};
  StripRecord lead{.mode = 1, .link = 0, .first = {5, 5, 5}, .second = {6, 6, 6}};
  // Attributes: 0 untextured (fourth 0x1234), 1 textured (u code 1, v code 0).
  WriteRegionFiveHalfwords(0, {0x2000 | 0x8000, 0, 0, 0x1234, 0x4000 | 1u << 3, 0, 0, 0});
  // The quad's four pairs (untextured, but it moves the stream), then the triangle's three.
  WriteRegionFiveHalfwords(0x100, {0, 0, 0, 0, 0, 0, 0, 0, 0x180, 0x120, 0x120, 0x118, 0x100, 0x100});

  PreparedGeometry& g = LoadObject(StripWords(start, {lead, quad, tri2, tri3}));
  EXPECT_EQ(g.sourceIndex, 7u);
  EXPECT_EQ(g.objectWordAddress, 0x800000u);
  ASSERT_EQ(g.positions.count, 10u);
  EXPECT_EQ(g.positions[6], (Vec3{9, 9, 9}));  // a one-position triangle appends it twice
  EXPECT_EQ(g.positions[7], (Vec3{9, 9, 9}));
  ASSERT_EQ(g.polygons.count, 3u);
  // The leading link-0 record moved the corners to (c, d) = (2, 3) and left the pairs alone.
  const GeometryPolygon& p0 = g.polygons[0];
  EXPECT_EQ(Corners(p0), (std::vector<uint16_t>{2, 3, 4, 5}));
  EXPECT_EQ(p0.shadingWord, 0x122A);
  EXPECT_EQ(p0.polygonFlags, 0x0400 | 0x1000 | 0x8000);  // bit 13, bit 15 and depth 2
  EXPECT_EQ(p0.texCoordIndex, 0u);
  EXPECT_EQ(p0.normalIndex, 0u);
  EXPECT_EQ(g.normals[0], (Vec3{0, 0, 1}));
  // Link 2 on a quad keeps (c, d); the textured triangle reads the pairs after the quad's four.
  const GeometryPolygon& p1 = g.polygons[1];
  EXPECT_EQ(Corners(p1), (std::vector<uint16_t>{4, 5, 6, 7}));
  EXPECT_EQ(p1.polygonFlags, 0x0800 | kPolygonTriangle);
  EXPECT_EQ(p1.texCoordIndex, 0u);
  ASSERT_EQ(g.texCoords.count, 4u);
  // Pairs p0, p1, p2 = (0x180, 0x120), (0x120, 0x118), (0x100, 0x100), stored p1, p0, p2, p2; u
  // with mask 0x7F (0x180 the maximum on the texture's edge, 0x100 the minimum), v with 0x3F.
  EXPECT_EQ(g.texCoords[0], (TexCoord{0x120 / 128.0f, 0x118 / 64.0f}));
  EXPECT_EQ(g.texCoords[1], (TexCoord{0x17C / 128.0f, 0x120 / 64.0f}));
  EXPECT_EQ(g.texCoords[2], (TexCoord{0x104 / 128.0f, 0x104 / 64.0f}));
  EXPECT_EQ(g.texCoords[3], g.texCoords[2]);
  // Link 1 kept (a, c) = (4, 6); the quad's step of 1 moved to attribute 1, the triangle's -1 back.
  const GeometryPolygon& p2 = g.polygons[2];
  EXPECT_EQ(Corners(p2), (std::vector<uint16_t>{4, 6, 8, 9}));
  EXPECT_EQ(p2.attribute.halfwords[0], 0x2000 | 0x8000);
}

TEST_F(GeometryTest, LinkModesKeepTheirCorners) {
  struct Case {
    uint32_t mode, link;
    std::vector<uint16_t> next;  // corners a, b of the following polygon
  };
  const Case cases[] = {{1, 1, {0, 2}}, {1, 2, {2, 3}}, {1, 3, {3, 1}}, {2, 2, {2, 2}}, {3, 3, {2, 1}}, {3, 1, {0, 2}}};
  WriteRegionFiveHalfwords(0, {0, 0, 0, 0});
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mode << " " << c.link);
    StripRecord first{.mode = c.mode, .link = c.link};
    StripRecord next{.mode = 1, .link = 1};
    PreparedGeometry& g = LoadObject(StripWords({0, 0, 0, 0, 0, 0}, {first, next}));
    ASSERT_EQ(g.polygons.count, 2u);
    EXPECT_EQ(g.polygons[1].cornerA, c.next[0]);
    EXPECT_EQ(g.polygons[1].cornerB, c.next[1]);
  }
}

TEST_F(GeometryTest, AttributeStepsAreSignedFiveBitCounts) {
  for (const auto& [step, attribute] : std::vector<std::pair<int32_t, uint16_t>>{{-1, 1}, {15, 17}, {-16, 0}}) {
    SCOPED_TRACE(step);
    std::vector<uint16_t> attributes(4 * 20, 0);
    for (uint16_t i = 0; i < 20; ++i) attributes[4 * i + 3] = static_cast<uint16_t>(i << 6);
    WriteRegionFiveHalfwords(0, attributes);
    // Start at attribute 2 (a first record of step 2 without polygon), then step.
    StripRecord skip{.mode = 1, .link = 0, .step = 2};
    StripRecord move{.mode = 1, .link = 1, .step = step};
    StripRecord use{.mode = 1, .link = 1};
    PreparedGeometry& g = LoadObject(StripWords({0, 0, 0, 0, 0, 0}, {skip, move, use}));
    if (step == -16) {
      EXPECT_EQ(g.polygons.count, 1u);  // before the stream's start: the build ends there
      continue;
    }
    ASSERT_EQ(g.polygons.count, 2u);
    EXPECT_EQ(g.polygons[1].shadingWord >> 6, attribute + 0u);
  }
}

TEST_F(GeometryTest, BuildsStopAtTheirMemorysEndAndWhenAnArrayIsFull) {
  // A first record of mode 0: two positions and no polygon.
  EXPECT_EQ(LoadObject(StripWords({1, 1, 1, 2, 2, 2}, {})).positions.count, 2u);
  EXPECT_EQ(Scratch().polygons.count, 0u);
  // A strip without end at the end of region 4: the cut-off record is not read.
  std::vector<uint32_t> strip = StripWords({0, 0, 0, 0, 0, 0}, {StripRecord{.mode = 1, .link = 1}});
  strip.resize(6 + 10);
  const uint32_t region_words = kRegionFourWords;
  WriteRegionFourWords(region_words - 6 - 10 - 5, strip);
  WriteRegionFourWords(region_words - 5, {1, 0, 0, 0, 0});
  WriteRegionFiveHalfwords(0, {0, 0, 0, 0});
  LoadObjectGeometry(Work(), Scratch(), {0x800000 + region_words - 21, 0, 0x100}, 0);
  EXPECT_EQ(Scratch().polygons.count, 1u);
  // A textured polygon whose pairs would pass the end of region 5 ends the build.
  WriteRegionFiveHalfwords(0, {0x4000, 0, 0, 0});
  WriteRegionFourWords(0, StripWords({0, 0, 0, 0, 0, 0}, {StripRecord{.mode = 1, .link = 1}}));
  LoadObjectGeometry(Work(), Scratch(), {0x800000, 0, kRegionFiveHalfwords - 4}, 0);
  EXPECT_EQ(Scratch().polygons.count, 0u);
  // A full polygon array: the build stops, and no polygon names an element that was not kept.
  WriteRegionFiveHalfwords(0, {0, 0, 0, 0});
  Scratch().polygons.capacity = 1;
  LoadObject(StripWords({0, 0, 0, 0, 0, 0}, {StripRecord{.mode = 1, .link = 1}, StripRecord{.mode = 1, .link = 1}}));
  EXPECT_EQ(Scratch().polygons.count, 1u);
  EXPECT_EQ(Scratch().normals.count, 2u);
  Scratch().positions.capacity = 3;
  LoadObject(StripWords({0, 0, 0, 0, 0, 0}, {StripRecord{.mode = 1, .link = 1}}));
  EXPECT_EQ(Scratch().polygons.count, 0u);
}

TEST_F(GeometryTest, AddressesResolveToRegionsAndTables) {
  Work().listWordTable[0x7FFA] = 0xAAAA;
  Work().listHalfwordTable[0xFFFF] = 0xBBBB;
  WriteRegionFourWords(0, {0x11111111});
  struct WordCase {
    uint32_t address;
    size_t words;
  };
  for (const WordCase& c : {WordCase{0x7FFA, 6}, WordCase{0x8000, 0}, WordCase{0x800000, 0x1000},
                            WordCase{0x1000000, 0}, WordCase{0x7FFFFF, 0}}) {
    EXPECT_EQ(ResolveObjectWordAddress(Work(), c.address).size(), c.words) << std::hex << c.address;
  }
  EXPECT_EQ(ResolveObjectWordAddress(Work(), 0x7FFA)[0], 0xAAAAu);
  EXPECT_EQ(ResolveObjectWordAddress(Work(), 0x800000)[0], 0x11111111u);
  // From 0x400000 up halfword addresses are lowered by 0x200000 first.
  WriteRegionFiveHalfwords(0x250000, {0xCCCC});
  WriteRegionFiveHalfwords(0x200000, {0xDDDD});
  for (uint32_t h : {0x250000u, 0x450000u}) EXPECT_EQ(ResolveHalfwordAddress(Work(), h)[0], 0xCCCC) << std::hex << h;
  EXPECT_EQ(ResolveHalfwordAddress(Work(), 0x400000)[0], 0xDDDD);
  EXPECT_EQ(ResolveHalfwordAddress(Work(), 0x7FFFFF).size(), 0u);  // past this region's end
  EXPECT_EQ(ResolveHalfwordAddress(Work(), 0x80FFFF)[0], 0xBBBB);
  EXPECT_EQ(ResolveHalfwordAddress(Work(), 0x80FFFF).size(), 1u);
  EXPECT_EQ(ResolveHalfwordAddress(Work(), 0x810000).size(), 0u);
  // A key that leads nowhere gives an empty geometry.
  Scratch().polygons.count = 5;
  LoadObjectGeometry(Work(), Scratch(), {0x1000000, 0, 0}, 0);
  EXPECT_EQ(Scratch().polygons.count, 0u);
  EXPECT_EQ(Scratch().positions.count, 0u);
}

// --- table loads through the interpreter ------------------------------------------------------

TEST_F(GeometryTest, TableLoads) {
  ListAssembler list;
  list.Command(4, {0xFFFE, 3, 0x10001, 0x20002, 0x30003});
  list.Command(5, {0x00018005, 2, 0xDEADBEEF, 0xFEEDFACE});
  list.Command(6, {30, 3, 0x01010101, 0, 0x02020202, 0, 0x03030303, 0});
  list.Command(6, {30, 2, 0x0A141E28, 0xFFFFFFFF, 0x05060708, 0});
  list.End(15);
  Run(list);
  EXPECT_EQ(display_.handOvers.size(), 1u);  // every command kept its length
  EXPECT_EQ(Work().listHalfwordTable[0xFFFE], 0x0001);
  EXPECT_EQ(Work().listHalfwordTable[0xFFFF], 0x0002);
  EXPECT_EQ(Work().listHalfwordTable[0], 0);
  EXPECT_EQ(Work().listWordTable[5], 0xDEADBEEFu);
  EXPECT_EQ(Work().listWordTable[6], 0xFEEDFACEu);
  const LightingEntry& e = Work().lightingTable[30];
  EXPECT_EQ(e.diffuseWeight, 40.0f);
  EXPECT_EQ(e.ambientLevel, 30.0f);
  EXPECT_EQ(e.specularWeight, 20.0f);
  EXPECT_EQ(e.exponentCode, 10u);
  EXPECT_EQ(Work().lightingTable[31].diffuseWeight, 8.0f);  // and not the 3s of the refused load
  EXPECT_EQ(Work().lightingTable[29].diffuseWeight, 0.0f);
}

TEST_F(GeometryTest, DrawsPrepareMissesLiveAndGroupsWithoutNormals) {
  WriteRegionFiveHalfwords(0, {0, 0, 0, 0});
  WriteRegionFourWords(0, StripWords({0, 0, 0, 1, 1, 1}, {StripRecord{.mode = 1, .link = 1, .first = {2, 2, 2}}}));
  Run(ListAssembler().DrawObject(0x100, 0, 0x800000, 9, 3).End(15));
  EXPECT_EQ(Scratch().sourceIndex, 0xFFFFFFFFu);
  EXPECT_EQ(Scratch().polygons.count, 1u);
  EXPECT_EQ(Scratch().normals.count, 1u);
  // The polygon went to the board display with the command's polygon mode, and its four
  // vertices with the hand-over.
  ASSERT_EQ(display_.polygons.size(), 1u);
  EXPECT_EQ(display_.polygons[0].record.polygon_mode, 3u);
  ASSERT_EQ(display_.handOvers.size(), 1u);
  EXPECT_EQ(display_.handOvers[0].count, 4u);
  // A key in the table is not decoded.
  Work().preparedEntries = {Entry(0x800000, 0, 0x100, 3)};
  Scratch().polygons.count = 0;
  Run(ListAssembler().DrawObject(0x100, 0, 0x800000, 9).End(15));
  EXPECT_EQ(Scratch().polygons.count, 0u);
  // An inline group: its start pair, one quad, and no normals.
  ListAssembler group;
  using test::display::F32;
  group.DrawStripGroup(0x100, 0, {1, 1, 1, 2, 2, 2}, {{0x101, 7, 7, F32(3), F32(3), F32(3), F32(4), F32(4), F32(4)}}, 0x100);
  Run(group.End(15));
  EXPECT_EQ(Scratch().sourceIndex, 0xFFFFFFFFu);
  EXPECT_EQ(Scratch().objectWordAddress, 0xFFFFFFFFu);
  ASSERT_EQ(Scratch().polygons.count, 1u);
  EXPECT_EQ(Scratch().normals.count, 0u);
  EXPECT_EQ(Scratch().positions[0], (Vec3{1, 1, 1}));
  EXPECT_EQ(Scratch().positions[3], (Vec3{4, 4, 4}));
  EXPECT_EQ(display_.calls.back(), "FinishFrameBatches 4");
  EXPECT_EQ(Work().convertedVertices[0].colour, 0xFFFFFFFFu);  // strip groups are white
}

// Words 1 and 2 of an inline strip record are not read: whatever they hold (a command word,
// set low bits, all ones), the group's polygon, positions and converted vertices are those
// of the group with zeros there.
TEST_F(GeometryTest, AStripRecordsWordsOneAndTwoChangeNothing) {
  using test::display::F32;
  WriteRegionFiveHalfwords(0, {0, 0, 0, 0});
  const auto draw = [&](uint32_t word1, uint32_t word2) {
    display_.Clear();
    ListAssembler group;
    group.DrawStripGroup(0x100, 0, {1, 1, 1, 2, 2, 2},
                         {{0x101, word1, word2, F32(3), F32(3), F32(3), F32(4), F32(4), F32(4)}}, 0x100);
    Run(group.End(15));
    EXPECT_EQ(Scratch().polygons.count, 1u);
    std::vector<uint8_t> picture(reinterpret_cast<const uint8_t*>(Work().convertedVertices.data()),
                                 reinterpret_cast<const uint8_t*>(Work().convertedVertices.data() + 4));
    for (uint32_t i = 0; i < Scratch().positions.count; ++i) {
      const Vec3& p = Scratch().positions[i];
      for (float f : {p.x, p.y, p.z}) picture.push_back(static_cast<uint8_t>(f));
    }
    return std::make_pair(display_.calls, picture);
  };
  const auto plain = draw(0, 0);
  ASSERT_EQ(plain.first.back(), "FinishFrameBatches 4");
  const std::pair<uint32_t, uint32_t> cases[] = {
      {7, 7}, {3, 3}, {0xFFFFFFFF, 0xFFFFFFFF}, {ListAssembler::CommandWord(15), ListAssembler::CommandWord(2)}};
  for (const auto& [word1, word2] : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << word1 << " " << word2);
    EXPECT_EQ(draw(word1, word2), plain);
  }
}

}  // namespace
}  // namespace title::display
