// The motion-sample ring through the reception with our command table.
#include <gtest/gtest.h>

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

constexpr uint32_t kEnd = 0xFFFFFFFF;
const AffineMatrix kIdentity = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};

AffineMatrix Translated(float x, float y, float z) { return {1, 0, 0, 0, 1, 0, 0, 0, 1, x, y, z}; }

class CoproSamplesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    h_.SetDataFloat(kSampleSpacingWord, 1.0f);
    h_.SetData(kSampleLifeReloadWord, 100);
  }
  CoproState& s() { return h_.state(); }
  void Item(uint32_t table, uint32_t k, const AffineMatrix& previous, const AffineMatrix& current) {
    StoreMatrixTo(s(), DataMatrix((table ? kMatrixTableBWord : kMatrixTableAWord) + 12 * k), current);
    StoreMatrixTo(s(), DataMatrix(kPreviousMatrixTableWord + 0xC0 * table + 12 * k), previous);
  }
  // Emits with the given groups (item, A, B, C each) and angle; returns the call's value.
  int32_t Emit(uint32_t selector, uint32_t mask, uint32_t life_step, float reach, const Words& groups,
               uint32_t angle) {
    Words words = {kCoproEmitMotionSamplesCommand, selector, mask, life_step, F(reach)};
    words.insert(words.end(), groups.begin(), groups.end());
    words.push_back(kEnd);
    words.push_back(angle);
    return h_.Send(words);
  }
  uint32_t Record(uint32_t n, uint32_t word) { return h_.Data(kMotionSampleRingWord + 32 * n + word); }
  AffineMatrix RecordMatrix(uint32_t n) {
    return LoadMatrix(s(), DataMatrix(kMotionSampleRingWord + 32 * n + kMotionSampleMatrixOffset));
  }
  uint32_t RingIndex() { return h_.Data(kSampleRingIndexWord); }
  uint32_t Counter(uint32_t table, uint32_t k) { return h_.Data(kSampleTableBlockWord + 0x60 * table + k); }
  CoproHarness h_;
};

TEST_F(CoproSamplesTest, FourSamplesAtAQuarterStepWithConsecutiveLives) {
  Item(0, 0, kIdentity, Translated(4, 0, 0));
  EXPECT_EQ(Emit(0, 0x1, 0xFFFFFFFE, 0.0f, {0, 0xA, 0xB, 0xC}, 0), 4);
  EXPECT_EQ(h_.Result(0), 0u);
  EXPECT_EQ(RingIndex(), 4u);
  for (uint32_t n = 0; n < 4; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(Record(n, 0), 0u);
    EXPECT_EQ(Record(n, 1), 0u);
    EXPECT_EQ(Record(n, 2), 100 + n);
    EXPECT_EQ(Record(n, 3), 0xFFFFFFFEu);
    EXPECT_EQ(Record(n, 4), 0xAu);
    EXPECT_EQ(Record(n, 6), 0xCu);
    EXPECT_EQ(RecordMatrix(n), Translated(static_cast<float>(n), 0, 0));
  }
  EXPECT_EQ(Counter(0, 0), 104u);
  EXPECT_EQ(h_.Data(kSampleTableSelectorWord), 0u);
}

TEST_F(CoproSamplesTest, TheReachPointCountsTooAndTheFastestItemSetsTheStep) {
  // Item 1 turns a quarter about z: its reach point 2 along row 0 moves by (−2, 2, 0), |d|² = 8;
  // item 2 only moves by 1. step = 1 / sqrt(8) for both.
  Item(0, 1, kIdentity, {0, -1, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0});
  Item(0, 2, kIdentity, Translated(0, 1, 0));
  Emit(0, 0x6, 1, 2.0f, {}, 0);
  const float step = 1.0f * SafeInverseSqrt(8.0f);
  const uint32_t per_item = static_cast<uint32_t>(std::ceil(1.0f / step));
  EXPECT_EQ(RingIndex(), 2 * per_item);
  EXPECT_EQ(Record(per_item, 0), 2u);
  EXPECT_EQ(RecordMatrix(per_item + 1)[10], step);
}

