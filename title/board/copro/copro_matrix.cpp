// The matrix unit: the current matrix and its stack, the two matrix tables and the store
// slots, the rotation and angle commands, the composite commands, the two-joint reach, the
// matrix output commands and the list operations that load matrices.
#include <cmath>

#include "title/board/copro/copro.h"
#include "title/board/copro/copro_constants.h"
#include "title/base/fused_path.h"

namespace title::board {
namespace {

// Element k of the current matrix, as a raw word.
uint32_t CurrentWord(CoproState& c, uint32_t k) {
  // An index near 2^32 makes i + k wrap: with i = 0xFFFFFFF8, element 8 would land on data word 0.
  // The wrapped case goes to index 0xFFFFFFFF instead, which lies outside the data memory, so a
  // low word is not mistaken for a matrix element.
  const uint32_t i = CurrentMatrixIndex(c);
  return i + k < i ? 0xFFFFFFFFu : DataWord(c, i + k);
}
// Looks the index up again on each call, so a loop over the elements follows a write that changes
// the index word itself. A wrapped address is turned into 0xFFFFFFFF as in CurrentWord.
void SetCurrentWord(CoproState& c, uint32_t k, uint32_t v) {
  const uint32_t i = CurrentMatrixIndex(c);
  SetDataWord(c, i + k < i ? 0xFFFFFFFFu : i + k, v);
}
float CurrentFloat(CoproState& c, uint32_t k) { return BitsFloat(CurrentWord(c, k)); }
void SetCurrentFloat(CoproState& c, uint32_t k, float v) { SetCurrentWord(c, k, FloatBits(v)); }

// A matrix popped from the ring, element 0 first.
AffineMatrix PopMatrixWords(CoproState& c) {
  // Takes twelve words off the ring before the caller touches the current matrix: nine of
  // rotation, row by row, then three of translation.
  AffineMatrix t;
  for (float& e : t) e = PopCoproFloat(c);
  return t;
}

// Clamps to the unit range: 1 unless 1 - v > 0, then -1 unless -1 - v < 0.
float ClampUnit(float v) {
  // The conditions are negated so that a NaN, which fails the comparison, leaves here as 1.
  // Written as v >= 1, the test would let a NaN through.
  if (!(1.0f - v > 0.0f)) return 1.0f;
  if (!(-1.0f - v < 0.0f)) return -1.0f;
  return v;
}

// Radians to an angle word: non-finite gives 0; truncation toward zero to 64 bits.
uint32_t AngleWord(float v) {
  // An exponent of all ones means an infinity or a NaN, which must be gone before the conversion
  // to an integer.
  if ((FloatBits(v) & 0x7F800000u) == 0x7F800000u) v = 0.0f;
  const float w = v * TitleCoproConstants().angleUnitsPerRadian;
  // Keeping the low 16 bits of the two's complement value wraps negative angles: a product of
  // -16384.5 truncates to -16384 and gives 0xC000.
  return static_cast<uint32_t>(static_cast<uint64_t>(TruncateToInt64(w))) & 0xFFFF;
}

}  // namespace

// The index lives in data memory, where CoproWriteDataWord can set it to any value, so code that
// uses it cannot count on twelve words lying behind it.
uint32_t CurrentMatrixIndex(CoproState& copro) { return DataWord(copro, kCurrentMatrixIndexWord); }

// Only the low byte of the selector counts: 0x101 chooses table B, 0x100 table A. The offset is in
// words, so matrix n of a table is at offset 12 * n, and it is not checked here.
uint32_t TableMatrixIndex(uint32_t selector, uint32_t offset) {
  return ((selector & 0xFF) == 1 ? kMatrixTableBWord : kMatrixTableAWord) + offset;
}

// Slots are twelve words each behind the first 32 words of the store: slot 17 covers words 236 to
// 247. The slot number is not checked here.
uint32_t SlotMatrixIndex(uint32_t slot) { return 32 + 12 * slot; }

// --- stack and identity -------------------------------------------------------------------------

void PushMatrix(CoproState& copro) {
  // The depth stops at 7. A push beyond that changes nothing, so a command that pushes and then
  // composes works on the current matrix in place.
  const uint32_t depth = DataWord(copro, kMatrixStackDepthWord);
  if (depth >= 7) return;
  SetDataWord(copro, kMatrixStackDepthWord, depth + 1);
  const uint32_t index = CurrentMatrixIndex(copro);
  // The destination is the first matrix argument. The new level starts as a copy of the one below,
  // and the saved index serves both this copy and the move up: 0x5A0 becomes 0x5AC.
  CopyAffineMatrix(copro, DataMatrix(index + 12), DataMatrix(index));
  SetDataWord(copro, kCurrentMatrixIndexWord, index + 12);
}

// Undoes a push by stepping the index back twelve words; the matrix left behind keeps its words.
// PushMatrix never raises the depth above 7, so a depth of 8 or more has no matching index step
// and only the count drops: from 9 to 8 with the index unchanged.
void PopMatrix(CoproState& copro) {
  const uint32_t depth = DataWord(copro, kMatrixStackDepthWord);
  if (depth == 0) return;
  SetDataWord(copro, kMatrixStackDepthWord, depth - 1);
  if (depth < 8) SetDataWord(copro, kCurrentMatrixIndexWord, CurrentMatrixIndex(copro) - 12);
}

// Depth and index must change together, as push and pop move them in step. The matrix words at the
// base are not cleared, so the current matrix is whatever lies there.
void ResetMatrixStack(CoproState& copro) {
  SetDataWord(copro, kMatrixStackDepthWord, 0);
  SetDataWord(copro, kCurrentMatrixIndexWord, kMatrixStackBaseWord);
}

// Elements 0, 4 and 8 are the diagonal of the three rows. This also clears the translation in 9 to
// 11, which CoproSetIdentityRotation leaves alone.
void SetMatrixIdentity(CoproState& copro) {
  for (uint32_t k = 0; k < 12; ++k) SetCurrentWord(copro, k, 0);
  for (uint32_t k : {0u, 4u, 8u}) SetCurrentFloat(copro, k, 1.0f);
}

void CoproPushMatrix(CoproState& copro) { PushMatrix(copro); }
void CoproPopMatrix(CoproState& copro) { PopMatrix(copro); }

void CoproSetIdentityRotation(CoproState& copro) {
  for (uint32_t k = 0; k < 9; ++k) SetCurrentWord(copro, k, 0);
  for (uint32_t k : {0u, 4u, 8u}) SetCurrentFloat(copro, k, 1.0f);
}

void CoproClearTranslation(CoproState& copro) {
  for (uint32_t k = 9; k < 12; ++k) SetCurrentWord(copro, k, 0);
}

// The words are stored as they come, without passing through a float, so NaN patterns and the sign
// of a zero survive.
void CoproSetTranslation(CoproState& copro) {
  for (uint32_t k = 9; k < 12; ++k) SetCurrentWord(copro, k, PopCoproInt(copro));
}

namespace {
void PushCurrentWords(CoproState& copro, uint32_t first, uint32_t count) {
  for (uint32_t k = first; k < first + count; ++k) PushCoproInt(copro, CurrentWord(copro, k));
}
// Fills elements from 0 upward; with a count of 9 the translation stays as it was.
void PopIntoCurrent(CoproState& copro, uint32_t count) {
  for (uint32_t k = 0; k < count; ++k) SetCurrentWord(copro, k, PopCoproInt(copro));
}
}  // namespace

// The element numbers follow the layout: rows at 0, 3 and 6, translation at 9. Each command
// answers with raw words, lowest element first.
void CoproGetTranslation(CoproState& copro) { PushCurrentWords(copro, 9, 3); }
void CoproGetMatrixRow1(CoproState& copro) { PushCurrentWords(copro, 3, 3); }
void CoproGetMatrixRow2(CoproState& copro) { PushCurrentWords(copro, 6, 3); }
void CoproReadRow0(CoproState& copro) { PushCurrentWords(copro, 0, 3); }
void CoproLoadMatrix(CoproState& copro) { PopIntoCurrent(copro, 12); }
void CoproReadMatrix(CoproState& copro) { PushCurrentWords(copro, 0, 12); }
void CoproLoadRotation(CoproState& copro) { PopIntoCurrent(copro, 9); }
void CoproReadRotation(CoproState& copro) { PushCurrentWords(copro, 0, 9); }

// The inverse is taken from the fixed place kInverseMatrixSlotWord in data memory and copied over
// the current matrix, so that place holds a second copy afterwards and its former contents are
// lost.
void CoproInvertMatrix(CoproState& copro) {
  InvertAffineMatrix(copro, CurrentMatrixIndex(copro));
  CopyAffineMatrix(copro, CurrentMatrix(copro), DataMatrix(kInverseMatrixSlotWord));
}

// --- products, tables and slots -------------------------------------------------------------------

void CoproPostMultiplyMatrix(CoproState& copro) {
  // Current matrix times popped matrix: the popped translation is added after the current one has
  // gone through the popped rows. LocalMatrix refers to t, so the location may not outlive this
  // call.
  AffineMatrix t = PopMatrixWords(copro);
  PostMultiplyMatrix(copro, CurrentMatrix(copro), LocalMatrix(&t));
}

// Popped matrix times current matrix, the other order: the popped translation goes through the
// current rows. A popped (1, 0, 0) with current row 0 = (0, -1, 0) adds (0, -1, 0).
void CoproMultiplyMatrix(CoproState& copro) {
  AffineMatrix t = PopMatrixWords(copro);
  PreMultiplyMatrix(copro, LocalMatrix(&t), CurrentMatrix(copro));
}

void PreMultiplyTableMatrix(CoproState& copro, uint32_t selector, uint32_t offset) {
  PreMultiplyMatrix(copro, DataMatrix(TableMatrixIndex(selector, offset)), CurrentMatrix(copro));
}

void StoreSlotMatrix(CoproState& copro, uint32_t slot) {
  CopyAffineMatrix(copro, StoreMatrix(SlotMatrixIndex(slot)), CurrentMatrix(copro));
}

void MultiplyCurrentBySlot(CoproState& copro, uint32_t slot) {
  PostMultiplyMatrix(copro, CurrentMatrix(copro), StoreMatrix(SlotMatrixIndex(slot)));
}

// The selector comes off the ring before the offset, in this and the two commands below. Separate
// statements fix that order; as arguments of one call the two pops could run in either order.
void CoproLoadTableMatrix(CoproState& copro) {
  const uint32_t selector = PopCoproInt(copro);
  const uint32_t offset = PopCoproInt(copro);
  CopyAffineMatrix(copro, CurrentMatrix(copro), DataMatrix(TableMatrixIndex(selector, offset)));
}

void CoproPreMultiplyTableMatrix(CoproState& copro) {
  const uint32_t selector = PopCoproInt(copro);
  const uint32_t offset = PopCoproInt(copro);
  PreMultiplyTableMatrix(copro, selector, offset);
}

void CoproStoreTableMatrix(CoproState& copro) {
  const uint32_t selector = PopCoproInt(copro);
  const uint32_t offset = PopCoproInt(copro);
  CopyAffineMatrix(copro, DataMatrix(TableMatrixIndex(selector, offset)), CurrentMatrix(copro));
}

// The first three values move the sixteen translations of table A, the next three those of table
// B. Matrix k has its translation at 12 * k + 9, so the last word touched in a table is its word
// 191.
void CoproOffsetTableTranslations(CoproState& copro) {
  float v[6];
  for (float& f : v) f = PopCoproFloat(copro);
  for (uint32_t k = 0; k < 16; ++k) {
    for (uint32_t j = 0; j < 3; ++j) {
      const uint32_t a = kMatrixTableAWord + 12 * k + 9 + j;
      SetDataFloat(copro, a, DataFloat(copro, a) + v[j]);
    }
    for (uint32_t j = 0; j < 3; ++j) {
      const uint32_t b = kMatrixTableBWord + 12 * k + 9 + j;
      SetDataFloat(copro, b, DataFloat(copro, b) + v[3 + j]);
    }
  }
}

void CoproStoreSlotMatrix(CoproState& copro) { StoreSlotMatrix(copro, PopCoproInt(copro)); }

void CoproLoadSlotMatrix(CoproState& copro) {
  CopyAffineMatrix(copro, CurrentMatrix(copro), StoreMatrix(SlotMatrixIndex(PopCoproInt(copro))));
}

void CoproPreMultiplySlotMatrix(CoproState& copro) {
  PreMultiplyMatrix(copro, StoreMatrix(SlotMatrixIndex(PopCoproInt(copro))), CurrentMatrix(copro));
}

void CoproPostMultiplySlotMatrix(CoproState& copro) { MultiplyCurrentBySlot(copro, PopCoproInt(copro)); }

// --- shared RAM and data words ------------------------------------------------------------------

void CoproLoadMatrixFromSharedRam(CoproState& copro) {
  // The parameter here is a word index, while the store command below takes a byte offset.
  CopyAffineMatrix(copro, CurrentMatrix(copro), SharedMatrix(PopCoproInt(copro)));
}

void CoproStoreMatrixToSharedRam(CoproState& copro) {
  // The low two bits of the byte offset are dropped: 0x43 addresses word 0x10. The command answers
  // with one word 0 after the store.
  const uint32_t offset = PopCoproInt(copro);
  CopyAffineMatrix(copro, SharedMatrix(offset >> 2), CurrentMatrix(copro));
  PushCoproInt(copro, 0);
}

// Coprocessor addresses start at kCoproAddressBase. An address below it wraps in the unsigned
// subtraction to a very large index, outside the data memory.
void CoproReadDataWord(CoproState& copro) {
  PushCoproInt(copro, DataWord(copro, PopCoproInt(copro) - kCoproAddressBase));
}

// The address comes before the value. The word may be the stack depth or the matrix index, in
// which case the write changes what later matrix commands work on.
void CoproWriteDataWord(CoproState& copro) {
  const uint32_t address = PopCoproInt(copro);
  const uint32_t value = PopCoproInt(copro);
  SetDataWord(copro, address - kCoproAddressBase, value);
}

// --- translation, scale, normalisation ---------------------------------------------------------

void TranslateCurrentMatrix(CoproState& copro, float x, float y, float z) {
  // The new translation is the point (x, y, z) carried through the whole matrix. It is gathered in
  // p first and stored afterwards, because elements 9 to 11 are also inputs of the transform.
  const MatrixLocation m = CurrentMatrix(copro);
  float p[3];
  TransformCoproPoint(copro, x, y, z, m, p);
  for (uint32_t j = 0; j < 3; ++j) SetMatrixElement(copro, m, 9 + j, p[j]);
}

void ScaleMatrixRows(CoproState& copro, float sx, float sy, float sz, uint32_t index) {
  const MatrixLocation m = DataMatrix(index);
  const float scale[3] = {sx, sy, sz};
  // k / 3 is the row, so sx scales elements 0 to 2, sy 3 to 5 and sz 6 to 8. The translation is
  // not scaled.
  for (uint32_t k = 0; k < 9; ++k) SetMatrixElement(copro, m, k, MatrixElement(copro, m, k) * scale[k / 3]);
}

void CoproTranslate(CoproState& copro) {
  const float x = PopCoproFloat(copro);
  const float y = PopCoproFloat(copro);
  const float z = PopCoproFloat(copro);
  TranslateCurrentMatrix(copro, x, y, z);
}

void CoproScale(CoproState& copro) {
  const float x = PopCoproFloat(copro);
  const float y = PopCoproFloat(copro);
  const float z = PopCoproFloat(copro);
  ScaleMatrixRows(copro, x, y, z, CurrentMatrixIndex(copro));
}

void CoproNormalizeRow0XZ(CoproState& copro) { NormalizeRow0XZ(copro); }
void CoproNormalizeRow2XZ(CoproState& copro) { NormalizeRow2XZ(copro); }

// --- rotations and angles -------------------------------------------------------------------------

void CoproRotateX(CoproState& copro) { RotateMatrixX(copro, PopCoproInt(copro), CurrentMatrixIndex(copro)); }
void CoproRotateY(CoproState& copro) { RotateMatrixY(copro, PopCoproInt(copro), CurrentMatrixIndex(copro)); }
void CoproRotateZ(CoproState& copro) { RotateMatrixZ(copro, PopCoproInt(copro), CurrentMatrixIndex(copro)); }

void CoproRotateZYX(CoproState& copro) {
  // Declarators in one declaration are evaluated left to right, so a is the first word popped. Z
  // is turned first, then Y, then X, and one word 0 is the answer.
  const uint32_t a = PopCoproInt(copro), b = PopCoproInt(copro), c = PopCoproInt(copro);
  RotateMatrixZ(copro, a, CurrentMatrixIndex(copro));
  RotateMatrixY(copro, b, CurrentMatrixIndex(copro));
  RotateMatrixX(copro, c, CurrentMatrixIndex(copro));
  PushCoproInt(copro, 0);
}

void CoproPushPlacement(CoproState& copro) {
  // The nine words are popped before the stack changes: a position, three angles for a fresh
  // rotation in the order Z, Y, X, and three further turns about Y, X and Z.
  const uint32_t x = PopCoproInt(copro), y = PopCoproInt(copro), z = PopCoproInt(copro);
  uint32_t a[6];
  for (uint32_t& w : a) w = PopCoproInt(copro);
  const uint32_t depth = DataWord(copro, kMatrixStackDepthWord);
  // The new level is not copied from the one below, since the writes that follow replace its
  // twelve elements. At depth 7 or more the current matrix is overwritten in place.
  if (depth < 7) {
    SetDataWord(copro, kMatrixStackDepthWord, depth + 1);
    SetDataWord(copro, kCurrentMatrixIndexWord, CurrentMatrixIndex(copro) + 12);
  }
  SetCurrentWord(copro, 9, x);
  SetCurrentWord(copro, 10, y);
  SetCurrentWord(copro, 11, z);
  SetRotationFromAngles(copro, a[0], a[1], a[2]);
  RotateMatrixY(copro, a[3], CurrentMatrixIndex(copro));
  RotateMatrixX(copro, a[4], CurrentMatrixIndex(copro));
  RotateMatrixZ(copro, a[5], CurrentMatrixIndex(copro));
}

// Reads angles back from single elements, the middle one as an arc sine. After a turn about z,
// element 1 is minus the sine, so a turn of 0x2000 reads back as 0xE000.
void CoproMatrixToAngles(CoproState& copro) {
  const auto e = [&](uint32_t k) { return CurrentFloat(copro, k); };
  PushCoproWord(copro, VectorAngle16(e(8), e(6)));
  PushCoproWord(copro, ArcSineAngle16(e(7)));
  PushCoproWord(copro, VectorAngle16(e(4), e(1)));
}

// Two angle triples describe the same rotation: (x, y, z), and the one with x and z moved by half
// a turn and y mirrored. For the identity the second gives |zp| + |yp| - 1 = 5.28 against 0, so
// zeros are kept; for x = z = 3, y = 0 it gives 2.28 against 6, so about (-0.14, 3.14, -0.14) is
// pushed.
void PushChosenMatrixAngles(CoproState& copro) {
  const auto e = [&](uint32_t k) { return CurrentFloat(copro, k); };
  const float x = VectorAngleRadians(e(8), e(6));
  const float y = ClampedArcSine(e(7));
  const float z = VectorAngleRadians(e(4), e(1));
  const float xp = x < 0.0f ? x + TitleCoproConstants().pi : x - TitleCoproConstants().pi;
  const float yp = y < 0.0f ? TitleCoproConstants().minusPi - y : TitleCoproConstants().pi - y;
  const float zp = z < 0.0f ? z + TitleCoproConstants().pi : z - TitleCoproConstants().pi;
  const float s_prime = (std::fabs(zp) + std::fabs(yp)) - 1.0f;
  const float s = (std::fabs(z) + std::fabs(y)) + std::fabs(x);
  // A NaN makes this comparison false, so the second triple is chosen; AngleWord then turns a
  // non-finite angle into 0.
  const bool keep = s_prime > s;
  PushCoproWord(copro, AngleWord(keep ? x : xp));
  PushCoproWord(copro, AngleWord(keep ? y : yp));
  PushCoproWord(copro, AngleWord(keep ? z : zp));
}

namespace {
using Rotation = void (*)(CoproState&, uint32_t, uint32_t);
// Pops the nine angles before the current matrix is replaced; angle k goes with order[k]. The
// composed rotation stays behind as the current matrix, with no translation.
void ComposeAngles(CoproState& copro, const Rotation (&order)[9]) {
  uint32_t a[9];
  for (uint32_t& w : a) w = PopCoproInt(copro) & 0xFFFF;
  SetMatrixIdentity(copro);
  for (int k = 0; k < 9; ++k) order[k](copro, a[k], CurrentMatrixIndex(copro));
  PushChosenMatrixAngles(copro);
}
}  // namespace

void CoproComposeAnglesXYZ(CoproState& copro) {
  static constexpr Rotation kOrder[9] = {&RotateMatrixX, &RotateMatrixY, &RotateMatrixZ,
                                         &RotateMatrixZ, &RotateMatrixY, &RotateMatrixX,
                                         &RotateMatrixY, &RotateMatrixX, &RotateMatrixZ};
  ComposeAngles(copro, kOrder);
}

// Differs from the command above only in the axes: the ninth word turns about X here and about Z
// there.
void CoproComposeAnglesZXY(CoproState& copro) {
  static constexpr Rotation kOrder[9] = {&RotateMatrixZ, &RotateMatrixX, &RotateMatrixY,
                                         &RotateMatrixX, &RotateMatrixY, &RotateMatrixZ,
                                         &RotateMatrixZ, &RotateMatrixY, &RotateMatrixX};
  ComposeAngles(copro, kOrder);
}

// --- composite commands -------------------------------------------------------------------------

void CoproComposeTableMatrix(CoproState& copro) {
  // The matrix is pushed and nothing here pops it, so the result stays on the new level for the
  // commands that follow.
  PushMatrix(copro);
  const uint32_t selector = PopCoproInt(copro);
  const uint32_t offset = PopCoproInt(copro);
  PreMultiplyTableMatrix(copro, selector, offset);
  const uint32_t flags = PopCoproInt(copro);
  // The offset is popped even when flag 4 is clear; otherwise the slot number read last would come
  // from the wrong word. Flag 2 wins over flag 1 when both are set.
  const float x = PopCoproFloat(copro), y = PopCoproFloat(copro), z = PopCoproFloat(copro);
  if (flags & 4) TranslateCurrentMatrix(copro, x, y, z);
  if (flags & 2) {
    NormalizeRow2XZ(copro);
  } else if (flags & 1) {
    NormalizeRow0XZ(copro);
  }
  MultiplyCurrentBySlot(copro, PopCoproInt(copro));
}

void CoproBuildProjectionSlots(CoproState& copro) {
  const uint32_t a = PopCoproInt(copro) & 0xFFFF;
  const uint32_t b = PopCoproInt(copro) & 0xFFFF;
  float s, c;
  LookupSineCosine(&s, &c, a);
  // k is the reciprocal sine and t the cotangent of a. For a = 0x2000 they are about 1.41421 and
  // 1, so a height of 2 gives m = -2.
  const float k = 1.0f / s;
  const float t = k * c;
  const float h = DataFloat(copro, kFloorHeightWord);
  const float m = t * -h;
  // Flipping the top bit adds half a turn, and nb is the opposite angle: b = 0x1234 gives 0x9234
  // and 0x6DCC. The turns by bp and nb bracket the scaling, so it acts along a turned axis.
  const uint32_t bp = b ^ 0x8000;
  const uint32_t nb = (0u - bp) & 0xFFFF;
  const auto ry = [&](uint32_t angle) { RotateMatrixY(copro, angle, CurrentMatrixIndex(copro)); };
  const auto scale = [&](float sx, float sy, float sz) {
    ScaleMatrixRows(copro, sx, sy, sz, CurrentMatrixIndex(copro));
  };
  PushMatrix(copro);
  ry(bp);
  scale(1.0f, 1.0f, k);
  ry(nb);
  StoreSlotMatrix(copro, 1);
  PopMatrix(copro);

  // The translation has to precede the scaling: it goes through row 2, and afterwards m would be
  // multiplied by k as well.
  PushMatrix(copro);
  ry(bp);
  TranslateCurrentMatrix(copro, 0.0f, h, m);
  scale(1.0f, 1.0f, k);
  ry(nb);
  StoreSlotMatrix(copro, 2);
  PopMatrix(copro);

  // This slot starts from the identity and so does not depend on the caller's matrix. Row 1 is
  // scaled to zero before the tilt by a - 0x4000, which is no tilt at all for a = 0x4000.
  PushMatrix(copro);
  SetMatrixIdentity(copro);
  ry(bp);
  scale(1.0f, 0.0f, 1.0f);
  RotateMatrixX(copro, (a - 0x4000) & 0xFFFF, CurrentMatrixIndex(copro));
  ry(nb);
  StoreSlotMatrix(copro, 0);
  PopMatrix(copro);
}

// --- two-joint reach ---------------------------------------------------------------------------

// --- matrix output --------------------------------------------------------------------------------

void CoproEmitMatrixDraw(CoproState& copro) {
  uint32_t p[8];
  for (int k = 0; k < 6; ++k) p[k] = PopCoproInt(copro);
  // A byte offset turned into a word index. The shift keeps i below 2^30, so i + 17, the last word
  // of the packet, cannot wrap.
  const uint32_t i = p[0] >> 2;
  SetSharedWord(copro, i, 0x05800B0B);
  for (uint32_t k = 0; k < 12; ++k) SetSharedWord(copro, i + 1 + k, CurrentWord(copro, k));
  p[6] = PopCoproInt(copro);
  p[7] = PopCoproInt(copro);
  SetSharedWord(copro, i + 13, 0x00800101);
  SetSharedWord(copro, i + 14, p[2]);
  // With p[1] set, p[5] also advances p[3] by its part above bit 13 and p[6] by its full value:
  // p[5] = 0x8000 adds 2 and 0x8000, while 0x3FFF adds 0 and 0x3FFF. The second answer is advanced
  // in both cases.
  if (p[1] != 0) {
    p[3] += p[5] >> 14;
    p[6] += p[5];
  }
  SetSharedWord(copro, i + 15, p[3]);
  PushCoproInt(copro, p[6]);
  PushCoproInt(copro, p[7] + p[5]);
  SetSharedWord(copro, i + 16, p[4]);
  SetSharedWord(copro, i + 17, p[5]);
}

// Takes a word index and gives no answer, unlike CoproStoreMatrixToSharedRam.
void CoproStoreCurrentMatrix(CoproState& copro) {
  const uint32_t w = PopCoproInt(copro);
  CopyAffineMatrix(copro, SharedMatrix(w), CurrentMatrix(copro));
}

// --- list operations ------------------------------------------------------------------------------

namespace {
// Adds the operation's length to ListPosition and returns P, its first parameter word.
uint32_t BeginListOperation(CoproState& copro, uint32_t length) {
  // The length counts the operation word and its parameters. P is already past the operation word,
  // so each caller leaves nextParameterIndex at p + length - 1.
  const uint32_t p = static_cast<uint32_t>(copro.nextParameterIndex);
  SetDataWord(copro, kListPositionWord, DataWord(copro, kListPositionWord) + length);
  return p;
}
void CopyListWords(CoproState& copro, uint32_t p, uint32_t data_index, uint32_t count) {
  for (uint32_t k = 0; k < count; ++k) SetDataWord(copro, data_index + k, SharedWord(copro, p + k));
}
}  // namespace

// 37 is one operation word and three matrices of twelve. The first goes to wherever the current
// index points, the other two to fixed places.
void CoproListLoadMatrices(CoproState& copro) {
  const uint32_t p = BeginListOperation(copro, 37);
  for (uint32_t k = 0; k < 12; ++k) SetCurrentWord(copro, k, SharedWord(copro, p + k));
  CopyListWords(copro, p + 12, kChaseMatrixAWord, 12);
  CopyListWords(copro, p + 24, kChaseMatrixBWord, 12);
  copro.nextParameterIndex = static_cast<int32_t>(p + 36);
}

void CoproListSetBoundaryMode(CoproState& copro) {
  const uint32_t p = BeginListOperation(copro, 3);
  CopyListWords(copro, p, kBoundaryModeWord, 1);
  CopyListWords(copro, p + 1, kChaseOffsetScaleWord, 1);
  copro.nextParameterIndex = static_cast<int32_t>(p + 2);
}

void CoproListSetChasePosition(CoproState& copro) {
  const uint32_t p = BeginListOperation(copro, 4);
  CopyListWords(copro, p, kChasePositionWord, 3);
  copro.nextParameterIndex = static_cast<int32_t>(p + 3);
}

// --- the fused steps, built for the library's fmaf and for FMA3 ---------------------------------

#define ZQR_FUSED_STEPS "title/board/copro/copro_matrix_fused.inc"
#include "title/base/fused_builds.inc"

// These forwarders give the functions of the .inc one name for both builds. A changed signature
// has to be changed here and there alike.
void TransformCoproPoint(CoproState& copro, float x, float y, float z, const MatrixLocation& m, float out[3]) { ZQR_FUSED_CALL(TransformCoproPoint(copro, x, y, z, m, out)); }
void NormalizeRow0XZ(CoproState& copro) { ZQR_FUSED_CALL(NormalizeRow0XZ(copro)); }
void NormalizeRow2XZ(CoproState& copro) { ZQR_FUSED_CALL(NormalizeRow2XZ(copro)); }
// Replaces elements 0 to 8. The result is close to turning the identity about Z, Y and X in turn,
// but rounds differently, so the two are not interchangeable bit for bit.
void SetRotationFromAngles(CoproState& copro, uint32_t a, uint32_t b, uint32_t c) { ZQR_FUSED_CALL(SetRotationFromAngles(copro, a, b, c)); }
void CoproLoadMatrixRotatedY(CoproState& copro) { ZQR_FUSED_CALL(CoproLoadMatrixRotatedY(copro)); }
void CoproRotatedOffset(CoproState& copro) { ZQR_FUSED_CALL(CoproRotatedOffset(copro)); }
// a is the side opposite the angle: sides 3, 4, 5 give (16 + 25 - 9) / 40 = 0.8.
float TriangleCosine(float a, float b, float c) { return ZQR_FUSED_CALL(TriangleCosine(a, b, c)); }
void CoproSolveTwoJointReach(CoproState& copro) { ZQR_FUSED_CALL(CoproSolveTwoJointReach(copro)); }

}  // namespace title::board
