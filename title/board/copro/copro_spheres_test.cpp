// The sphere sets and point tables through the reception with our command table, scenes
// written by the scene builder.
#include <gtest/gtest.h>

#include <vector>

#include "rex/base/log.h"
#include "testing/copro/copro_harness.h"
#include "testing/copro/scene_builder.h"
#include "title/board/copro/copro.h"
#include "title/board/copro/copro_constants.h"
#include "testing/copro/copro_numbers.h"

namespace title::board {
namespace {

using namespace test::copro;

using test::copro::AsFloat;
using test::copro::CoproHarness;
using test::copro::F;
using test::copro::SceneBuilder;
using Words = std::vector<uint32_t>;

const AffineMatrix kIdentity = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
constexpr uint32_t kAll = 0xFFFFFFFF;

class CoproSpheresTest : public ::testing::Test {
 protected:
  CoproState& s() { return h_.state(); }
  Words Contacts(uint32_t mode, uint32_t flags0, uint32_t flags1, uint32_t depth0 = 0, uint32_t depth1 = 0,
                 uint32_t enable0 = kAll, uint32_t enable1 = kAll) {
    return h_.Run(kCoproSweptSphereContactsCommand, {mode, flags0, flags1, depth0, depth1, enable0, enable1});
  }
  CoproHarness h_;
  SceneBuilder scene_{h_};
};

TEST_F(CoproSpheresTest, PointStoreTransformsAndKeepsThePreviousValue) {
  h_.Send({kCoproResetMatrixStackCommand});
  StoreMatrixTo(s(), CurrentMatrix(s()), {1, 0, 0, 0, 1, 0, 0, 0, 1, 10, 20, 30});
  h_.SetShared(kPointTable0 + 9, 0x11);
  h_.Send({kCoproSelectPointTableCommand, 2});
  h_.Send({kCoproStorePointCommand, F(1), F(2), F(3), 9});
  EXPECT_EQ((Words{h_.Shared(16009), h_.Shared(16010), h_.Shared(16011)}), (Words{F(11), F(22), F(33)}));
  EXPECT_EQ(h_.Shared(16105), 0x11u);
  h_.Send({kCoproSelectPointTableCommand, 1});
  EXPECT_EQ(h_.Data(kPointTableBaseWord), kPointTable1);
  // Before any selection the base is 0.
  h_.Reset();
  StoreMatrixTo(s(), CurrentMatrix(s()), kIdentity);
  h_.Send({kCoproStorePointCommand, F(7), F(8), F(9), 4});
  EXPECT_EQ(h_.Shared(4), F(7));
}

// --- broad phase ----------------------------------------------------------------------------------

TEST_F(CoproSpheresTest, BroadPhaseKeepsPairsOverlappingOnAllThreeAxes) {
  for (uint32_t k = 0; k < 32; ++k) scene_.Candidates(k, 0x1234);
  h_.SetShared(kGroupContactTableWord + 3, 9);
  h_.Send({kCoproSweptSphereBroadPhaseCommand, 0, 0, 7, 8});
  for (uint32_t k = 0; k < 32; ++k) EXPECT_EQ(scene_.Candidate(k), 0u);  // all radii zero
  EXPECT_EQ(scene_.GroupRow(3), 0u);
  EXPECT_EQ(h_.Data(kSphereModeAWord), 7u);
  EXPECT_EQ(h_.Data(kSphereModeBWord), 8u);
  // Two resting spheres at one point; a set-1 sphere off the grid's start gets nothing.
  scene_.Turned(0, 0, {0, 0, 0}, {0, 0, 0}).SphereData(0, 0, 1);
  scene_.Turned(1, 0, {0, 0, 0}, {0, 0, 0}).SphereData(1, 0, 1);
  scene_.Turned(0, 1, {-1023, 0, 0}, {-1023, 0, 0}).SphereData(0, 1, 1);
  scene_.Turned(1, 1, {-1024, 0, 0}, {-1024, 0, 0}).SphereData(1, 1, 1);
  h_.Send({kCoproSweptSphereBroadPhaseCommand, 0, 0, 0, 0});
  EXPECT_EQ(scene_.Candidate(0), 1u);
  EXPECT_EQ(scene_.Candidate(1), 0u);
  EXPECT_EQ(scene_.Candidate(2), 0u);
}

TEST_F(CoproSpheresTest, BroadPhaseEdgeCellsAreNotAccumulated) {
  // Set-1 sphere 0 ends (and starts) in cell 63: only set-0 spheres starting in 63 count.
  scene_.Turned(1, 0, {1000, 0, 0}, {1000, 0, 0}).SphereData(1, 0, 1);
  scene_.Turned(0, 0, {1000, 0, 0}, {1000, 0, 0}).SphereData(0, 0, 1);  // cell 63
  scene_.Turned(0, 1, {900, 0, 0}, {1010, 0, 0}).SphereData(0, 1, 1);   // cells 60-63
  // Set-1 sphere 1 starts in cell 0: only set-0 spheres ending in 0 count.
  scene_.Turned(1, 1, {-1000, 0, 0}, {-1000, 0, 0}).SphereData(1, 1, 1);
  scene_.Turned(0, 2, {-1000, 0, 0}, {-1000, 0, 0}).SphereData(0, 2, 1);  // cell 0
  scene_.Turned(0, 3, {-1010, 0, 0}, {-900, 0, 0}).SphereData(0, 3, 1);   // cells 0-3
  h_.Send({kCoproSweptSphereBroadPhaseCommand, 0, 0, 0, 0});
  EXPECT_EQ(scene_.Candidate(0), 0x1u);
  EXPECT_EQ(scene_.Candidate(1), 0x4u);
}

// Grid coordinates are x / 32 + 32, below 64. A set-0 sphere sweeping from x = -1000 to 1000
// starts in cell 0 and ends in cell 63. The set-1 sphere at x = 1023 (radius 1) starts inside
// the grid, at 63.94, but ends on the limit, at exactly 64: it gets nothing, though read as a
// cell its end would wrap to cell 0, where the sweeping sphere starts.
TEST_F(CoproSpheresTest, ASphereEndingOnTheGridLimitGetsNothing) {
  scene_.Turned(0, 0, {-1000, 0, 0}, {1000, 0, 0}).SphereData(0, 0, 1);
  scene_.Turned(1, 0, {1023, 0, 0}, {1023, 0, 0}).SphereData(1, 0, 1);
  scene_.Turned(1, 1, {0, 0, 0}, {0, 0, 0}).SphereData(1, 1, 1);
  h_.Send({kCoproSweptSphereBroadPhaseCommand, 0, 0, 0, 0});
  EXPECT_EQ(scene_.Candidate(0), 0u);
  EXPECT_EQ(scene_.Candidate(1), 1u);  // inside the grid the sweep is found
}

TEST_F(CoproSpheresTest, ScaleMaskBitsGoToSpheresWithRadiiAndOnlyToTheXPass) {
  scene_.RadiusScale(0, 100);
  scene_.Turned(0, 1, {0, 0, 0}, {0, 0, 0}).SphereData(0, 1, 1);  // sphere 0 has no radius
  scene_.Turned(1, 0, {60, 0, 0}, {60, 0, 0}).SphereData(1, 0, 1);
  scene_.Turned(1, 1, {0, 60, 0}, {0, 60, 0}).SphereData(1, 1, 1);
  struct Case { uint32_t mask_a, mode_a, expected0, expected1; };
  // Mask 2: bit 0 (clear) goes to sphere 1 on the x pass, bit 1 on the y pass.
  for (const Case& c : {Case{0, 0, 0, 0}, Case{1, 0, 0x2, 0}, Case{1, 4, 0, 0}, Case{2, 0, 0, 0x2}}) {
    SCOPED_TRACE(c.mask_a);
    h_.Send({kCoproSweptSphereBroadPhaseCommand, c.mask_a, 0, c.mode_a, 0});
    EXPECT_EQ(scene_.Candidate(0), c.expected0);
    EXPECT_EQ(scene_.Candidate(1), c.expected1);
  }
}

// --- narrow phase and groups -------------------------------------------------------------------------

TEST_F(CoproSpheresTest, PairsAtTwoAndOneAndAHalfApart) {
  scene_.Turned(1, 0, {0, 0, 0}, {0, 0, 0}).SphereData(1, 0, 1);
  scene_.Turned(0, 0, {2, 0, 0}, {2, 0, 0}).SphereData(0, 0, 1);
  scene_.PairTables().Candidates(0, 1);
  EXPECT_EQ(Contacts(0, 0, 0), (Words{1, 0, 0, 0}));
  EXPECT_EQ(scene_.Refined(0), 0u);
  scene_.Turned(0, 0, {1.5f, 0, 0}, {1.5f, 0, 0});
  EXPECT_EQ(Contacts(0, 0, 0), (Words{1, 1, F(0.5f), 0}));
  EXPECT_EQ(scene_.Refined(0), 1u);
  EXPECT_EQ(h_.Data(kLastHitPairWord), 32u);
  EXPECT_EQ(h_.Data(kLastHitPairWord + 1), 32u);
  // The depth masks zero the pair's depth.
  EXPECT_EQ(Contacts(0, 0, 0, 1, 1), (Words{1, 1, 0, 0}));
  // Directly above each other: modes 4 and 5 measure the vertical room.
  scene_.Turned(0, 0, {0, -0.5f, 0}, {0, -0.5f, 0});
  EXPECT_EQ(Contacts(4, 0, 0), (Words{1, 1, 0, F(1.5f)}));
  EXPECT_EQ(Contacts(5, 0, 0), (Words{1, 1, 0, F(2.5f)}));
}

TEST_F(CoproSpheresTest, SweptPairsTestTheirPathsAndAddNoDepth) {
  scene_.Turned(1, 3, {0, 0, 0}, {0, 0, 0}).SphereData(1, 3, 1);
  scene_.Turned(0, 6, {3, 0, 0}, {-3, 0, 0}).SphereData(0, 6, 1).RadiusScale(0, 1);
  scene_.PairTables().Candidates(3, 1u << 6);
  EXPECT_EQ(Contacts(0, 0, 0), (Words{1, 0, 0, 0}));  // apart now
  EXPECT_EQ(Contacts(0, 1u << 6, 0), (Words{1, 1, 0, 0}));  // the paths crossed
  EXPECT_EQ(Contacts(0, 0, 1u << 3), (Words{1, 1, 0, 0}));  // set 1 swept against every j
  EXPECT_EQ(h_.Data(kLastHitPairWord), 32u - 6);
  EXPECT_EQ(h_.Data(kLastHitPairWord + 1), 32u - 3);
}

// Radii of 1, centres 3 apart, not moving: apart (1 + 1 < 3) unless a flagged sphere's radius
// is scaled by its own set's factor 3 (3 + 1 > 3); a scale-mode word of 4 for that set keeps
// the radius. Flagged pairs are swept, so a hit adds no depth.
TEST_F(CoproSpheresTest, FlaggedRadiiScaleByTheirSetsFactorUnlessItsModeIsFour) {
  scene_.Turned(1, 0, {0, 0, 0}, {0, 0, 0}).SphereData(1, 0, 1);
  scene_.Turned(0, 0, {3, 0, 0}, {3, 0, 0}).SphereData(0, 0, 1);
  struct Case {
    uint32_t flags0, flags1, mode0, mode1;
    float scale0, scale1;
    uint32_t hits;
  };
  const Case cases[] = {
      {1, 0, 0, 0, 3, 1, 1}, {1, 0, 4, 0, 3, 1, 0}, {1, 0, 0, 4, 3, 1, 1}, {1, 0, 0, 0, 1, 3, 0},
      {0, 1, 0, 0, 1, 3, 1}, {0, 1, 0, 4, 1, 3, 0}, {0, 1, 4, 0, 1, 3, 1}, {0, 1, 0, 0, 3, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.flags0 << " " << c.flags1 << " " << c.mode0 << " " << c.mode1 << " "
                                    << c.scale0 << " " << c.scale1);
    scene_.RadiusScale(0, c.scale0).RadiusScale(1, c.scale1).PairTables().Candidates(0, 1);
    h_.SetData(kSphereModeAWord, c.mode0);
    h_.SetData(kSphereModeBWord, c.mode1);
    EXPECT_EQ(Contacts(0, c.flags0, c.flags1), (Words{1, c.hits, 0, 0}));
  }
}

TEST_F(CoproSpheresTest, SpheresThatTakeNoPartKeepTheirBits) {
  scene_.Turned(1, 0, {0, 0, 0}, {0, 0, 0}).SphereData(1, 0, 1);
  scene_.Turned(0, 0, {9, 0, 0}, {9, 0, 0}).SphereData(0, 0, 1);
  scene_.PairTables().Candidates(0, 0x3).Candidates(1, 0x5);  // set-0 sphere 1 has no radius
  EXPECT_EQ(Contacts(0, 0, 0), (Words{1, 0, 0, 0}));
  EXPECT_EQ(scene_.Refined(0), 0x2u);
  EXPECT_EQ(scene_.Refined(1), 0x5u);  // set-1 sphere 1 has no radius
  EXPECT_EQ(Contacts(0, 0, 0, 0, 0, kAll, 0), (Words{0, 0, 0, 0}));  // set 1 not enabled
  EXPECT_EQ(scene_.Refined(0), 0x3u);
  for (uint32_t k = 0; k < 32; ++k) scene_.Candidates(k, 0);
  EXPECT_EQ(Contacts(0, 0, 0), (Words{0, 0, 0, 0}));
  for (uint32_t k = 0; k < 32; ++k) EXPECT_EQ(scene_.Refined(k), 0u);
}

TEST_F(CoproSpheresTest, ContactGroupsFoldTheKeptPairs) {
  h_.SetShared(kRefinedCandidateTableWord + 5, 0x3);
  scene_.SphereData(1, 5, 1, 2).SphereData(0, 0, 1, 1).SphereData(0, 1, 1, 3);
  MarkContactGroups(s(), 0, 0);
  EXPECT_EQ(scene_.GroupRow(1), 4u);
  EXPECT_EQ(scene_.GroupRow(3), 4u);
  // Bit 5 of mask B keeps set-0 spheres 30 and 31 from marking sphere 5's group; bit 30 of
  // mask A keeps sphere 30 from marking the groups of set-1 spheres 30 and 31.
  for (uint32_t w = 0; w < 16; ++w) h_.SetShared(kGroupContactTableWord + w, 0);
  h_.SetShared(kRefinedCandidateTableWord + 5, 0xC0000001);
  h_.SetShared(kRefinedCandidateTableWord + 30, 0x40000000);
  scene_.SphereData(0, 30, 1, 6).SphereData(0, 31, 1, 7).SphereData(1, 30, 1, 9);
  MarkContactGroups(s(), 1u << 30, 1u << 5);
  EXPECT_EQ(scene_.GroupRow(1), 4u);
  EXPECT_EQ(scene_.GroupRow(6), 0u);
  EXPECT_EQ(scene_.GroupRow(7), 0u);
  MarkContactGroups(s(), 0, 0);
  EXPECT_EQ(scene_.GroupRow(6), 4u | (1u << 9));
}

TEST_F(CoproSpheresTest, ClosestApproachOfTwoMovingCentres) {
  // Data words 0x413-0x415 hold set 1's previous centre; words i + 96.. set 0's.
  const uint32_t i = 0x340;
  const auto place = [&](CoproPoint prev1, CoproPoint prev0) {
    h_.SetDataFloat(0x413, prev1.x);
    h_.SetDataFloat(0x414, prev1.y);
    h_.SetDataFloat(0x415, prev1.z);
    h_.SetDataFloat(i + 96, prev0.x);
    h_.SetDataFloat(i + 97, prev0.y);
    h_.SetDataFloat(i + 98, prev0.z);
  };
  // Swapping places through each other: previous offset D = (2, 0, 0), current -D.
  place({1, 0, 0}, {-1, 0, 0});
  CoproPoint v{-2, 0, 0};
  EXPECT_EQ(ClosestApproachSquared(s(), i, {-2, 0, 0}, v), 0.0f);
  // Moving apart: current offset 2D; the start is closest.
  v = {4, 0, 0};
  EXPECT_EQ(ClosestApproachSquared(s(), i, {4, 0, 0}, v), 4.0f);
  EXPECT_EQ(v.x, 4.0f);
  // Approaching all the way: the current offset.
  v = {1, 0, 0};
  EXPECT_EQ(ClosestApproachSquared(s(), i, {1, 0, 0}, v), 1.0f);
}

TEST_F(CoproSpheresTest, OneFrameOfCollisionFromTheScene) {
  // Set 0: sphere 0 moves from the origin to (10, 0, 0); sphere 1 rests at (100, 0, 0).
  // Set 1: sphere 0 rests at (5, 3, 0); sphere 1 at (-50, 0, 0). All radius 2.
  scene_.SphereData(0, 0, 2, 1).SphereData(0, 1, 2, 2).SphereData(1, 0, 2, 3).SphereData(1, 1, 2, 4);
  scene_.RadiusScale(0, 1).RadiusScale(1, 1).PairTables();
  h_.Send({kCoproResetMatrixStackCommand});
  h_.Send({kCoproLoadMatrixCommand, F(1), 0, 0, 0, F(1), 0, 0, 0, F(1), 0, 0, 0});
  h_.Send({kCoproSelectPointTableCommand, 0});
  for (const CoproPoint& p : {CoproPoint{0, 0, 0}, CoproPoint{10, 0, 0}}) {
    h_.Send(SceneBuilder::StoreCentre(0, p));
    h_.Send(SceneBuilder::StoreCentre(1, {100, 0, 0}));
  }
  h_.Send({kCoproSelectPointTableCommand, 1});
  for (int frame = 0; frame < 2; ++frame) {
    h_.Send(SceneBuilder::StoreCentre(0, {5, 3, 0}));
    h_.Send(SceneBuilder::StoreCentre(1, {-50, 0, 0}));
  }
  h_.Send({kCoproRotateSphereSetsCommand, F(1), 0, 0, 0, 0});
  h_.Send({kCoproSweptSphereBroadPhaseCommand, 0, 0, 0, 0});
  EXPECT_EQ(scene_.Candidate(0), 0x1u);
  for (uint32_t k = 1; k < 32; ++k) EXPECT_EQ(scene_.Candidate(k), 0u) << k;
  // Unswept the pair is apart (|(5, 3) - (10, 0)|^2 = 34 >= 16); swept it comes within 3.
  EXPECT_EQ(Contacts(0, 0, 0), (Words{1, 0, 0, 0}));
  EXPECT_EQ(scene_.Refined(0), 0u);
  EXPECT_EQ(Contacts(0, 1, 0), (Words{1, 1, 0, 0}));
  EXPECT_EQ(scene_.Refined(0), 0x1u);
  EXPECT_EQ(scene_.GroupRow(1), 1u << 3);
  for (uint32_t w : {0u, 2u, 3u, 4u}) EXPECT_EQ(scene_.GroupRow(w), 0u);
}

// --- point tests ----------------------------------------------------------------------------------

TEST_F(CoproSpheresTest, ProjectedPointsSortIntoTwoMasks) {
  const std::vector<CoproPoint> points = {{3, 5, -7}, {15, 5, 0}, {25, 5, 0}, {3, -5, 0}, {30, -5, 0},
                                          {1, -0.0f, 1}, {3, 0, 4}};
  for (uint32_t n = 0; n < 16; ++n) h_.SetData(kProjectionPointWord + 0x100 + n, n < points.size() ? n : 0);
  for (uint32_t v = 0; v < points.size(); ++v) {
    h_.SetSharedFloat(kPointTable1 + 3 * v, points[v].x);
    h_.SetSharedFloat(kPointTable1 + 3 * v + 1, points[v].y);
    h_.SetSharedFloat(kPointTable1 + 3 * v + 2, points[v].z);
  }
  // Square: A {0, 5 (d 1 but y = -0 goes to B's test: 1 < 20, neither), 6, the repeats of 0}.
  Words got = h_.Run(kCoproClassifyProjectedPointsCommand, {7, 0, 0, 0, F(10), F(20)});
  EXPECT_EQ(got[0], 0xFF80u | 0x1 | 0x40);
  EXPECT_EQ(got[1], 0x4u | 0x10);
  // Round, factor 1: (3, 0, 4) has d = 5, (15, 5, 0) has 15.
  got = h_.Run(kCoproClassifyProjectedPointsCommand, {1, 1, 0, 0, F(5), F(15)});
  EXPECT_EQ(got[0] & 0x40, 0x40u);
  EXPECT_EQ(got[1] & 0x2, 0x2u);
  // Projection along (1, -1, 0): (0, 2, 0) lands at x = 2.
  h_.SetSharedFloat(kPointTable1, 0);
  h_.SetSharedFloat(kPointTable1 + 1, 2);
  h_.SetSharedFloat(kPointTable1 + 2, 0);
  got = h_.Run(kCoproClassifyProjectedPointsCommand, {1, 0, F(1), 0, F(2), F(20)});
  EXPECT_EQ(got[0] & 1, 1u);
  got = h_.Run(kCoproClassifyProjectedPointsCommand, {1, 0, F(1), 0, F(1.9f), F(20)});
  EXPECT_EQ(got[0] & 1, 0u);
}

TEST_F(CoproSpheresTest, PointsOutsideTheSquareBoundary) {
  h_.SetDataFloat(kBoundaryHalfWidthWord, 10);
  h_.SetSharedFloat(kPointTable0 + 0, 10);      // x on the boundary: inside
  h_.SetSharedFloat(kPointTable0 + 3 + 2, 10);  // z on the boundary: outside
  h_.SetSharedFloat(kPointTable0 + 6, -10.5f);
  h_.SetSharedFloat(kPointTable0 + 9 + 1, 1e9f);  // y is not read
  EXPECT_EQ(h_.Run(kCoproCountPointsOutsideCommand, {0, 0, 0}), (Words{2}));
  EXPECT_EQ(h_.Run(kCoproCountPointsOutsideCommand, {0, F(1), 0}), (Words{2}));  // -10.5 moves in, 10 out
  EXPECT_EQ(h_.Run(kCoproCountPointsOutsideCommand, {0, F(-1), F(1)}), (Words{2}));
  for (uint32_t v = 0; v < 40; ++v) h_.SetSharedFloat(kPointTable1 + 3 * v, 50);
  EXPECT_EQ(h_.Run(kCoproCountPointsOutsideCommand, {5, 0, 0}), (Words{32}));
}

// --- box query ---------------------------------------------------------------------------------------

class CoproBoxTest : public CoproSpheresTest {
 protected:
  // Parameters: level B, level A, half width, height, set word.
  Words Query(float w, float height, uint32_t set_word = 0, float level_a = 0.5f, float level_b = -0.5f) {
    return h_.Run(kCoproBoundaryTestCommand, {F(level_b), F(level_a), F(w), F(height), set_word});
  }
  static Words Escapes(const Words& r) { return Words(r.begin() + 10, r.begin() + 14); }
};

TEST_F(CoproBoxTest, NoSphereGivesClearancesOf100) {
  const Words r = Query(3, 10);
  ASSERT_EQ(r.size(), 22u);
  for (uint32_t k = 0; k < 22; ++k) EXPECT_EQ(r[k], (k >= 14 && k < 18) ? 0x42C80000u : 0u) << k;
}

TEST_F(CoproBoxTest, OneSphereAtTheCentreAndAtXTwoAndAHalf) {
  scene_.Sphere(0, 0, {0, 0, 0}, {0, 0, 0}, 1, 5);
  Words r = Query(3, 10);
  EXPECT_EQ(r[0], 1u);   // bottom -1 at or below the floor 0
  EXPECT_EQ(r[1], 1u);   // top 1 at or below the top level 2
  EXPECT_EQ(r[4], 0u);   // inside
  EXPECT_EQ(r[5], F(1));
  for (uint32_t f = 0; f < 4; ++f) EXPECT_EQ(r[14 + f], F(2)) << f;
  EXPECT_EQ(Escapes(r), (Words{0, 0, F(4), 0}));
  EXPECT_EQ(r[18], 1u << 5);
  scene_.Sphere(0, 0, {2.5f, 0, 0}, {0, 0, 0}, 1, 5);
  r = Query(3, 10);
  EXPECT_EQ(r[4], 1u);
  EXPECT_EQ(r[6], F(0.5f));     // overhang beyond +x
  EXPECT_EQ(r[14], 0x42C80000u);  // no clearance to +x
  EXPECT_EQ(r[15], F(4.5f));
  EXPECT_EQ(Escapes(r), (Words{0, 0, 0, 0}));
  EXPECT_EQ(r[19], 1u << 5);
  // The mask report replaces the overhangs when every hit sphere is outside.
  r = Query(3, 10, 0x80000000);
  EXPECT_EQ((Words(r.begin() + 6, r.begin() + 10)), (Words{1, 1, 1, 1}));
}

TEST_F(CoproBoxTest, TouchingHeightAndSetChoice) {
  scene_.Sphere(0, 0, {2, 0, 0}, {0, 0, 0}, 1);  // reaches x = 3 = w exactly
  Words r = Query(3, 10);
  EXPECT_EQ(r[4], 0u);
  EXPECT_EQ(r[6], F(TitleCoproConstants().boxTouchValue));
  // A bottom equal to the height is no hit, but its top still counts.
  scene_.Sphere(0, 0, {0, 11, 0}, {0, 0, 0}, 1);
  r = Query(3, 10);
  EXPECT_EQ(r[0] | r[1] | r[2] | r[3], 0u);
  EXPECT_EQ(r[5], F(12));
  // Set word 2: set 1's spheres with set 0's group words.
  scene_.Sphere(1, 4, {0, 0, 0}, {0, 0, 0}, 1, 9).SphereData(0, 4, 0, 3);
  r = Query(3, 10, 2);
  EXPECT_EQ(r[0], 1u << 4);
  EXPECT_EQ(r[18], 1u << 3);
  EXPECT_EQ(h_.Data(kBoxSetSelectorWord), 2u);
  EXPECT_EQ(h_.Data(0x803), kPointTable1);
}

// --- probes and the turn of the sets ------------------------------------------------------------------

TEST_F(CoproSpheresTest, ProbeTouchesBothSets) {
  EXPECT_EQ(h_.Run(kCoproProbeSphereSetsCommand, {0, 0, 0, 0}), (Words{0, 0, kAll, 0, 0, 0, 0, 0, 0}));
  scene_.Sphere(0, 5, {1, 0, 0}, {0, 0, 0}, 2, 4);
  EXPECT_EQ(h_.Run(kCoproProbeSphereSetsCommand, {0, 0, 0, 0}),
            (Words{F(0.5f), 0, 0, 5, 4, 0x20, 0x10, 0, 0}));
  scene_.Sphere(1, 3, {0, 0, 1}, {0, 0, 0}, 3, 6);
  EXPECT_EQ(h_.Run(kCoproProbeSphereSetsCommand, {0, 0, 0, F(1)}),
            (Words{F(1.0f - 1.0f / 3.0f), F(0.75f), 1, 3, 6, 0x20, 0x10, 0x8, 0x40}));
  // Beyond the far distance of sphere 13 nothing of a set is tested.
  EXPECT_EQ(h_.Run(kCoproProbeSphereSetsCommand, {F(500), 0, 0, F(1000)}), (Words{0, 0, kAll, 0, 0, 0, 0, 0, 0}));
}

// A probe of radius 1 at the origin: set-0 sphere 3 (radius 2, centre 3 away) just touches it,
// which is a hit with weight 0; sphere 7 (radius 1) at the probe's centre is hit with weight 1
// and comes last. Sphere 3's group 4 gives bit 4; sphere 7's group 40 has bit 5 set and gives
// nothing, though it is the group reported for the last hit.
TEST_F(CoproSpheresTest, ATouchIsAHitAndGroupsFrom32On) {
  scene_.Sphere(0, 3, {3, 0, 0}, {0, 0, 0}, 2, 4).Sphere(0, 7, {0, 0, 0}, {0, 0, 0}, 1, 40);
  EXPECT_EQ(h_.Run(kCoproProbeSphereSetsCommand, {0, 0, 0, F(1)}), (Words{0, 0, 0, 7, 40, 0x88, 0x10, 0, 0}));
}

// The hit is decided by the last touch's weight, not by the masks: a last touch of weight
// exactly 0 (the probe of radius 1 three away from a sphere of radius 2) leaves the hit set and
// the group word as the set before left them, though its sphere is in the mask and is the
// last index.
TEST_F(CoproSpheresTest, ALastTouchOfWeightZeroLeavesTheHitAsItWas) {
  const float two_thirds = 1.0f - 1.0f / 3.0f;
  // Set 0's only touch weighs 0: no hit at all.
  scene_.Sphere(0, 3, {3, 0, 0}, {0, 0, 0}, 2, 4);
  EXPECT_EQ(h_.Run(kCoproProbeSphereSetsCommand, {0, 0, 0, F(1)}), (Words{0, 0, kAll, 3, 0, 0x8, 0x10, 0, 0}));
  // A later set-0 sphere with weight: set 0 is hit, with its group word.
  scene_.Sphere(0, 5, {1, 0, 0}, {0, 0, 0}, 2, 4);
  EXPECT_EQ(h_.Run(kCoproProbeSphereSetsCommand, {0, 0, 0, F(1)}),
            (Words{F(two_thirds), 0, 0, 5, 4, 0x28, 0x10, 0, 0}));
  // Set 1's only touch weighs 0: the hit stays set 0's, the index is set 1's.
  scene_.Sphere(1, 3, {0, 0, 3}, {0, 0, 0}, 2, 6);
  EXPECT_EQ(h_.Run(kCoproProbeSphereSetsCommand, {0, 0, 0, F(1)}),
            (Words{F(two_thirds), 0, 0, 3, 4, 0x28, 0x10, 0x8, 0x40}));
  // Set 0's last touch now weighs 0 too: neither set counts as hit.
  scene_.Sphere(0, 9, {0, 0, -3}, {0, 0, 0}, 2, 2);
  EXPECT_EQ(h_.Run(kCoproProbeSphereSetsCommand, {0, 0, 0, F(1)}),
            (Words{F(two_thirds), 0, kAll, 3, 0, 0x228, 0x14, 0x8, 0x40}));
}

TEST_F(CoproSpheresTest, TurnWritesTheRelativeCopies) {
  scene_.Sphere(0, 0, {1, 2, 0}, {0, 0, 1}, 1).Sphere(1, 31, {5, 5, 5}, {4, 4, 4}, 1);
  h_.Send({kCoproRotateSphereSetsCommand, F(3), F(4), 0, 0, 0});
  EXPECT_EQ(h_.Shared(kPointTable0 + 192), F(0.6f));
  EXPECT_EQ(h_.Shared(kPointTable0 + 193), F(2));
  EXPECT_EQ(h_.Shared(kPointTable0 + 194), F(-0.8f));
  EXPECT_EQ(h_.Shared(kPointTable0 + 288), F(0.8f));  // previous (0, 0, 1): x = z*s
  h_.Send({kCoproRotateSphereSetsCommand, F(1), 0, F(1), F(1), F(1)});
  EXPECT_EQ((Words{h_.Shared(kPointTable1 + 192 + 93), h_.Shared(kPointTable1 + 192 + 94),
                   h_.Shared(kPointTable1 + 192 + 95)}),
            (Words{F(4), F(4), F(4)}));
  EXPECT_EQ(h_.Shared(kPointTable1 + 288 + 93), F(3));
}

// --- hostile indexes -----------------------------------------------------------------------------------

TEST_F(CoproSpheresTest, IndexesFromTheMainCpuStayInsideTheMemories) {
  rex::log::ScopedCapture capture;
  for (uint32_t n = 0; n < 16; ++n) {
    h_.SetData(kProjectionPointWord + n, 0xFFFFFFF0 + n);
    h_.SetData(kProjectionPointWord + 0x100 + n, 128 + 1000 * n);
  }
  h_.Run(kCoproClassifyProjectedPointsCommand, {0, 0, 0, 0, F(1), F(2)});
  h_.Run(kCoproClassifyProjectedPointsCommand, {1, 1, 0, 0, F(1), F(2)});
  // Contact groups of 16 and more, addresses and offsets out of every memory.
  scene_.Turned(1, 0, {0, 0, 0}, {0, 0, 0}).SphereData(1, 0, 1, 3).Turned(0, 0, {0, 0, 0}, {0, 0, 0});
  scene_.SphereData(0, 0, 1, 0xFFFFFFFF).SphereData(0, 1, 1, 16).PairTables().Candidates(0, 0x3);
  h_.SetData(kPairAddressSet0Word + 32 - 1, 0);            // far below the data memory's addresses
  h_.SetData(kPairOffsetSet1Word + 31, 0xFFFFFFF0);        // set-1 sphere 1
  scene_.SphereData(1, 1, 1).PairTables();
  h_.SetData(kPairAddressSet0Word + 32, 0x30000 + 16380);  // the last words of the data memory
  scene_.Candidates(1, 0x3);
  h_.SetData(kPairOffsetSet1Word + 31, 0xFFFFFFF0);
  Contacts(0, kAll, 0);
  Contacts(4, 0, kAll);
  h_.Send({kCoproSelectPointTableCommand, 1});
  h_.Send({kCoproStorePointCommand, 0, 0, 0, 0xFFFFFFF0});
  h_.Send({kCoproStorePointCommand, 0, 0, 0, 400});
  EXPECT_TRUE(h_.GuardsIntact());
  EXPECT_GE(capture.sink().Messages("board.copro").size(), 1u);
}

}  // namespace
}  // namespace title::board