TEST_F(CoproSamplesTest, OneSampleWhenNothingMovedOrTheSpacingIsZero) {
  for (float spacing : {1.0f, 0.0f}) {
    SCOPED_TRACE(spacing);
    h_.Reset();
    h_.SetDataFloat(kSampleSpacingWord, spacing);
    h_.SetData(kSampleLifeReloadWord, 50);
    Item(1, 3, Translated(1, 2, 3), Translated(1, 2, 3));
    Item(1, 5, Translated(4, 5, 6), Translated(4, 5, 6));
    Emit(1, 0x28, 1, 1.0f, {}, 0);
    EXPECT_EQ(RingIndex(), 2u);
    EXPECT_EQ(Record(0, 0), 3u);
    EXPECT_EQ(Record(1, 0), 5u);
    EXPECT_EQ(Record(0, 1), 1u);  // the selector in the flags
    EXPECT_EQ(RecordMatrix(1), Translated(4, 5, 6));
  }
}

TEST_F(CoproSamplesTest, GroupsSetAttributesAndTheTerminatorCanComeFirst) {
  // No groups: six parameters, the attributes stay.
  h_.SetData(kSampleTableBlockWord + 0x10 + 2, 0x77);
  EXPECT_EQ(h_.SendAll({kCoproEmitMotionSamplesCommand, 0, 0, 0, 0, kEnd, 0}),
            (std::vector<int32_t>{-1, -1, -1, -1, -1, -1, 4}));
  EXPECT_EQ(h_.Data(kSampleTableBlockWord + 0x10 + 2), 0x77u);
  // Two groups into table B's block.
  Emit(1, 0, 0, 0, {2, 0xA2, 0xB2, 0xC2, 15, 0xAF, 0xBF, 0xCF}, 0);
  const uint32_t block = kSampleTableBlockWord + 0x60;
  EXPECT_EQ(h_.Data(block + 0x10 + 2), 0xA2u);
  EXPECT_EQ(h_.Data(block + 0x20 + 2), 0xB2u);
  EXPECT_EQ(h_.Data(block + 0x30 + 15), 0xCFu);
  EXPECT_EQ(h_.Data(block + kSampleEnableMaskOffset), 0u);
}

TEST_F(CoproSamplesTest, EnablingAnItemRestartsItsLife) {
  Item(0, 3, kIdentity, kIdentity);
  Emit(0, 0x8, 1, 0, {}, 0);
  EXPECT_EQ(Record(0, 2), 100u);
  EXPECT_EQ(Counter(0, 3), 101u);
  Emit(0, 0x8, 1, 0, {}, 0);
  EXPECT_EQ(Record(1, 2), 100u);  // decrement, then + 1: the same life again
  // Items outside the mask of an emission that samples lose their counters.
  h_.SetData(kSampleTableBlockWord + 4, 9);
  Emit(0, 0x8, 1, 0, {}, 0);
  EXPECT_EQ(Counter(0, 4), 0u);
  // Clearing the bit and setting it again restarts from the reload.
  Emit(0, 0x0, 1, 0, {}, 0);
  Emit(0, 0x8, 1, 0, {}, 0);
  EXPECT_EQ(Record(3, 2), 100u);
}

TEST_F(CoproSamplesTest, AngleSetsThePendingBitAndTheRotationClearsIt) {
  const AffineMatrix m = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0};
  Item(0, 0, m, m);
  Emit(0, 0x1, 1, 0, {}, 0);
  EXPECT_EQ(Record(0, 1), 0u);
  EXPECT_EQ(RecordMatrix(0), m);
  Emit(3, 0x1, 1, 0, {}, 0x10000);  // selector 3: table 0, all 32 angle bits tested
  EXPECT_EQ(Record(1, 1), 1u);      // flags 3 | bit 31, reduced to bit 0
  EXPECT_EQ(RecordMatrix(1), m);    // the table's angle 0 turns nothing
  Emit(2, 0x1, 1, 0, {}, 0x4000);
  EXPECT_EQ(Record(2, 1), 0u);
  EXPECT_EQ(RecordMatrix(2), (AffineMatrix{1, 2, 3, -7, -8, -9, 4, 5, 6, 0, 0, 0}));
  EXPECT_EQ(RecordMatrix(1), m);  // records without the pending bit are not turned again
}

