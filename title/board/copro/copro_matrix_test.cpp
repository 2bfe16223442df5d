// The matrix unit through the reception with our command table: the stack, the tables and
// slots, shared-RAM and data-word access, rotations and angles, the composite commands, the
// two-joint reach, the matrix output and the list operations that load matrices.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "rex/base/log.h"
#include "testing/copro/copro_harness.h"
#include "title/board/copro/copro.h"
#include "title/board/copro/copro_constants.h"
#include "testing/copro/copro_numbers.h"

namespace title::board {
namespace {

using namespace test::copro;

using test::copro::AsFloat;
using test::copro::CoproHarness;
using test::copro::F;
using Words = std::vector<uint32_t>;

// Rows first, translation last, as in the memories.
const AffineMatrix kIdentity = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};

// Gives the elements as bit patterns. Comparing these tells -0 from +0, which a comparison of
// floats does not.
Words W(const AffineMatrix& m) {
  Words w;
  for (float f : m) w.push_back(F(f));
  return w;
}

// No stack reset runs by itself, so a test begins with index 0 and depth 0 over zeroed words. Run
// goes through the ring like the main CPU and returns the words pushed; the other helpers read or
// write the memories directly.
class CoproMatrixTest : public ::testing::Test {
 protected:
  CoproState& s() { return h_.state(); }
  uint32_t Index() { return h_.Data(kCurrentMatrixIndexWord); }
  uint32_t Depth() { return h_.Data(kMatrixStackDepthWord); }
  // Writes where the index points at that moment, so it has to follow a push or reset that moves
  // the index.
  void SetCurrent(const AffineMatrix& m) { StoreMatrixTo(s(), CurrentMatrix(s()), m); }
  AffineMatrix Current() { return LoadMatrix(s(), CurrentMatrix(s())); }
  AffineMatrix At(uint32_t index) { return LoadMatrix(s(), DataMatrix(index)); }
  void Put(uint32_t index, const AffineMatrix& m) { StoreMatrixTo(s(), DataMatrix(index), m); }
  // Tests compare the whole returned list, so a missing or additional answer word fails them as
  // well.
  Words Run(uint8_t command, const Words& p = {}) { return h_.Run(command, p); }
  static void ExpectNear(const AffineMatrix& a, const AffineMatrix& b, float tolerance) {
    for (int k = 0; k < 12; ++k) EXPECT_NEAR(a[k], b[k], tolerance) << "element " << k;
  }
  CoproHarness h_;
};

// --- stack ------------------------------------------------------------------------------------

TEST_F(CoproMatrixTest, StackPushesCopiesAndStopsAtDepthSeven) {
  // From the reset (base word 0): each push copies the level below.
  SetCurrent({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
  // Seven of the eight pushes move the index by twelve words each: 7 * 12 = 84. Word 96 is where
  // an eighth level would begin.
  for (int i = 0; i < 8; ++i) Run(kCoproPushMatrixCommand);
  EXPECT_EQ(Depth(), 7u);
  EXPECT_EQ(Index(), 84u);
  EXPECT_EQ(At(84), (AffineMatrix{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
  EXPECT_EQ(h_.Data(96), 0u);  // the eighth push copied nothing
  // After ResetMatrixStack the stack lies at 0x5A0.
  Run(kCoproResetMatrixStackCommand);
  // 0x3033F is the coprocessor address of the matrix index word, so the index is read back through
  // the ring.
  EXPECT_EQ(Run(kCoproReadDataWordCommand, {0x3033F}), (Words{0x5A0}));
  Put(0x5A0, {1, 0, 0, 0, 1, 0, 0, 0, 1, 5, 6, 7});
  Run(kCoproPushMatrixCommand);
  EXPECT_EQ(At(0x5AC), At(0x5A0));
  // One level is in use already, so six of these eight pushes take effect: 0x5A0 + 7 * 12 = 1524.
  for (int i = 0; i < 8; ++i) Run(kCoproPushMatrixCommand);
  EXPECT_EQ(Depth(), 7u);
  EXPECT_EQ(Index(), 1524u);
}

TEST_F(CoproMatrixTest, PopReturnsToTheLevelBelowAndIgnoresDepthZero) {
  Run(kCoproResetMatrixStackCommand);
  // A pop on the empty stack must not step the index below the base.
  Run(kCoproPopMatrixCommand);
  EXPECT_EQ(Depth(), 0u);
  EXPECT_EQ(Index(), 0x5A0u);
  // The two levels get different translations, so the answer after the pop shows which level is
  // current.
  Run(kCoproSetTranslationCommand, {F(7), F(8), F(9)});
  Run(kCoproPushMatrixCommand);
  Run(kCoproSetTranslationCommand, {F(1), F(2), F(3)});
  Run(kCoproPopMatrixCommand);
  EXPECT_EQ(Run(kCoproGetTranslationCommand), (Words{F(7), F(8), F(9)}));
  EXPECT_EQ(h_.DataFloat(0x5AC + 9), 1.0f);  // the dropped level's words stay
  // A depth of 8 or more written by the main CPU drops the depth but not the index.
  h_.SetData(kMatrixStackDepthWord, 9);
  Run(kCoproPopMatrixCommand);
  EXPECT_EQ(Depth(), 8u);
  EXPECT_EQ(Index(), 0x5A0u);
}

TEST_F(CoproMatrixTest, PlacementOverwritesInPlaceAtDepthSeven) {
  Run(kCoproResetMatrixStackCommand);
  // Nine words: a position and six angles. With zero angles the result is the identity rotation
  // with that position.
  const Words placement = {F(1), F(2), F(3), 0, 0, 0, 0, 0, 0};
  Run(kCoproPushPlacementCommand, placement);
  EXPECT_EQ(Depth(), 1u);
  EXPECT_EQ(Index(), 0x5ACu);
  EXPECT_EQ(Current(), (AffineMatrix{1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 2, 3}));
  // Only the depth is set to 7; the index stays at the first level. That is enough to show that
  // the depth alone decides whether a placement moves up.
  h_.SetData(kMatrixStackDepthWord, 7);
  const uint32_t before = Index();
  // The first angle turns about z: a quarter turn makes row 0 (0, -1, 0) and row 1 (1, 0, 0).
  Run(kCoproPushPlacementCommand, {F(4), F(5), F(6), 0x4000, 0, 0, 0, 0, 0});
  EXPECT_EQ(Depth(), 7u);
  EXPECT_EQ(Index(), before);
  EXPECT_EQ(Current(), (AffineMatrix{0, -1, 0, 1, 0, 0, 0, 0, 1, 4, 5, 6}));
}

// --- whole-matrix commands --------------------------------------------------------------------

TEST_F(CoproMatrixTest, ReadAndWriteCommandsOfTheCurrentMatrix) {
  const Words zero3 = {0, 0, 0};
  EXPECT_EQ(Run(kCoproGetMatrixRow1Command), zero3);
  EXPECT_EQ(Run(kCoproGetMatrixRow2Command), zero3);
  EXPECT_EQ(Run(kCoproGetTranslationCommand), zero3);
  // 0x7F800001 is a signalling NaN and the last word a negative zero. Arithmetic on floats could
  // change either, so they show that the words are moved untouched.
  const Words m = {F(1), F(2), F(3), F(4), F(5), F(6), F(7), F(8), F(9), F(10), 0x7F800001, F(-0.0f)};
  Run(kCoproLoadMatrixCommand, m);
  EXPECT_EQ(Run(kCoproReadMatrixCommand), m);  // bit patterns kept
  EXPECT_EQ(Run(kCoproReadRow0Command), (Words{m[0], m[1], m[2]}));
  EXPECT_EQ(Run(kCoproGetMatrixRow1Command), (Words{m[3], m[4], m[5]}));
  EXPECT_EQ(Run(kCoproGetMatrixRow2Command), (Words{m[6], m[7], m[8]}));
  // The values run backwards from those loaded before, so each of the nine elements but the middle
  // one must change, while the translation must still be the old one.
  Run(kCoproLoadRotationCommand, {F(9), F(8), F(7), F(6), F(5), F(4), F(3), F(2), F(1)});
  EXPECT_EQ(Run(kCoproReadRotationCommand), (Words{F(9), F(8), F(7), F(6), F(5), F(4), F(3), F(2), F(1)}));
  EXPECT_EQ(Run(kCoproGetTranslationCommand), (Words{m[9], m[10], m[11]}));
  // Identity rotation keeps the translation; clearing it writes +0.
  Run(kCoproSetIdentityRotationCommand);
  EXPECT_EQ(Run(kCoproReadMatrixCommand), (Words{F(1), 0, 0, 0, F(1), 0, 0, 0, F(1), m[9], m[10], m[11]}));
  Run(kCoproClearTranslationCommand);
  EXPECT_EQ(Run(kCoproGetTranslationCommand), zero3);
  Run(kCoproSetTranslationCommand, {F(-1.5f), F(2), F(1e30f)});
  EXPECT_EQ(Run(kCoproGetTranslationCommand), (Words{F(-1.5f), F(2), F(1e30f)}));
}

TEST_F(CoproMatrixTest, InverseAndProducts) {
  // The inverse of a pure translation is the same translation with its signs changed.
  SetCurrent({1, 0, 0, 0, 1, 0, 0, 0, 1, 3, -4, 5});
  Run(kCoproInvertMatrixCommand);
  EXPECT_EQ(Current(), (AffineMatrix{1, 0, 0, 0, 1, 0, 0, 0, 1, -3, 4, -5}));
  // Post-multiplying by the identity changes nothing; by a translation adds it.
  const AffineMatrix m = {0.5f, -2, 3, 1.25f, 4, -1, 2, 0.75f, -3, 7, -8, 9};
  SetCurrent(m);
  // The matrix elements are small binary fractions, so these products are exact and can be
  // compared for equality.
  Run(kCoproPostMultiplyMatrixCommand, W(kIdentity));
  EXPECT_EQ(Current(), m);
  Run(kCoproPostMultiplyMatrixCommand, W({1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 2, 3}));
  EXPECT_EQ(Current(), (AffineMatrix{0.5f, -2, 3, 1.25f, 4, -1, 2, 0.75f, -3, 8, -6, 12}));
  // T x M: T's translation goes through M's rows.
  SetCurrent({0, -1, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0});
  // T's (1, 0, 0) picks out row 0 of M, (0, -1, 0), which becomes the translation.
  Run(kCoproMultiplyMatrixCommand, W({1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 0}));
  EXPECT_EQ(Current(), (AffineMatrix{0, -1, 0, 1, 0, 0, 0, 0, 1, 0, -1, 0}));
}

TEST_F(CoproMatrixTest, InverseTimesTheMatrixIsTheIdentityForRotationsWithTranslations) {
  // A fixed seed, so that a failing round can be run again.
  std::mt19937 rng(7);
  const auto angle = [&rng] { return static_cast<uint32_t>(rng() & 0xFFFF); };
  Run(kCoproResetMatrixStackCommand);
  for (int i = 0; i < 200; ++i) {
    const Words angles = {angle(), angle(), angle()};
    std::uniform_real_distribution<float> t(-100, 100);
    // The elements of a braced list are evaluated left to right, so the random draws happen in a
    // fixed order.
    Run(kCoproPushPlacementCommand, {F(t(rng)), F(t(rng)), F(t(rng)), angles[0], angles[1], angles[2],
                                     angle(), angle(), angle()});
    // Has to be read before the inversion, which overwrites the current matrix.
    const AffineMatrix m = Current();
    Run(kCoproInvertMatrixCommand);
    AffineMatrix inverse = Current();
    // Rotation part within 1e-5; translations (up to 100 long) within 1e-4.
    for (const AffineMatrix& p : {MultiplyMatrices(m, inverse), MultiplyMatrices(inverse, m)}) {
      for (int k = 0; k < 12; ++k) EXPECT_NEAR(p[k], kIdentity[k], k < 9 ? 1e-5f : 1e-4f) << k;
    }
    // Takes back the placement's level, so that each round starts at depth 0.
    Run(kCoproPopMatrixCommand);
  }
}

// --- tables and slots ---------------------------------------------------------------------------

TEST_F(CoproMatrixTest, SelectorsChooseTableBOnlyForLowByteOne) {
  // Uniform matrices of ones and twos show at once which table a load read from.
  const AffineMatrix a = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, b = {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2};
  Put(kMatrixTableAWord + 12, a);
  Put(kMatrixTableBWord + 12, b);
  struct Case { uint32_t selector; AffineMatrix expected; };
  // 0x101 and 1 share the low byte 1 and choose table B; 0x100 has the low byte 0 and chooses
  // table A. Offset 12 is the second matrix of either table.
  for (const Case& c : {Case{0x101, b}, Case{1, b}, Case{0, a}, Case{2, a}, Case{0x100, a}}) {
    SetCurrent(kIdentity);
    Run(kCoproLoadTableMatrixCommand, {c.selector, 12});
    EXPECT_EQ(Current(), c.expected) << c.selector;
  }
  // Table A at offset 192 is table B's first matrix.
  Put(kMatrixTableBWord, {3, 0, 0, 0, 3, 0, 0, 0, 3, 0, 0, 0});
  // 192 is 16 * 12: the sixteen matrices of table A end where table B begins, and an offset may
  // run across.
  Run(kCoproLoadTableMatrixCommand, {0, 192});
  EXPECT_EQ(Current(), (AffineMatrix{3, 0, 0, 0, 3, 0, 0, 0, 3, 0, 0, 0}));
  // Store: selector 0x101 writes table B, 2 writes table A.
  SetCurrent({5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5});
  Run(kCoproStoreTableMatrixCommand, {0x101, 24});
  Run(kCoproStoreTableMatrixCommand, {2, 36});
  EXPECT_EQ(h_.DataFloat(kMatrixTableBWord + 24), 5.0f);
  EXPECT_EQ(h_.DataFloat(kMatrixTableAWord + 36), 5.0f);
  // Table matrix x M.
  Put(kMatrixTableAWord, {2, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0});
  SetCurrent({1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 1});
  // The table matrix doubles the rows. The translation stays (1, 1, 1), because M's own
  // translation is not multiplied in this order.
  Run(kCoproPreMultiplyTableMatrixCommand, {0, 0});
  EXPECT_EQ(Current(), (AffineMatrix{2, 0, 0, 0, 2, 0, 0, 0, 2, 1, 1, 1}));
  // Offsetting both tables' translations.
  std::vector<float> before;
  // Six values are kept for each k, three of table A and then three of table B, which is why the
  // checks below use 6 * k + j and 6 * k + 3 + j.
  for (uint32_t k = 0; k < 16; ++k) {
    for (uint32_t j = 0; j < 3; ++j) before.push_back(h_.DataFloat(kMatrixTableAWord + 12 * k + 9 + j));
    for (uint32_t j = 0; j < 3; ++j) before.push_back(h_.DataFloat(kMatrixTableBWord + 12 * k + 9 + j));
  }
  // The two offsets differ in each component, so swapped tables or axes would show.
  Run(kCoproOffsetTableTranslationsCommand, {F(1), F(2), F(3), F(10), F(20), F(30)});
  const float offsets[6] = {1, 2, 3, 10, 20, 30};
  for (uint32_t k = 0; k < 16; ++k) {
    for (uint32_t j = 0; j < 3; ++j) {
      EXPECT_EQ(h_.DataFloat(kMatrixTableAWord + 12 * k + 9 + j), before[6 * k + j] + offsets[j]);
      EXPECT_EQ(h_.DataFloat(kMatrixTableBWord + 12 * k + 9 + j), before[6 * k + 3 + j] + offsets[3 + j]);
    }
  }
  EXPECT_EQ(h_.DataFloat(kMatrixStackBaseWord + 9), 0.0f);  // the stack after table B is not touched
}

TEST_F(CoproMatrixTest, StoreSlotsHoldMatricesForLoadAndBothProducts) {
  const AffineMatrix m = {0, 1, 0, -1, 0, 0, 0, 0, 1, 4, 5, 6};
  SetCurrent(m);
  Run(kCoproStoreSlotMatrixCommand, {17});
  // Slot 17 begins at word 32 + 204 = 236, and its translation at word 245.
  EXPECT_EQ(s().matrixStore[32 + 12 * 17 + 9], F(4));
  SetCurrent(kIdentity);
  Run(kCoproLoadSlotMatrixCommand, {17});
  EXPECT_EQ(Current(), m);
  SetCurrent({1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 0});
  // M's translation (1, 0, 0) goes through the slot's row 0, (0, 1, 0), and then (4, 5, 6) is
  // added: (4, 6, 6).
  Run(kCoproPostMultiplySlotMatrixCommand, {17});  // M x slot
  EXPECT_EQ(Current(), (AffineMatrix{0, 1, 0, -1, 0, 0, 0, 0, 1, 4, 6, 6}));
  SetCurrent({1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 0});
  // In the other order the slot's (4, 5, 6) goes through M's identity rows and (1, 0, 0) is added:
  // (5, 5, 6).
  Run(kCoproPreMultiplySlotMatrixCommand, {17});  // slot x M
  EXPECT_EQ(Current(), (AffineMatrix{0, 1, 0, -1, 0, 0, 0, 0, 1, 5, 5, 6}));
}

TEST_F(CoproMatrixTest, SharedRamStoreByByteOffsetMeetsLoadByWordIndex) {
  const AffineMatrix m = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  SetCurrent(m);
  // 0x43 >> 2 is word 0x10. The words before and after the twelve, 0x0F and 0x1C, must stay 0.
  EXPECT_EQ(Run(kCoproStoreMatrixToSharedRamCommand, {0x43}), (Words{0}));
  EXPECT_EQ(h_.Shared(0x0F), 0u);
  for (uint32_t k = 0; k < 12; ++k) EXPECT_EQ(h_.Shared(0x10 + k), F(m[k]));
  EXPECT_EQ(h_.Shared(0x1C), 0u);
  // Byte 0x40 is the first byte of word 0x10, which holds 1.0f = 0x3F800000.
  EXPECT_EQ(h_.shared_bytes()[0x40], 0x3F);  // big-endian
  SetCurrent(kIdentity);
  // The load takes the word index 0x10 for what the store addressed with byte offset 0x43.
  Run(kCoproLoadMatrixFromSharedRamCommand, {0x10});
  EXPECT_EQ(Current(), m);
  Words raw(12, 0);
  // This command counts in words: 5 means words 5 to 16.
  Run(kCoproStoreCurrentMatrixCommand, {5});
  for (uint32_t k = 0; k < 12; ++k) EXPECT_EQ(h_.Shared(5 + k), F(m[k]));
}

TEST_F(CoproMatrixTest, DataWordsByCoprocessorAddress) {
  h_.SetData(kMatrixStackDepthWord, 3);
  h_.SetData(0, 0x1234);
  EXPECT_EQ(Run(kCoproReadDataWordCommand, {0x3033C}), (Words{3}));
  EXPECT_EQ(Run(kCoproReadDataWordCommand, {0x30000}), (Words{0x1234}));
  // Writing 1452 (0x5AC) into the index word moves the current matrix there, so reading row 0 must
  // give the nines stored at that place.
  Run(kCoproWriteDataWordCommand, {0x3033F, 1452});
  Put(1452, {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9});
  EXPECT_EQ(Run(kCoproReadRow0Command), (Words{F(9), F(9), F(9)}));
}

// --- list operations -----------------------------------------------------------------------------

TEST_F(CoproMatrixTest, ListOperationsLoadMatricesAndChaseState) {
  // The list: an operation at 300 with 36 parameters, one at 337 with two, one at 340 with three,
  // and the stop at 344.
  const uint32_t p = 300;
  h_.SetShared(p, kCoproLoadMatricesListOperation);
  // Each parameter is a different word, so a copy that is shifted by one or goes to the wrong
  // matrix fails.
  for (uint32_t k = 0; k < 36; ++k) h_.SetShared(p + 1 + k, 0x40000000 + k);
  h_.SetShared(p + 37, kCoproSetBoundaryModeListOperation);
  h_.SetShared(p + 38, 1);
  h_.SetShared(p + 39, F(0.5f));
  h_.SetShared(p + 40, kCoproSetChasePositionListOperation);
  h_.SetShared(p + 41, F(1));
  h_.SetShared(p + 42, F(2));
  h_.SetShared(p + 43, F(3));
  h_.SetShared(p + 44, kCoproStopListOperation);
  EXPECT_EQ(Run(kCoproRunCommandListCommand, {p}), (Words{1, 2, 3, 0}));
  // The three lengths add up to the stop operation's place: 300 + 37 + 3 + 4 = 344. The stop
  // itself adds nothing.
  EXPECT_EQ(h_.Data(kListPositionWord), p + 44);
  for (uint32_t k = 0; k < 12; ++k) {
    // The stack was not reset, so the current matrix lies at words 0 to 11.
    EXPECT_EQ(h_.Data(k), 0x40000000 + k);
    EXPECT_EQ(h_.Data(kChaseMatrixAWord + k), 0x4000000C + k);
    EXPECT_EQ(h_.Data(kChaseMatrixBWord + k), 0x40000018 + k);
  }
  EXPECT_EQ(h_.Data(kBoundaryModeWord), 1u);
  EXPECT_EQ(h_.Data(kChaseOffsetScaleWord), F(0.5f));
  EXPECT_EQ(h_.DataFloat(kChasePositionWord + 2), 3.0f);
  // One past the stop operation, since its own word has been read.
  EXPECT_EQ(s().nextParameterIndex, static_cast<int32_t>(p + 45));
}

// --- rotations and angles -------------------------------------------------------------------------

TEST_F(CoproMatrixTest, RotationCommandsAndAngleReadBack) {
  const AffineMatrix m = {0.5f, -2, 3, 1.25f, 4, -1, 2, 0.75f, -3, 7, -8, 9};
  for (uint8_t command : {kCoproRotateYCommand, kCoproRotateZCommand, kCoproRotateXCommand}) {
    // Angles count modulo 0x10000, so 0x10000 is no turn either. Both must leave the matrix
    // exactly equal, not merely close.
    for (uint32_t angle : {0u, 0x10000u}) {
      SetCurrent(m);
      Run(command, {angle});
      EXPECT_EQ(Current(), m);
    }
  }
  SetCurrent(kIdentity);
  EXPECT_EQ(Run(kCoproMatrixToAnglesCommand), (Words{0, 0, 0}));
  // Element 7 is beyond the arc sine's range; it is held at 1 and reads back as a quarter turn,
  // 0x4000. The -1 below gives 0xC000.
  SetCurrent({1, 0, 0, 0, 1, 0, 0, 1.5f, 1, 0, 0, 0});
  EXPECT_EQ(Run(kCoproMatrixToAnglesCommand)[1], 0x4000u);
  SetCurrent({1, 0, 0, 0, 1, 0, 0, -1, 1, 0, 0, 0});
  EXPECT_EQ(Run(kCoproMatrixToAnglesCommand)[1], 0xC000u);
  // About y: a2 = s, a6 = -s; the first angle is that of (c, -s).
  SetCurrent(kIdentity);
  Run(kCoproRotateYCommand, {0x1000});
  // The expected values come from the same lookup the rotation is built on, so the bits can be
  // compared.
  const float sn = LookupSine(0x1000), c = LookupCosine(0x1000);
  EXPECT_EQ(F(Current()[2]), F(sn));
  EXPECT_EQ(F(Current()[6]), F(-sn));
  EXPECT_EQ(Run(kCoproMatrixToAnglesCommand)[0], VectorAngle16(c, -sn));
  // About x: a7 = s, read back as the arc sine.
  SetCurrent(kIdentity);
  Run(kCoproRotateXCommand, {0x0800});
  EXPECT_EQ(Run(kCoproMatrixToAnglesCommand)[1], ArcSineAngle16(LookupSine(0x0800)));
  // Z, then Y, then X with one command; answers a word 0.
  SetCurrent(kIdentity);
  EXPECT_EQ(Run(kCoproRotateZYXCommand, {0x4000, 0, 0}), (Words{0}));
  EXPECT_EQ(Current(), (AffineMatrix{0, -1, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0}));
}

TEST_F(CoproMatrixTest, ComposedAnglesAndTheChosenTriple) {
  for (uint8_t command : {kCoproComposeAnglesXYZCommand, kCoproComposeAnglesZXYCommand}) {
    // Starting from a matrix of fives shows that the command begins from the identity and not from
    // what was current.
    SetCurrent({5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5});
    EXPECT_EQ(Run(command, Words(9, 0)), (Words{0, 0, 0}));
    EXPECT_EQ(Current(), kIdentity);
  }
  // A single quarter turn about z comes back as that angle.
  EXPECT_EQ(Run(kCoproComposeAnglesXYZCommand, {0, 0, 0x2000, 0, 0, 0, 0, 0, 0})[2], 0xE000u);
  // A chosen angle that is not finite is pushed as 0.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The NaNs fill row 2, from which the first two angles are read; the first pushed word is the
  // one checked.
  SetCurrent({1, 0, 0, 0, 1, 0, nan, nan, nan, 0, 0, 0});
  // Called directly and not through Run, so the answers are looked up in the ring itself.
  PushChosenMatrixAngles(s());
  EXPECT_EQ(s().resultRing[0], 0u);
  // Drops the words pushed by the direct call, since no Run collects them.
  s().resultCount = 0;
}

TEST_F(CoproMatrixTest, SetRotationFromAnglesAgreesWithTheThreeRotations) {
  std::mt19937 rng(11);
  Run(kCoproResetMatrixStackCommand);
  for (int i = 0; i < 500; ++i) {
    const uint32_t a = rng() & 0xFFFF, b = rng() & 0xFFFF, c = rng() & 0xFFFF;
    SetCurrent(kIdentity);
    // Computes the nine elements in one step; the same angles then go through the three separate
    // rotations, Z first. The roundings differ, hence the tolerance of 1e-6.
    SetRotationFromAngles(s(), a, b, c);
    const AffineMatrix direct = Current();
    SetCurrent(kIdentity);
    RotateMatrixZ(s(), a, Index());
    RotateMatrixY(s(), b, Index());
    RotateMatrixX(s(), c, Index());
    ExpectNear(direct, Current(), 1e-6f);
  }
  // The rounding of a3: separately rounded it would be 0x3EAE27CF.
  SetRotationFromAngles(s(), 0x65AC, 0x234B, 0xB072);
  // The expected bits are one step below the separately rounded value, so this fails if a fused
  // step is split into a product and a sum.
  EXPECT_EQ(h_.Data(Index() + 3), 0x3EAE27CEu);
}

TEST_F(CoproMatrixTest, StoredBlockTurnedAboutYAndRotatedOffset) {
  // The block holds 1 to 9, so each element of the result shows where it came from.
  for (uint32_t k = 0; k < 9; ++k) h_.SetSharedFloat(5 + k, static_cast<float>(k + 1));
  SetCurrent({0, 0, 0, 0, 0, 0, 0, 0, 0, 7, 8, 9});
  // Only the low 16 bits of the first word are the index: 0x10005 reads from word 5. With angle 0
  // the rows arrive unchanged, and the translation is kept.
  Run(kCoproLoadMatrixRotatedYCommand, {0x10005, 0});
  EXPECT_EQ(Current(), (AffineMatrix{1, 2, 3, 4, 5, 6, 7, 8, 9, 7, 8, 9}));
  // The block is also kept in data memory as it was read, without the turn.
  for (uint32_t k = 0; k < 9; ++k) EXPECT_EQ(h_.DataFloat(kLoadedRotationBlockWord + k), k + 1.0f);
  // A quarter turn: columns 0 and 2 turned, column 1 copied.
  Run(kCoproLoadMatrixRotatedYCommand, {5, 0x4000});
  // With sine 1 and cosine 0, each row (p, q, r) becomes (-r, q, p): (1, 2, 3) gives (-3, 2, 1).
  EXPECT_EQ(Current(), (AffineMatrix{-3, 2, 1, -6, 5, 4, -9, 8, 7, 7, 8, 9}));
  // Indexes 0x8000-0xFFFF lie past the shared RAM: they read 0.
  rex::log::ScopedCapture capture;
  Run(kCoproLoadMatrixRotatedYCommand, {0xFFFC, 0});
  EXPECT_EQ(Current()[0], 0.0f);
  EXPECT_EQ(Current()[4], h_.DataFloat(kLoadedRotationBlockWord + 4));
  // Offset between two points turned about y; angle 0 gives p2 - p1.
  EXPECT_EQ(Run(kCoproRotatedOffsetCommand, {F(1), F(2), F(3), 0, F(4), F(6), F(8)}),
            (Words{F(3), F(4), F(5)}));
  // The difference is (1, 0, 2). A quarter turn takes the new x from the old z and the new z from
  // minus the old x: (2, 0, -1).
  EXPECT_EQ(Run(kCoproRotatedOffsetCommand, {F(0), F(0), F(0), 0x4000, F(1), F(0), F(2)}),
            (Words{F(2), F(0), F(-1)}));
  // Fused steps: separately rounded X would be 0x3FEA9F04.
  EXPECT_EQ(Run(kCoproRotatedOffsetCommand, {F(0x1.e1d6p+1f), F(0x1.a46e38p+0f), F(-0x1.5920c4p+1f), 0x595B,
                                             F(0x1.17cc48p+0f), F(0x1.23e668p+1f), F(-0x1.2daf1cp+1f)})[0],
            0x3FEA9F05u);
}

TEST(CoproTriangleCosineTest, SidesToCosine) {
  // The sides go in as a, b, c, with a opposite the angle. Sides 5, 3, 4 make a right angle and
  // give 0; 1, 2, 3 and 5, 2, 3 are flat triangles at the ends of the range, 1 and -1.
  struct Case { float a, b, c; uint32_t expected; };
  const std::vector<Case> cases = {
      {3, 4, 5, F(0.8f)}, {5, 3, 4, 0}, {1, 2, 3, F(1)}, {5, 2, 3, F(-1)}, {-1, 2, 2, 0}, {3, 2, 0, F(1)},
      {std::numeric_limits<float>::quiet_NaN(), 2, 2, F(1)},
      // n = b*b + c*c - a*a fused: separately rounded 0x3F3D376C.
      {0x1.76cdb4p+1f, 0x1.5abc5ep-1f, 0x1.b24c58p+1f, 0x3F3D376D},
  };
  // Compares bit patterns, so that a last-bit rounding difference counts.
  for (const Case& c : cases) EXPECT_EQ(F(TriangleCosine(c.a, c.b, c.c)), c.expected) << c.a << c.b << c.c;
}

// --- normalisers and composite commands -------------------------------------------------------

TEST_F(CoproMatrixTest, NormalisersRebuildRowOneAndTheOtherRow) {
  // Row 0 has x and z of 3 and 4, so length 5. Row 1 takes (0.6, 0.8) and row 2 the perpendicular
  // (-0.8, 0.6). The middle column, row 0 and the translation stay.
  SetCurrent({3, 7, 4, 9, 9, 9, 9, 9, 9, 1, 2, 3});
  Run(kCoproNormalizeRow0XZCommand);
  EXPECT_EQ(Current(), (AffineMatrix{3, 7, 4, 0.6f, 9, 0.8f, -0.8f, 9, 0.6f, 1, 2, 3}));
  // Now row 2 is the source: row 1 again takes (0.6, 0.8), and row 0 takes (0.8, -0.6).
  SetCurrent({9, 9, 9, 9, 9, 9, 3, 7, 4, 1, 2, 3});
  Run(kCoproNormalizeRow2XZCommand);
  EXPECT_EQ(Current(), (AffineMatrix{0.8f, 9, -0.6f, 0.6f, 9, 0.8f, 3, 7, 4, 1, 2, 3}));
  SetCurrent({0, 7, 0, 9, 9, 9, 9, 9, 9, 1, 2, 3});
  Run(kCoproNormalizeRow0XZCommand);  // the largest single times 0
  EXPECT_EQ(Current(), (AffineMatrix{0, 7, 0, 0, 9, 0, -0.0f, 9, 0, 1, 2, 3}));
}

TEST_F(CoproMatrixTest, ComposeTableMatrixPushesAndComposes) {
  Run(kCoproResetMatrixStackCommand);
  const AffineMatrix c = {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 2, 3};
  SetCurrent(c);
  Put(kMatrixTableBWord + 24, {0, 0, 1, 0, 1, 0, -1, 0, 0, 0, 0, 0});
  SetCurrent(c);
  StoreMatrixTo(s(), StoreMatrix(SlotMatrixIndex(2)), {2, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 10});
  // Selector 1 and offset 24 choose the third matrix of table B. Flags are 0, so the three fives
  // must be popped without effect, and the last word names slot 2.
  Run(kCoproComposeTableMatrixCommand, {1, 24, 0, F(5), F(5), F(5), 2});
  EXPECT_EQ(Depth(), 1u);
  // The level below must still hold the matrix from before the push.
  EXPECT_EQ(At(0x5A0), c);
  // The order is table matrix, then the old current matrix, then the slot.
  const AffineMatrix expected = MultiplyMatrices(
      MultiplyMatrices({0, 0, 1, 0, 1, 0, -1, 0, 0, 0, 0, 0}, c), {2, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 10});
  EXPECT_EQ(Current(), expected);
  // Flags 4 with a zero offset: the translation's -0 becomes +0.
  Run(kCoproResetMatrixStackCommand);
  SetCurrent({1, 0, 0, 0, 1, 0, 0, 0, 1, -0.0f, 2, 3});
  Put(kMatrixTableAWord, kIdentity);
  StoreMatrixTo(s(), StoreMatrix(SlotMatrixIndex(0)), kIdentity);
  Run(kCoproComposeTableMatrixCommand, {0, 0, 4, 0, 0, 0, 0});
  // Compared as bit patterns, because -0 and +0 are equal as floats.
  EXPECT_EQ(W(Current()), W({1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 2, 3}));
  // Flags 3 runs only the row-2 normaliser.
  SetCurrent({9, 9, 9, 9, 9, 9, 3, 7, 4, 1, 2, 3});
  Run(kCoproComposeTableMatrixCommand, {0, 0, 3, 0, 0, 0, 0});
  // Row 2 still holds 3, 7, 4. The row-0 normaliser would have rewritten its outer elements, so
  // this shows that it did not run.
  EXPECT_EQ(Current(), (AffineMatrix{0.8f, 9, -0.6f, 0.6f, 9, 0.8f, 3, 7, 4, 1, 2, 3}));
  // At depth 7 the current matrix itself is overwritten.
  h_.SetData(kMatrixStackDepthWord, 7);
  const uint32_t index = Index();
  SetCurrent(c);
  Put(kMatrixTableAWord, {2, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0});
  Run(kCoproComposeTableMatrixCommand, {0, 0, 0, 0, 0, 0, 0});
  // No push happens, so the index stays and the doubled rows replace the current matrix itself.
  EXPECT_EQ(Index(), index);
  EXPECT_EQ(Current(), (AffineMatrix{2, 0, 0, 0, 2, 0, 0, 0, 2, 1, 2, 3}));
}

TEST_F(CoproMatrixTest, ProjectionSlotsLeaveTheStackAsItWas) {
  Run(kCoproResetMatrixStackCommand);
  // One level is pushed first, so the depth to be kept is 1 and not the reset value.
  Run(kCoproPushMatrixCommand);
  const AffineMatrix c = {0.5f, 0, 0, 0, 2, 0, 0, 0, 1, 3, 4, 5};
  SetCurrent(c);
  // 0x4000 has sine 1, so k = 1 and the scaling does nothing. The turns by b and back cancel up to
  // rounding, which is why slot 1 is compared with a tolerance.
  Run(kCoproBuildProjectionSlotsCommand, {0x4000, 0x1234});
  EXPECT_EQ(Current(), c);
  EXPECT_EQ(Depth(), 1u);
  const AffineMatrix slot1 = LoadMatrix(s(), StoreMatrix(SlotMatrixIndex(1)));
  const AffineMatrix slot0 = LoadMatrix(s(), StoreMatrix(SlotMatrixIndex(0)));
  ExpectNear(slot1, c, 1e-6f);
  // The tilt is 0 here, so slot 0 is the identity with row 1 flattened, whatever the current
  // matrix was.
  ExpectNear(slot0, {1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}, 1e-6f);
  // b = 0x8000: the turns do nothing and slot 1 is C exactly (k = 1).
  Run(kCoproBuildProjectionSlotsCommand, {0x4000, 0x8000});
  EXPECT_EQ(LoadMatrix(s(), StoreMatrix(SlotMatrixIndex(1))), c);
  // Slot 2 adds the floor translation: T(0, h, m) with m = cot(a) * -h = 0 here.
  h_.SetDataFloat(kFloorHeightWord, 2.0f);
  Run(kCoproBuildProjectionSlotsCommand, {0x4000, 0x8000});
  // The height 2 goes through row 1, (0, 2, 0), and adds 4 to the translation's y: 4 + 4 = 8.
  EXPECT_EQ(LoadMatrix(s(), StoreMatrix(SlotMatrixIndex(2))), (AffineMatrix{0.5f, 0, 0, 0, 2, 0, 0, 0, 1, 3, 8, 5}));
}

// An eighth of a half turn (a = 0x1000, 22.5 degrees) on the identity, with b = 0x8000 so the
// turns about y do nothing: sin 0.38268343, cos 0.92387953, k = 1 / sin = 2.6131259 and the
// cotangent 2.4142136, so with the floor at 1 the translation of slot 2 is (0, 1, -2.4142136),
// taken before the scaling. Slot 0 flattens y, then tilts by a - 0x4000 (-67.5 degrees): row 1
// becomes -sin(-67.5) x row 2 = (0, 0, 0.92387953), row 2 cos(-67.5) x row 2 = (0, 0, 0.38268343).
TEST_F(CoproMatrixTest, ProjectionSlotsAtAnAngleThatIsNoQuarterTurn) {
  Run(kCoproResetMatrixStackCommand);
  SetCurrent(kIdentity);
  h_.SetDataFloat(kFloorHeightWord, 1.0f);
  Run(kCoproBuildProjectionSlotsCommand, {0x1000, 0x8000});
  const auto slot = [&](uint32_t n) { return LoadMatrix(s(), StoreMatrix(SlotMatrixIndex(n))); };
  ExpectNear(slot(1), {1, 0, 0, 0, 1, 0, 0, 0, 2.6131259f, 0, 0, 0}, 1e-5f);
  ExpectNear(slot(2), {1, 0, 0, 0, 1, 0, 0, 0, 2.6131259f, 0, 1, -2.4142136f}, 1e-5f);
  ExpectNear(slot(0), {1, 0, 0, 0, 0, 0.92387953f, 0, 0, 0.38268343f, 0, 0, 0}, 1e-5f);
  // Exact equality: the caller's matrix comes back from the stack and is not recomputed.
  EXPECT_EQ(Current(), kIdentity);
}

// --- two-joint reach --------------------------------------------------------------------------------

class CoproReachTest : public CoproMatrixTest {
 protected:
  // Seventeen parameters: nine zero words, the target, two link lengths of 1, the shared RAM word
  // indexes 1000 and 2000 for the two joint matrices, and the bend. The current matrix is reset
  // first because the command leaves it changed.
  Words Reach(float px, float py, float pz, uint32_t bend) {
    SetCurrent(kIdentity);
    return Run(kCoproSolveTwoJointReachCommand,
               {0, 0, 0, 0, 0, 0, 0, 0, 0, F(px), F(py), F(pz), F(1), F(1), 1000, 2000, bend});
  }
  AffineMatrix Joint(uint32_t k) { return LoadMatrix(s(), SharedMatrix(k)); }
};

TEST_F(CoproReachTest, TargetsAtAndWithinReachBendBothWays) {
  // The target is at distance 2, the sum of the two lengths, so both links lie straight along x
  // and neither joint turns.
  EXPECT_EQ(Reach(2, 0, 0, 0), (Words{0}));
  EXPECT_EQ(Joint(1000), kIdentity);
  EXPECT_EQ(Joint(2000), kIdentity);
  struct Case { uint32_t bend; float first_x, first_y, second_x, second_y; };
  // The target (1, 1, 0) is reached by two unit links at a right angle. Row 0 of a joint is its
  // link's direction: bend 0 goes along y and then x, bend 1 along x and then y.
  for (const Case& c : {Case{0, 0, 1, 1, 0}, Case{1, 1, 0, 0, 1}}) {
    SCOPED_TRACE(c.bend);
    EXPECT_EQ(Reach(1, 1, 0, c.bend), (Words{0}));
    EXPECT_NEAR(Joint(1000)[0], c.first_x, 1e-6f);
    EXPECT_NEAR(Joint(1000)[1], c.first_y, 1e-6f);
    EXPECT_NEAR(Joint(2000)[0], c.second_x, 1e-6f);
    EXPECT_NEAR(Joint(2000)[1], c.second_y, 1e-6f);
    EXPECT_EQ(Joint(2000)[9], 0.0f);
    // The second joint's matrix stays behind as the current one.
    EXPECT_EQ(Current(), Joint(2000));
  }
  // Straight along row 2: the turn about z scales rows 0 and 1 by 0.
  Reach(0, 0, 5, 0);
  EXPECT_EQ(Joint(1000)[0], 0.0f);
  EXPECT_EQ(Joint(1000)[4], 0.0f);
}

// --- matrix output ----------------------------------------------------------------------------------

TEST_F(CoproMatrixTest, MatrixDrawPacket) {
  const AffineMatrix m = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  SetCurrent(m);
  struct Case { uint32_t p0, p1, p5; uint32_t word15, push0, push1; };
  const std::vector<Case> cases = {
      {0x100, 0, 0x8000, 0x33, 0x66, 0x77 + 0x8000},
      {0x103, 1, 0x8000, 0x33 + 2, 0x66 + 0x8000, 0x77 + 0x8000},
      {0x100, 1, 0x3FFF, 0x33, 0x66 + 0x3FFF, 0x77 + 0x3FFF},
  };
  for (const Case& c : cases) {
    // 0x100 and 0x103 both mean word 64, since the low two bits of the byte offset are dropped.
    // With p1 set, 0x8000 adds 0x8000 >> 14 = 2 to word 15 of the packet, and 0x3FFF adds nothing
    // there.
    const Words pushed = Run(kCoproEmitMatrixDrawCommand, {c.p0, c.p1, 0x22, 0x33, 0x44, c.p5, 0x66, 0x77});
    EXPECT_EQ(pushed, (Words{c.push0, c.push1}));
    EXPECT_EQ(h_.Shared(64), 0x05800B0Bu);
    for (uint32_t k = 0; k < 12; ++k) EXPECT_EQ(h_.Shared(65 + k), F(m[k]));
    EXPECT_EQ(h_.Shared(77), 0x00800101u);
    EXPECT_EQ(h_.Shared(78), 0x22u);
    EXPECT_EQ(h_.Shared(79), c.word15);
    EXPECT_EQ(h_.Shared(80), 0x44u);
    EXPECT_EQ(h_.Shared(81), c.p5);
    // The packet is eighteen words long, 64 to 81; the word behind it must stay 0.
    EXPECT_EQ(h_.Shared(82), 0u);
  }
}

// --- hostile indexes -------------------------------------------------------------------------------

TEST_F(CoproMatrixTest, IndexesFromTheMainCpuStayInsideTheMemories) {
  // Collects the log messages, so that the end of the test can check that a fault was reported.
  rex::log::ScopedCapture capture;
  // Words that must not change: the last word of each memory is written only where a
  // command's range ends exactly there.
  const std::vector<std::pair<uint8_t, Words>> commands = {
      {kCoproLoadTableMatrixCommand, {0, 0xFFFFFFF0}},
      {kCoproStoreTableMatrixCommand, {1, 0x3FFF - kMatrixTableBWord - 5}},
      {kCoproPreMultiplyTableMatrixCommand, {0, 0x80000000}},
      {kCoproStoreSlotMatrixCommand, {18}},
      {kCoproStoreSlotMatrixCommand, {0xFFFFFFFF}},
      {kCoproLoadSlotMatrixCommand, {1000}},
      {kCoproPostMultiplySlotMatrixCommand, {0x15555555}},
      {kCoproLoadMatrixFromSharedRamCommand, {32760}},
      {kCoproLoadMatrixFromSharedRamCommand, {0xFFFFFFFA}},
      {kCoproStoreMatrixToSharedRamCommand, {0xFFFFFFFF}},
      {kCoproStoreMatrixToSharedRamCommand, {4 * 32762}},
      {kCoproLoadMatrixRotatedYCommand, {0x8000, 0x1000}},
      {kCoproEmitMatrixDrawCommand, {4 * 32760, 1, 2, 3, 4, 5, 6, 7}},
      {kCoproEmitMatrixDrawCommand, {0xFFFFFFFF, 1, 2, 3, 4, 5, 6, 7}},
      {kCoproStoreCurrentMatrixCommand, {0xFFFFFFF8}},
      {kCoproSolveTwoJointReachCommand, {0, 0, 0, 0, 0, 0, 0, 0, 0, F(1), F(1), 0, F(1), F(1),
                                         0xFFFFFFF0, 32765, 0}},
      {kCoproWriteDataWordCommand, {0x34000, 1}},
      {kCoproWriteDataWordCommand, {0x2FFFF, 1}},
      {kCoproReadDataWordCommand, {0}},
  };
  // From 16372 the twelve elements end exactly at word 16383, the last one. From 16380 only four
  // fit, and from 0xFFFFFFF8 the address wraps past 2^32 at element 8.
  for (uint32_t index : {16372u, 16380u, 0xFFFFFFF8u}) {
    // Starts each index from fresh memories, because the commands overwrite words that later ones
    // depend on.
    h_.Reset();
    h_.SetData(kCurrentMatrixIndexWord, index);
    for (const auto& [command, parameters] : commands) Run(command, parameters);
    for (uint8_t command : {kCoproPushMatrixCommand, kCoproInvertMatrixCommand, kCoproTranslateCommand,
                            kCoproRotateXCommand, kCoproNormalizeRow0XZCommand, kCoproReadMatrixCommand,
                            kCoproComposeAnglesZXYCommand, kCoproBuildProjectionSlotsCommand}) {
      const auto& table = test::copro::StandardCoproCommandTable();
      // For these commands it is the matrix index that is out of place. The parameter count comes
      // from the table, so each command gets as many words as it waits for and really runs.
      Run(command, Words(static_cast<size_t>(table[command].parameterCount), 0x4000));
    }
    EXPECT_TRUE(h_.GuardsIntact());
  }
  // The packet starts at word 32760 and the shared RAM ends at 32767, so its first eight words are
  // written, beginning with this header.
  EXPECT_EQ(h_.Shared(32760), 0x05800B0Bu);  // the part of the packet that fits
  EXPECT_GE(capture.sink().Messages("board.copro").size(), 1u);
}

}  // namespace
}  // namespace title::board
