// The boundary block, the clamps and the chase step, run from command lists in the shared RAM.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "rex/base/log.h"
#include "testing/copro/copro_harness.h"
#include "title/board/copro/copro.h"
#include "title/board/copro/copro_constants.h"
#include "testing/copro/copro_numbers.h"

namespace title::board {
namespace {

using namespace test::copro;

using test::copro::CoproHarness;
using test::copro::F;
using Words = std::vector<uint32_t>;

const AffineMatrix kIdentity = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};

class CoproBoundaryTest : public ::testing::Test {
 protected:
  CoproState& s() { return h_.state(); }
  CoproPoint Clamp(CoproPoint p) {
    ClampPointToBoundary(s(), p);
    return p;
  }
  void Line(uint32_t word, float a, float b, float d) {
    h_.SetDataFloat(word, a);
    h_.SetDataFloat(word + 1, b);
    h_.SetDataFloat(word + 2, d);
  }
  static void ExpectPoint(const CoproPoint& p, float x, float y, float z) {
    EXPECT_EQ(F(p.x), F(x));
    EXPECT_EQ(F(p.y), F(y));
    EXPECT_EQ(F(p.z), F(z));
  }
  CoproHarness h_;
};

TEST_F(CoproBoundaryTest, ClampsAfterTheResetPullPointsToTheOrigin) {
  ExpectPoint(Clamp({1, 2, 3}), 0, 0, 0);  // sphere A of radius 0; sphere B leaves the origin
  ExpectPoint(Clamp({1, 0, 3}), 0, 0, 0);  // radial case to (0, 0, 3), then sphere B
  h_.SetData(kBoundaryModeWord, 1);
  ExpectPoint(Clamp({1, 2, 3}), 1, 2, 3);
  ExpectPoint(Clamp({1, -2, 3}), 1, -2, 3);
}

TEST_F(CoproBoundaryTest, LinesBelowTheGroundChosenBySideAndSplit) {
  h_.SetDataFloat(kLineSplit0Word, -5);
  h_.SetDataFloat(kLineSplit1Word, -5);
  Line(kBoundaryLine0Word, 1, 0, 1);
  Line(kBoundaryLine1Word, -1, 0, 2);
  Line(kBoundaryLine2Word, 0, -1, 6);
  Line(kBoundaryLine3Word, 0, 1, -7);
  ExpectPoint(Clamp({2, -1, 9}), 1, -1, 9);    // x >= 0, y above split 0: line 0
  ExpectPoint(Clamp({1, -1, 9}), 1, -1, 9);    // on the line: not moved
  ExpectPoint(Clamp({2, -8, 9}), 2, -6, 9);    // below the split: line 2
  ExpectPoint(Clamp({-3, -1, 9}), -2, -1, 9);  // x < 0: line 1
  ExpectPoint(Clamp({-3, -6, 9}), -3, -7, 9);  // line 3
}

TEST_F(CoproBoundaryTest, SpheresAndTheRadialLimit) {
  CoproPoint v{3, 0, 0};
  h_.SetDataFloat(kClampSphereBWord + 4, 4.0f);
  h_.SetDataFloat(kClampSphereBWord + 3, 2.0f);
  EXPECT_EQ(ClampVectorLength(s(), v, kClampSphereBWord + 4, kClampSphereBWord + 3), 0u);
  ExpectPoint(v, 2, 0, 0);
  v = {1, 1, 1};
  EXPECT_EQ(ClampVectorLength(s(), v, kClampSphereBWord + 4, kClampSphereBWord + 3), 1u);
  ExpectPoint(v, 1, 1, 1);
  // Above the radial radius: sphere A (centre (0, 10, 0), radius 3), then sphere B (centre
  // origin, radius 2, limit 4) whether or not A moved the point.
  h_.SetDataFloat(kRadialRadiusWord, 5);
  h_.SetDataFloat(kClampSphereAWord + 1, 10);
  h_.SetDataFloat(kClampSphereAWord + 3, 3);
  h_.SetDataFloat(kClampSphereAWord + 4, 9);
  h_.SetDataFloat(kClampSphereBWord + 4, 1e6f);  // B far out: A alone acts
  ExpectPoint(Clamp({0, 20, 0}), 0, 13, 0);
  ExpectPoint(Clamp({0, 11, 0}), 0, 11, 0);
  h_.SetDataFloat(kClampSphereBWord + 4, 4);  // B acts on a point A left alone
  ExpectPoint(Clamp({0, 11, 0}), 0, 2, 0);
  ExpectPoint(Clamp({0, 20, 0}), 0, 2, 0);  // and on the point A moved to (0, 13, 0)
  // At or below the radial radius: x and y scaled to it when x*x + y*y passes the limit.
  h_.SetDataFloat(kClampSphereBWord + 4, 1e6f);
  h_.SetDataFloat(kRadialLimitWord, 25);
  ExpectPoint(Clamp({6, 0, 7}), 5, 0, 7);
  ExpectPoint(Clamp({3, 4, 7}), 3, 4, 7);
}

TEST_F(CoproBoundaryTest, BoundaryBlockComesFromTheList) {
  h_.SetShared(100, kCoproLoadBoundaryBlockListOperation);
  for (uint32_t k = 0; k < 30; ++k) h_.SetShared(101 + k, 0x100 + k);
  h_.SetShared(131, kCoproStopListOperation);
  EXPECT_EQ(h_.Run(kCoproRunCommandListCommand, {100}), (Words{4, 0}));
  for (uint32_t k = 0; k < 30; ++k) EXPECT_EQ(h_.Data(kTargetPlaneWord + k), 0x100 + k);
  EXPECT_EQ(h_.Data(kTargetPlaneWord + 30), 0u);  // BoundaryMode is not part of the block
  EXPECT_EQ(h_.Data(kListPositionWord), 131u);
  EXPECT_EQ(s().nextParameterIndex, 132);  // the stop operation's
}

// The chase step from a list at word 1000 with identity matrices everywhere.
class CoproChaseTest : public CoproBoundaryTest {
 protected:
  void SetUp() override {
    StoreMatrixTo(s(), DataMatrix(0), kIdentity);
    StoreMatrixTo(s(), DataMatrix(kChaseMatrixAWord), kIdentity);
    StoreMatrixTo(s(), DataMatrix(kChaseMatrixBWord), kIdentity);
    // Plane z = 10 (n = (0, 0, 1), d = 10).
    h_.SetDataFloat(kTargetPlaneWord + 2, 1);
    h_.SetDataFloat(kTargetPlaneWord + 3, 10);
    h_.SetDataFloat(kChaseOffsetScaleWord, 0.5f);
    SetChase(0, 0, 10);
  }
  void SetChase(float x, float y, float z) {
    h_.SetDataFloat(kChasePositionWord, x);
    h_.SetDataFloat(kChasePositionWord + 1, y);
    h_.SetDataFloat(kChasePositionWord + 2, z);
  }
  // A, B, P+6, k, base; returns the words the list pushed.
  Words Step(CoproPoint a, CoproPoint b, float k, CoproPoint base, uint32_t p6 = 0) {
    const Words list = {kCoproChaseTargetListOperation, F(a.x), F(a.y), F(a.z), F(b.x), F(b.y), F(b.z), p6,
                        F(k), F(base.x), F(base.y), F(base.z), kCoproStopListOperation};
    for (uint32_t i = 0; i < list.size(); ++i) h_.SetShared(kList + i, list[i]);
    return h_.Run(kCoproRunCommandListCommand, {kList});
  }
  CoproPoint Chase() { return {h_.DataFloat(kChasePositionWord), h_.DataFloat(kChasePositionWord + 1),
                               h_.DataFloat(kChasePositionWord + 2)}; }
  static constexpr uint32_t kList = 1000;
};

TEST_F(CoproChaseTest, TargetBelowThePlaneIsMovedOntoItAndChased) {
  const Words pushed = Step({1, 0, 0}, {0, 2, 0}, 5, {2, 2, 2}, 0x12345678);
  // Q = (3, 4, 2) -> (3, 4, 10) on the plane; D = (3, 4, 0); U = (0.6, 0.8, 0).
  // The frame (row 2 = (-0, -0, 1), row 3 the old position), times the current matrix.
  EXPECT_EQ(pushed, (Words{5, F(0.8f), F(-0.6f), 0, F(0.6f), F(0.8f), 0, 0, 0, F(1), 0, 0, F(10), 0}));
  EXPECT_EQ(h_.Data(kChaseFrameWord + 6), 0x80000000u);
  EXPECT_EQ(h_.Data(kChaseFrameWord + 7), 0x80000000u);
  EXPECT_EQ(h_.Data(kListPositionWord), kList + 12);
  EXPECT_EQ(h_.Data(kChaseParameterIndexWord), kList + 1);
  ExpectPoint(Chase(), 3, 4, 10);
  // The list words hold the new position and g * (N - TermA).
  EXPECT_EQ((Words{h_.Shared(kList + 1), h_.Shared(kList + 2), h_.Shared(kList + 3)}), (Words{F(3), F(4), F(10)}));
  EXPECT_EQ((Words{h_.Shared(kList + 4), h_.Shared(kList + 5), h_.Shared(kList + 6)}), (Words{F(1), F(2), F(5)}));
  EXPECT_EQ(h_.Data(kChaseTermAWord), F(1));
  EXPECT_EQ(h_.Data(kChaseTermBWord + 1), F(2));
  EXPECT_EQ(h_.Data(kChaseBasePointWord), F(2));
}

TEST_F(CoproChaseTest, TargetAboveThePlaneGoesToTheBoundaryClamp) {
  h_.SetData(kBoundaryModeWord, 1);  // clamp off: Q stays (3, 4, 12)
  SetChase(0, 4, 12);
  Step({0, 0, 0}, {0, 0, 0}, 0, {3, 4, 12});
  EXPECT_EQ(h_.Data(kChaseFrameWord + 3), F(1));  // U = (1, 0, 0)
  ExpectPoint(Chase(), 0, 4, 12);                 // k = 0: the position stays
  EXPECT_EQ(h_.Shared(kList + 4), F(0));          // the offset words still become g * (C - TermA)
  EXPECT_EQ(h_.Shared(kList + 5), F(2));
  h_.SetData(kBoundaryModeWord, 0);  // clamp on (all zero): Q is pulled to the origin
  SetChase(0, 0, 10);
  Step({0, 0, 0}, {0, 0, 0}, 0, {3, 4, 12});
  EXPECT_EQ(h_.Data(kChaseFrameWord + 5), F(-1));  // U = (0, 0, -1)
}

TEST_F(CoproChaseTest, DegenerateDirectionsGiveNoNaN) {
  // Target on the chase position: U = 0, h = 1, w = 1.
  SetChase(3, 4, 10);
  Words pushed = Step({0, 0, 0}, {0, 0, 0}, 7, {3, 4, 10});
  Words frame;
  for (uint32_t k = 0; k < 9; ++k) frame.push_back(h_.Data(kChaseFrameWord + k));
  EXPECT_EQ(frame, (Words{0, 0x80000000, 0, 0, 0, 0, 0x80000000, 0x80000000, F(1)}));
  EXPECT_EQ(pushed[9], F(1));
  ExpectPoint(Chase(), 3, 4, 10);
  // Straight above: U = (0, 0, 1), h = -0, w the largest single; rows 0 and 2 are zeros.
  SetChase(3, 4, 5);
  pushed = Step({0, 0, 0}, {0, 0, 0}, 0, {3, 4, 10});
  for (uint32_t k : {1u, 2u, 3u, 7u, 8u, 9u}) EXPECT_EQ(pushed[k] & 0x7FFFFFFF, 0u) << k;
  EXPECT_EQ(pushed[6], F(1));
}

TEST_F(CoproChaseTest, ListWordsOutsideTheListMemoryAreReadAsZero) {
  rex::log::ScopedCapture capture;
  h_.SetShared(kCoproSharedRamWords - 1, kCoproChaseTargetListOperation);
  const Words pushed = h_.Run(kCoproRunCommandListCommand, {kCoproSharedRamWords - 1});
  EXPECT_EQ(pushed.size(), 13u);  // the operation ran; then the walk left the list memory
  EXPECT_EQ(h_.Data(kListPositionWord), kCoproSharedRamWords + 11);
  EXPECT_TRUE(h_.GuardsIntact());
}

}  // namespace
}  // namespace title::board