TEST_F(CoproSamplesTest, SelectorTwoMeansTableZeroExceptForTheCounterClear) {
  Item(0, 0, kIdentity, Translated(0, 0, 0));
  Emit(2, 0x1, 1, 0, {}, 0);
  EXPECT_EQ(Record(0, 1), 2u);
  h_.SetData(kSampleTableBlockWord + 0x60 + 7, 5);
  h_.SetData(kSampleTableBlockWord + 7, 5);
  h_.Send({kCoproClearSampleCountersCommand, 2});
  EXPECT_EQ(Counter(1, 7), 0u);
  EXPECT_EQ(Counter(0, 7), 5u);
  StoreMatrixTo(s(), DataMatrix(kMatrixTableAWord), Translated(9, 9, 9));
  h_.Send({kCoproSavePreviousTableCommand, 2});
  EXPECT_EQ(LoadMatrix(s(), DataMatrix(kPreviousMatrixTableWord)), Translated(9, 9, 9));
}

TEST_F(CoproSamplesTest, SaveThenEmitGivesTheCurrentMatrices) {
  StoreMatrixTo(s(), DataMatrix(kMatrixTableBWord + 12 * 4), Translated(7, 8, 9));
  StoreMatrixTo(s(), DataMatrix(kPreviousMatrixTableWord + 0xC0 + 12 * 4), Translated(0, 0, 0));
  h_.Send({kCoproSavePreviousTableCommand, 1});
  Emit(1, 0x10, 1, 3.0f, {}, 0);
  EXPECT_EQ(RingIndex(), 1u);
  EXPECT_EQ(RecordMatrix(0), Translated(7, 8, 9));
}

TEST_F(CoproSamplesTest, ApplyAgeReadAndClear) {
  // Apply: M := record matrix x M.
  h_.Send({kCoproResetMatrixStackCommand});
  StoreMatrixTo(s(), CurrentMatrix(s()), {0, -1, 0, 1, 0, 0, 0, 0, 1, 10, 20, 30});
  StoreMatrixTo(s(), DataMatrix(kMotionSampleRingWord + 32 * 127 + 20), Translated(1, 2, 3));
  h_.Send({kCoproApplySampleMatrixCommand, 127});
  EXPECT_EQ(LoadMatrix(s(), CurrentMatrix(s())), (AffineMatrix{0, -1, 0, 1, 0, 0, 0, 0, 1, 12, 19, 33}));
  // Age: counted and freed as the life step says.
  struct Age { uint32_t life, step, after; };
  const std::vector<Age> ages = {{5, 0xFFFFFFFB, 0}, {5, 0xFFFFFFFA, 0}, {0x7FFFFFFF, 1, 0}, {10, 2, 12}, {0, 5, 0}};
  for (uint32_t n = 0; n < ages.size(); ++n) {
    h_.SetData(kMotionSampleRingWord + 32 * n + 2, ages[n].life);
    h_.SetData(kMotionSampleRingWord + 32 * n + 3, ages[n].step);
  }
  EXPECT_EQ(h_.Run(kCoproAgeMotionSamplesCommand, {}), (Words{2}));  // the first and the fourth
  for (uint32_t n = 0; n < ages.size(); ++n) EXPECT_EQ(Record(n, 2), ages[n].after) << n;
  EXPECT_EQ(h_.Run(kCoproAgeMotionSamplesCommand, {}), (Words{1}));
  // Read: the attribute chosen by the life against thresholds from the step.
  struct Read { uint32_t step, life, attribute; };
  const std::vector<Read> reads = {{0xFFFFFFF8, 100, 0xA}, {0xFFFFFFF8, 48, 0xA}, {0xFFFFFFF8, 47, 0xB},
                                   {0xFFFFFFF8, 13, 0xB},  {0xFFFFFFF8, 12, 0xC}, {8, 47, 0xB},
                                   {0, 34, 0xA},           {0, 1, 0xB},           {0, 0, 0xC},
                                   {0x80000000, 5, 0xC}};
  for (const Read& r : reads) {
    const uint32_t w = kMotionSampleRingWord + 32 * 9;
    h_.SetData(w, 4);
    h_.SetData(w + 1, 0x80000001);
    h_.SetData(w + 2, r.life);
    h_.SetData(w + 3, r.step);
    h_.SetData(w + 4, 0xA);
    h_.SetData(w + 5, 0xB);
    h_.SetData(w + 6, 0xC);
    EXPECT_EQ(h_.Run(kCoproReadMotionSampleCommand, {9}), (Words{4, 0x80000001, r.life, r.step, r.attribute}))
        << r.step << " " << r.life;
  }
  // Clear: words 0x2180-0x32FF only.
  h_.SetData(0x217F, 1);
  h_.SetData(0x2180, 1);
  h_.SetData(0x32FF, 1);
  h_.SetData(0x3300, 1);
  h_.Send({kCoproClearMotionSamplesCommand});
  EXPECT_EQ(h_.Data(0x217F), 1u);
  EXPECT_EQ(h_.Data(0x2180), 0u);
  EXPECT_EQ(h_.Data(0x32FF), 0u);
  EXPECT_EQ(h_.Data(0x3300), 1u);
}

TEST_F(CoproSamplesTest, TheRingWrapsAfterRecord127) {
  h_.SetData(kSampleRingIndexWord, 127);
  Item(0, 0, kIdentity, Translated(2, 0, 0));
  Emit(0, 0x1, 1, 0, {}, 0);  // step 0.5: records 127 and 0
  EXPECT_EQ(RingIndex(), 1u);
  EXPECT_EQ(RecordMatrix(127), kIdentity);
  EXPECT_EQ(h_.DataFloat(0x32F4 + 9), 0.0f);
  EXPECT_EQ(RecordMatrix(0), Translated(1, 0, 0));
}

TEST_F(CoproSamplesTest, HostileItemsSamplesAndStepsStayInsideAndFinish) {
  rex::log::ScopedCapture capture;
  // A step far too small: the sampling of each item stops (logged once).
  s().minSampleStep = 1e-30f;
  h_.SetDataFloat(kSampleSpacingWord, 1e-30f);
  Item(0, 0, kIdentity, Translated(100, 0, 0));
  Item(0, 1, kIdentity, Translated(100, 0, 0));
  Emit(0, 0x3, 1, 0, {}, 0);
  EXPECT_EQ(capture.sink().Messages("board.copro").size(), 1u);
  EXPECT_EQ(RingIndex(), 0u);  // 128 samples each
  // Attribute groups of items outside 0-15 write through the accessors.
  s().minSampleStep = test::copro::StandardCoproConstants().minSampleStep;
  Emit(0, 0, 0, 0, {0xFFFFFFF0, 1, 2, 3, 16, 1, 2, 3, 0x7FFFFFFF, 1, 2, 3}, 0);
  // A stream longer than the parameter ring overwrites its own start; the handler's walk over
  // the groups still ends when the queued words run out.
  Words groups;
  for (uint32_t g = 0; g < 70; ++g) groups.insert(groups.end(), {g % 16, 0x11, 0x22, 0x33});
  EXPECT_EQ(Emit(0, 0, 0, 0, groups, 0), 4);
  for (uint32_t n : {128u, 1000u, 0x8000000u, 0xFFFFFFFFu}) {
    h_.Send({kCoproReadMotionSampleCommand, n});
    h_.Send({kCoproApplySampleMatrixCommand, n});
  }
  EXPECT_TRUE(h_.GuardsIntact());
}

}  // namespace
}  // namespace title::board
