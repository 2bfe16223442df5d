// The geometry coprocessor of the arcade board, modelled at the level of commands.
//
// The main CPU writes words to the coprocessor's command and data ports; each one reaches
// `WriteCoproFifo`. A word that arrives while the reception is idle selects a command by its
// low byte; the words after it are that command's parameters. Once a command has all its
// parameters its handler runs: it pops them from the parameter ring in arrival order and
// pushes its results onto the result ring, which `FlushCoproResults` then copies into the
// board link's result area, from its first word on.
//
// Memories, each reached through one bounds-checked word accessor (a read outside gives 0, a
// write outside is dropped; the first such access of a state is logged):
//   data memory   16,384 native words (floats as their bit patterns), `CoproDataMemory`
//   matrix store     256 native words, `CoproMatrixStore`: 32 unused words, then slots of 12
//   shared RAM    the board memory the main CPU fills (32,768 words), big-endian bytes; the
//                 command lists live there and some commands write their results there
//   result area   the board link's 256 big-endian result words (written only by the flush)
//
// Data-memory words named here:
//   0x303-0x30E `InverseMatrixSlot`      0x33C `MatrixStackDepth`   0x33F `CurrentMatrixIndex`
//   0x340       `ListPosition`           0x400 the accumulator after reset
//
// Arithmetic is IEEE single precision with denormals kept; a step marked fused is one
// `std::fma`, everything else is rounded to single after each operation. Angles are 16-bit
// units, 0x10000 a full turn; a 32-bit angle word counts by its low 16 bits.
//
// Handlers take the coprocessor state and nothing else; they reach their parameters only
// through the pops and give their results only through the pushes. Everything runs on the
// title's main thread inside the main CPU's store to a port; nothing is locked.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <string_view>

#include "rex/base/byte_order.h"
#include "title/board/copro/atan_coefficients.h"
#include "title/board/board_values.h"

namespace title::board {

// --- sizes and fixed words -------------------------------------------------------------------

inline constexpr uint32_t kCoproRingWords = 256;
inline constexpr uint32_t kCoproDataWords = 16384;
inline constexpr uint32_t kCoproStoreWords = 256;
inline constexpr uint32_t kCoproSharedRamWords = 32768;
inline constexpr uint32_t kCoproSharedRamBytes = kCoproSharedRamWords * 4;
inline constexpr uint32_t kCoproResultAreaWords = 256;
inline constexpr uint32_t kCoproResultAreaBytes = kCoproResultAreaWords * 4;

// Coprocessor addresses: 0x30000 + n names data-memory word n.
inline constexpr uint32_t kCoproAddressBase = 0x30000;

inline constexpr uint32_t kInverseMatrixSlotWord = 0x303;
inline constexpr uint32_t kMatrixStackDepthWord = 0x33C;
inline constexpr uint32_t kCurrentMatrixIndexWord = 0x33F;
inline constexpr uint32_t kListPositionWord = 0x340;
inline constexpr uint32_t kAccumulatorWord = 0x400;
// The 0x80 command takes a variable-length stream of four-word groups (see ReceiveCoproWord).
inline constexpr uint32_t kCoproGroupCommand = 0x80;

// --- the state record ------------------------------------------------------------------------

struct CoproState;

// The three memories of the bounds-checked accessors.
enum class CoproArea : uint8_t { kDataMemory, kMatrixStore, kSharedRam };

struct CoproState {
  int32_t currentCommand = -1;  // -1 idle, else the command collecting its parameters
  std::array<uint32_t, kCoproRingWords> parameterRing{};
  int32_t parameterRead = 0;
  int32_t parameterCount = 0;
  int32_t remainingWords = 0;
  rex::MutableByteView listMemory;  // the shared RAM (set by ResetCoprocessor)
  uint16_t currentListOperation = 0;
  std::array<uint32_t, kCoproRingWords> resultRing{};
  int32_t resultRead = 0;
  int32_t resultCount = 0;
  rex::MutableByteView resultArea;  // the link's result words (set by ResetCoprocessor)
  const CoproCommandDescriptor* currentDescriptor = nullptr;
  std::array<uint32_t, kCoproDataWords> dataMemory{};    // CoproDataMemory
  std::array<uint32_t, kCoproStoreWords> matrixStore{};  // CoproMatrixStore
  uint32_t accumulatorIndex = kAccumulatorWord;          // data word of the accumulator
  int32_t nextParameterIndex = 0;  // shared-RAM word of the running list operation's parameters
  uint8_t listRunning = 0;

  // Installed tables (ours by default; tests install their own). Kept by the resets.
  const CoproCommandTable* commandTable = nullptr;
  const CoproListOperationTable* listOperationTable = nullptr;
  // Title values of the motion samples (from TitleCoproConstants when the tables are
  // installed; tests set others). Kept by the resets.
  float maxSampleTravelSquared = 0.0f;  // no samples from this squared movement on
  float minSampleStep = 0.0f;           // the smallest interpolation step

  // Once-only log bookkeeping; kept by the resets so that each fault is reported once a run.
  std::array<uint64_t, 4> unassignedCommandLogged{};  // bit per command number
  uint64_t unassignedOperationLogged = 0;             // bit per operation number
  uint8_t highOperationLogged = 0;                     // numbers beyond the table
  uint8_t outsideAccessLogged = 0;                     // bit per CoproArea
  std::array<uint64_t, 4> overPushLogged{};            // bit per command number
  uint8_t sampleLoopLogged = 0;                        // an item's sampling had to stop early
};

// The coprocessor of the board (one static record). Its tables are the title's.
CoproState& Coprocessor();

// One-time set-up: builds `SineTable` and installs the title's tables and values into the
// board's coprocessor. Idempotent. Called before the board's first link reset; tests call it.
void SetUpCoprocessor();

// Installs the title's tables and values into a state of the caller's (tests, benchmarks,
// fuzz targets).
void InstallTitleCoproTables(CoproState& copro);
// The title's tables, or empty ones.
const CoproCommandTable& TitleCoproCommandTable();
const CoproListOperationTable& TitleCoproListOperationTable();

// --- reception, rings, reset -----------------------------------------------------------------

// The port windows' entry: hands the word to ReceiveCoproWord of the board's coprocessor and
// returns its value unchanged.
int32_t WriteCoproFifo(uint32_t word);
// One word from the command or data port. Returns -1 while a command is collecting (also
// right after a command word that expects parameters), 4 at a group boundary of command
// 0x80, and after a handler has run the value of FlushCoproResults.
int32_t ReceiveCoproWord(CoproState& copro, uint32_t word);

uint32_t PopCoproInt(CoproState& copro);
float PopCoproFloat(CoproState& copro);
void PushCoproInt(CoproState& copro, uint32_t value);
void PushCoproFloat(CoproState& copro, float value);
// Pushes value & 0xFFFF.
void PushCoproWord(CoproState& copro, uint32_t value);

// Copies the pending results, oldest first, to the result area from its first word on and
// empties the ring; returns 4 x the words copied. At most 256 words are copied (the size of
// the result area); a command that pushed more is logged and its excess dropped.
int32_t FlushCoproResults(CoproState& copro);

// Resets the reception, the rings' indexes, the data memory, the matrix store and the
// accumulator. Keeps the ring contents, the remaining-words counter, the two link areas, the
// next-parameter index, the list-running flag and the installed tables.
void ClearCoproState(CoproState& copro);
void ResetCoproAccumulator(CoproState& copro);
// ClearCoproState, then the list memory (the shared RAM) and the result destination.
void ResetCoprocessor(CoproState& copro, rex::MutableByteView list_memory,
                      rex::MutableByteView result_destination);

// --- the bounds-checked accessors ------------------------------------------------------------

uint32_t ReadCoproWord(CoproState& copro, CoproArea area, uint32_t index);
void WriteCoproWord(CoproState& copro, CoproArea area, uint32_t index, uint32_t value);

// Bit patterns of singles.
inline uint32_t FloatBits(float f) { return std::bit_cast<uint32_t>(f); }
inline float BitsFloat(uint32_t bits) { return std::bit_cast<float>(bits); }

// The data memory's accessors, with the common in-range case inline.
inline uint32_t DataWord(CoproState& c, uint32_t i) {
  return i < kCoproDataWords ? c.dataMemory[i] : ReadCoproWord(c, CoproArea::kDataMemory, i);
}
inline void SetDataWord(CoproState& c, uint32_t i, uint32_t v) {
  if (i < kCoproDataWords) {
    c.dataMemory[i] = v;
  } else {
    WriteCoproWord(c, CoproArea::kDataMemory, i, v);
  }
}
inline float DataFloat(CoproState& c, uint32_t i) { return BitsFloat(DataWord(c, i)); }
inline void SetDataFloat(CoproState& c, uint32_t i, float v) { SetDataWord(c, i, FloatBits(v)); }
inline uint32_t StoreWord(CoproState& c, uint32_t i) { return ReadCoproWord(c, CoproArea::kMatrixStore, i); }
inline void SetStoreWord(CoproState& c, uint32_t i, uint32_t v) { WriteCoproWord(c, CoproArea::kMatrixStore, i, v); }
inline uint32_t SharedWord(CoproState& c, uint32_t i) { return ReadCoproWord(c, CoproArea::kSharedRam, i); }
inline void SetSharedWord(CoproState& c, uint32_t i, uint32_t v) { WriteCoproWord(c, CoproArea::kSharedRam, i, v); }
inline float SharedFloat(CoproState& c, uint32_t i) { return BitsFloat(SharedWord(c, i)); }
inline void SetSharedFloat(CoproState& c, uint32_t i, float v) { SetSharedWord(c, i, FloatBits(v)); }

// --- command lists ---------------------------------------------------------------------------

// Command: pops the start position and runs list operations from the shared RAM until one
// stops the list; pushes each operation's number (PushCoproWord) before running it. The walk
// also ends, with a log line, when ListPosition leaves the list memory or an operation
// neither advances it nor stops the list.
void RunCoproCommandList(CoproState& copro);
// List operation: ends the list.
void StopCoproCommandList(CoproState& copro);

// --- scalar and accumulator commands ---------------------------------------------------------

void CoproAdd(CoproState& copro);           // a, b -> b + a
void CoproSub(CoproState& copro);           // a, b -> a - b
void CoproMul(CoproState& copro);           // a, b -> b * a
void CoproDiv(CoproState& copro);           // a, b -> a / b
void CoproIntToFloat(CoproState& copro);    // signed word -> nearest single
void CoproFloatToInt(CoproState& copro);    // x -> toward zero, saturating, NaN 0x80000000
void CoproInverseSqrt(CoproState& copro);   // x -> SafeInverseSqrt(x)
void CoproSqrt(CoproState& copro);          // x -> SqrtOfAbs(x)
void CoproLinearInterpolate(CoproState& copro);   // a, b, c, d -> a + ((b - a) / d) * c
void CoproHermiteInterpolate(CoproState& copro);  // P1..P6 -> cubic from P3 to P4
void CoproSetAccumulator(CoproState& copro);      // p -> acc := p
void CoproPushAccumulator(CoproState& copro);     // -> acc
void CoproAccumulateAdd(CoproState& copro);       // p -> acc := p + acc
void CoproAccumulateSub(CoproState& copro);       // p -> acc := acc - p
void CoproAccumulateMul(CoproState& copro);       // p -> acc := p * acc
void CoproAccumulateDiv(CoproState& copro);       // p -> acc := acc / p

// 1 / sqrt(x), or the largest finite single when sqrt(x) is zero.
float SafeInverseSqrt(float x);
// sqrt(|x|); a zero is returned unchanged (-0 stays -0).
float SqrtOfAbs(float x);

// --- shared numerics: angles -----------------------------------------------------------------

// The 65,536 sines, entry n = sin(2 pi n / 65536) as a single. Built by SetUpCoprocessor.
const std::array<float, 65536>& SineTable();
// Builds the table once (first quadrant in long double, the rest by symmetry). Idempotent.
void BuildSineTable();

float LookupSine(uint32_t angle);
float LookupCosine(uint32_t angle);
void LookupSineCosine(float* sine, float* cosine, uint32_t angle);

// The angle of (x, y) in radians, -pi to pi, from the rational arc tangent
// t * P(t*t) / Q(t*t), P(u) = ((C5*u + C4)*u + C2)*u + C0, Q(u) = ((u + C3)*u + C1)*u + C0.
float VectorAngleRadians(float x, float y);
// The same with given coefficients C0..C5 (the fitter measures its error bound with it).
using ArcTangentCoefficients = std::array<float, 6>;
float VectorAngleRadiansWith(const ArcTangentCoefficients& c, float x, float y);
// The same in angle units, zero-extended from 16 bits (0 for a non-finite angle).
uint32_t VectorAngle16(float x, float y);
// The arc sine in angle units (low 16 bits significant): 0xC000 at or below -1 and for NaN,
// 0x4000 at or above 1.
uint32_t ArcSineAngle16(float x);
// The arc sine in radians, clamped to -pi/2 and pi/2 outside the domain and for NaN.
float ClampedArcSine(float x);
// 1 / length of (x, y, z), or the largest finite single for length 0.
float InverseVector3Length(float x, float y, float z);
float Vector3Length(float x, float y, float z);
float Vector2Length(float x, float y);
float InverseVector2Length(float x, float y);

// Truncation toward zero to 64 bits: NaN and values below -2^63 give the most negative
// value, 2^63 or more the largest.
int64_t TruncateToInt64(float v);

// --- shared numerics: matrices ---------------------------------------------------------------

// Twelve singles a0..a11: rows 0-2 the 3x3 part, row 3 (a9, a10, a11) the translation. Points
// are row vectors; A x B applies A first.
using AffineMatrix = std::array<float, 12>;

// Where a matrix lies: a word index in one of the memories, or a record of the caller's.
struct MatrixLocation {
  CoproArea area = CoproArea::kDataMemory;
  uint32_t index = 0;
  AffineMatrix* local = nullptr;  // when set, the matrix is this record
};
inline MatrixLocation DataMatrix(uint32_t index) { return {CoproArea::kDataMemory, index, nullptr}; }
inline MatrixLocation StoreMatrix(uint32_t index) { return {CoproArea::kMatrixStore, index, nullptr}; }
inline MatrixLocation SharedMatrix(uint32_t index) { return {CoproArea::kSharedRam, index, nullptr}; }
inline MatrixLocation LocalMatrix(AffineMatrix* m) { return {CoproArea::kDataMemory, 0, m}; }

// Element k (0-11); an index that would wrap past 2^32 stays outside every memory.
float MatrixElementSlow(CoproState& copro, const MatrixLocation& m, uint32_t k);
void SetMatrixElementSlow(CoproState& copro, const MatrixLocation& m, uint32_t k, float v);
inline float MatrixElement(CoproState& copro, const MatrixLocation& m, uint32_t k) {
  if (!m.local && m.area == CoproArea::kDataMemory && m.index < kCoproDataWords - 12) {
    return BitsFloat(copro.dataMemory[m.index + k]);
  }
  return MatrixElementSlow(copro, m, k);
}
inline void SetMatrixElement(CoproState& copro, const MatrixLocation& m, uint32_t k, float v) {
  if (!m.local && m.area == CoproArea::kDataMemory && m.index < kCoproDataWords - 12) {
    copro.dataMemory[m.index + k] = FloatBits(v);
  } else {
    SetMatrixElementSlow(copro, m, k, v);
  }
}
AffineMatrix LoadMatrix(CoproState& copro, const MatrixLocation& m);
void StoreMatrixTo(CoproState& copro, const MatrixLocation& m, const AffineMatrix& v);

// Rows 1 and 2 turned by the angle (low 16 bits); angle 0 leaves the matrix untouched.
void RotateMatrixX(CoproState& copro, uint32_t angle, uint32_t index);
// Rows 0 and 2 turned about y (fused as RotateMatrixY); angle 0 leaves the matrix untouched.
void RotateMatrixY(CoproState& copro, uint32_t angle, uint32_t index);
// Rows 0 and 1 turned about z; angle 0 leaves the matrix untouched.
void RotateMatrixZ(CoproState& copro, uint32_t angle, uint32_t index);
// Rows 0 and 2 turned by a given sine and cosine; always applied.
void RotateMatrixYBySineCosine(CoproState& copro, const MatrixLocation& m, float s, float c);
// The inverse of the matrix at `index` into InverseMatrixSlot; no singularity test.
void InvertAffineMatrix(CoproState& copro, uint32_t index);
// The 12 words in element order, bit patterns kept.
void CopyAffineMatrix(CoproState& copro, const MatrixLocation& destination,
                      const MatrixLocation& source);
// B := A x B (all of A and B read first).
void PreMultiplyMatrix(CoproState& copro, const MatrixLocation& a, const MatrixLocation& b);
// A := A x B (A and B's 3x3 part read first, each of B's translation words just before the
// translation word of A in its column is written).
void PostMultiplyMatrix(CoproState& copro, const MatrixLocation& a, const MatrixLocation& b);
// A x B with the products' rounding order.
AffineMatrix MultiplyMatrices(const AffineMatrix& a, const AffineMatrix& b);
// out := A x B: A and B's 3x3 part are read first, B's translation after out's 3x3 part is
// written (so out may be A or B).
void MultiplyAffineMatrix(CoproState& copro, const MatrixLocation& a, const MatrixLocation& b,
                          const MatrixLocation& out);
// Rows 0 and 1 turned by a given sine and cosine (fused as RotateMatrixZ); always applied.
void RotateMatrixZBySineCosine(CoproState& copro, const MatrixLocation& m, float s, float c);
// The point (x, y, z) transformed by the matrix: x' = ((z*a6 rounded) + y*a3 fused) + x*a0
// fused, then + a9; y' from y*a4, x*a1, z*a7, + a10; z' from y*a5, x*a2, z*a8, + a11.
void TransformCoproPoint(CoproState& copro, float x, float y, float z, const MatrixLocation& m,
                         float out[3]);

// --- the matrix unit ---------------------------------------------------------------------------
//
// The current matrix is the AffineMatrix at data word CurrentMatrixIndex. The stack has eight
// 12-word levels from the word CurrentMatrixIndex holds at depth 0 (after ResetMatrixStack
// 0x5A0). Matrix tables A and B (16 matrices each) are data words 0x420-0x4DF and 0x4E0-0x59F;
// a table matrix is named by a selector (table B when its low byte is 1) and a word offset
// from the table's base (192 in table A is table B's first matrix). Store slot n is the 12
// words at 32 + 12n of the matrix store (slots 0-17).

inline constexpr uint32_t kMatrixTableAWord = 0x420;
inline constexpr uint32_t kMatrixTableBWord = 0x4E0;
inline constexpr uint32_t kMatrixStackBaseWord = 0x5A0;
inline constexpr uint32_t kMatrixStackLevels = 8;
inline constexpr uint32_t kLoadedRotationBlockWord = 0x410;  // 9 words
inline constexpr uint32_t kFloorHeightWord = 0x800;
// The chase state the list operations load (words of the chase-target operation).
inline constexpr uint32_t kBoundaryModeWord = 0x360;
inline constexpr uint32_t kChaseOffsetScaleWord = 0x361;
inline constexpr uint32_t kChasePositionWord = 0x362;
inline constexpr uint32_t kChaseMatrixAWord = 0x37A;
inline constexpr uint32_t kChaseMatrixBWord = 0x386;

uint32_t CurrentMatrixIndex(CoproState& copro);
inline MatrixLocation CurrentMatrix(CoproState& copro) { return DataMatrix(CurrentMatrixIndex(copro)); }
// Data word of a table matrix; store word of a slot (32-bit arithmetic, not checked).
uint32_t TableMatrixIndex(uint32_t selector, uint32_t offset);
uint32_t SlotMatrixIndex(uint32_t slot);

void PushMatrix(CoproState& copro);  // a new level starting as a copy; nothing at depth 7
void PopMatrix(CoproState& copro);   // drops a level; nothing at depth 0
void SetMatrixIdentity(CoproState& copro);  // all 12 elements
void StoreSlotMatrix(CoproState& copro, uint32_t slot);
void PreMultiplyTableMatrix(CoproState& copro, uint32_t selector, uint32_t offset);
void MultiplyCurrentBySlot(CoproState& copro, uint32_t slot);  // M := M x slot
// M := T(x, y, z) x M: the translation becomes the point transformed by M.
void TranslateCurrentMatrix(CoproState& copro, float x, float y, float z);
// M := S(sx, sy, sz) x M for the matrix at `index`.
void ScaleMatrixRows(CoproState& copro, float sx, float sy, float sz, uint32_t index);
// (a3, a5) := (a0, a2) / |(a0, a2)|, a6 := a5 * -1, a8 := a3.
void NormalizeRow0XZ(CoproState& copro);
// (a3, a5) := (a6, a8) / |(a6, a8)|, a2 := a3 * -1, a0 := a5.
void NormalizeRow2XZ(CoproState& copro);
// a0..a8 of M := Rx(c) x Ry(b) x Rz(a) with the title's rounding.
void SetRotationFromAngles(CoproState& copro, uint32_t a, uint32_t b, uint32_t c);
// Pushes the three angle words of M, choosing between two equivalent triples.
void PushChosenMatrixAngles(CoproState& copro);
// The cosine of the angle opposite side a of a triangle with sides a, b, c.
float TriangleCosine(float a, float b, float c);

// Commands of the matrix unit.
void ResetMatrixStack(CoproState& copro);
void CoproPushMatrix(CoproState& copro);
void CoproPopMatrix(CoproState& copro);
void CoproSetIdentityRotation(CoproState& copro);
void CoproClearTranslation(CoproState& copro);
void CoproSetTranslation(CoproState& copro);
void CoproGetTranslation(CoproState& copro);
void CoproGetMatrixRow1(CoproState& copro);
void CoproGetMatrixRow2(CoproState& copro);
void CoproReadRow0(CoproState& copro);
void CoproLoadMatrix(CoproState& copro);
void CoproReadMatrix(CoproState& copro);
void CoproLoadRotation(CoproState& copro);
void CoproReadRotation(CoproState& copro);
void CoproInvertMatrix(CoproState& copro);
void CoproPostMultiplyMatrix(CoproState& copro);  // M := M x T
void CoproMultiplyMatrix(CoproState& copro);      // M := T x M
void CoproTranslate(CoproState& copro);
void CoproScale(CoproState& copro);
void CoproRotateX(CoproState& copro);
void CoproRotateY(CoproState& copro);
void CoproRotateZ(CoproState& copro);
void CoproRotateZYX(CoproState& copro);
void CoproPushPlacement(CoproState& copro);
void CoproLoadTableMatrix(CoproState& copro);
void CoproPreMultiplyTableMatrix(CoproState& copro);
void CoproStoreTableMatrix(CoproState& copro);
void CoproOffsetTableTranslations(CoproState& copro);
void CoproStoreSlotMatrix(CoproState& copro);
void CoproLoadSlotMatrix(CoproState& copro);
void CoproPreMultiplySlotMatrix(CoproState& copro);
void CoproPostMultiplySlotMatrix(CoproState& copro);
void CoproLoadMatrixFromSharedRam(CoproState& copro);
void CoproStoreMatrixToSharedRam(CoproState& copro);
void CoproReadDataWord(CoproState& copro);
void CoproWriteDataWord(CoproState& copro);
void CoproNormalizeRow0XZ(CoproState& copro);
void CoproNormalizeRow2XZ(CoproState& copro);
void CoproMatrixToAngles(CoproState& copro);
void CoproComposeAnglesXYZ(CoproState& copro);
void CoproComposeAnglesZXY(CoproState& copro);
void CoproLoadMatrixRotatedY(CoproState& copro);
void CoproRotatedOffset(CoproState& copro);
void CoproComposeTableMatrix(CoproState& copro);
void CoproBuildProjectionSlots(CoproState& copro);
void CoproSolveTwoJointReach(CoproState& copro);
void CoproEmitMatrixDraw(CoproState& copro);
void CoproStoreCurrentMatrix(CoproState& copro);

// List operations that load the current matrix and the chase state.
void CoproListLoadMatrices(CoproState& copro);     // 36 words: M, ChaseMatrixA, ChaseMatrixB
void CoproListSetBoundaryMode(CoproState& copro);  // 2 words: BoundaryMode, ChaseOffsetScale
void CoproListSetChasePosition(CoproState& copro); // 3 words: ChasePosition

// --- motion samples ------------------------------------------------------------------------------
//
// Per matrix table b: the previous matrices (PreviousMatrixTable b, data words 0x2000 + 0xC0 b)
// and a 96-word SampleTableBlock (0x2190 + 0x60 b: 16 life counters, attributes A, B and C of
// the 16 items at +0x10, +0x20, +0x30, the enable mask at +0x50). The ring of 128 MotionSample
// records lies at 0x2300 + 32 n: item, flags (bit 31 rotation pending), life, life step,
// attributes A, B, C, and the interpolated matrix at words 20-31.

inline constexpr uint32_t kSampleTableSelectorWord = 18;
inline constexpr uint32_t kPreviousMatrixTableWord = 0x2000;  // table b at + 0xC0 b
inline constexpr uint32_t kSampleRingIndexWord = 0x2180;
inline constexpr uint32_t kSampleSpacingWord = 0x2181;
inline constexpr uint32_t kSampleLifeReloadWord = 0x2182;
inline constexpr uint32_t kSampleDeltaWord = 0x2184;
inline constexpr uint32_t kSampleTableBlockWord = 0x2190;  // table b at + 0x60 b
inline constexpr uint32_t kSampleEnableMaskOffset = 0x50;
inline constexpr uint32_t kMotionSampleRingWord = 0x2300;
inline constexpr uint32_t kMotionSampleWords = 32;
inline constexpr uint32_t kMotionSampleCount = 128;
inline constexpr uint32_t kMotionSampleMatrixOffset = 20;

void CoproEmitMotionSamples(CoproState& copro);    // command 0x80 (count 9, four-word groups)
void CoproClearSampleCounters(CoproState& copro);
void CoproSavePreviousTable(CoproState& copro);
void CoproApplySampleMatrix(CoproState& copro);
void CoproAgeMotionSamples(CoproState& copro);
void CoproReadMotionSample(CoproState& copro);
void CoproClearMotionSamples(CoproState& copro);
// The samples of item k of one table, from its previous matrix at t = 0 in steps of `step`
// while t < 1. Ends also when t + step no longer grows t or after 128 samples (logged once).
void EmitItemSamples(CoproState& copro, uint32_t current_index, uint32_t previous_index,
                     uint32_t attribute_index, uint32_t counter_index, uint32_t angle,
                     uint32_t life_step, uint32_t selector, uint32_t item, float step);
// Rows 1 and 2 of every pending record's matrix turned about x (also for angle 0); its flags
// keep bit 0 only.
void RotateFlaggedSamples(CoproState& copro, uint32_t angle);

// --- the boundary block and the chase step ---------------------------------------------------
//
// Data words 0x342-0x35F: `TargetPlane` (a, b, c, d), clamp sphere A (centre, radius, squared
// limit), clamp sphere B (the same), the radial radius and squared limit, boundary lines 0
// and 1 (a, b, d), the two line splits, boundary lines 2 and 3. 0x360 `BoundaryMode` (1
// switches the clamp off). The chase state follows: 0x341 `ChaseParameterIndex`, 0x361
// `ChaseOffsetScale`, 0x362 `ChasePosition`, 0x365 `ChaseTermA`, 0x368 `ChaseTermB`, 0x36B
// `ChaseBasePoint`, 0x36E `ChaseFrame`, 0x37A `ChaseMatrixA`, 0x386 `ChaseMatrixB`. Words
// 0x340-0x3BF are also the scratch of the sphere tests, which overwrite all of this.

inline constexpr uint32_t kChaseParameterIndexWord = 0x341;
inline constexpr uint32_t kTargetPlaneWord = 0x342;
inline constexpr uint32_t kClampSphereAWord = 0x346;   // centre x, y, z, radius, limit
inline constexpr uint32_t kClampSphereBWord = 0x34B;   // centre x, y, z, radius, limit
inline constexpr uint32_t kRadialRadiusWord = 0x350;
inline constexpr uint32_t kRadialLimitWord = 0x351;
inline constexpr uint32_t kBoundaryLine0Word = 0x352;
inline constexpr uint32_t kBoundaryLine1Word = 0x355;
inline constexpr uint32_t kLineSplit0Word = 0x358;
inline constexpr uint32_t kLineSplit1Word = 0x359;
inline constexpr uint32_t kBoundaryLine2Word = 0x35A;
inline constexpr uint32_t kBoundaryLine3Word = 0x35D;
inline constexpr uint32_t kChaseTermAWord = 0x365;
inline constexpr uint32_t kChaseTermBWord = 0x368;
inline constexpr uint32_t kChaseBasePointWord = 0x36B;
inline constexpr uint32_t kChaseFrameWord = 0x36E;

// A point of three singles, clamped in place.
struct CoproPoint {
  float x, y, z;
};
void ClampPointToBoundary(CoproState& copro, CoproPoint& p);
void ClampPointToSphere(CoproState& copro, CoproPoint& p);  // against clamp sphere B
// Scales v to the radius word's length when its squared length is above the limit word;
// 0 when scaled, 1 when left alone.
uint32_t ClampVectorLength(CoproState& copro, CoproPoint& v, uint32_t limit_word, uint32_t radius_word);
void ClampPointToLine(CoproState& copro, CoproPoint& p, uint32_t line_word);
// The chase step's plane rule: with s = d - n.Q, s >= 0 (or unordered) moves Q onto the plane
// (Q += s n); s < 0 hands Q to ClampPointToBoundary.
void ApplyTargetPlane(CoproState& copro, CoproPoint& q);

void CoproListLoadBoundaryBlock(CoproState& copro);  // 30 words into 0x342-0x35F
void CoproListChaseTarget(CoproState& copro);        // 11 words; pushes 12

// --- sphere sets, point tables and collision -----------------------------------------------------
//
// Shared RAM: two sphere sets (point tables) of 384 words at 0x3E80 (set 0) and 0x7E80 (set
// 1): points 0-31 the centres, 32-63 the previous centres (kept by CoproStorePoint), 64-95 and
// 96-127 the copies turned by CoproRotateSphereSets. `CandidateTable` 0x3E20, the refined
// table 0x7E20 and `GroupContactTable` 0x3D80 (16 rows). Data memory: `PointTableBase` 0x33E;
// per set b (+0x100 b) the radii 0x600, the contact groups 0x6A0, the projection point
// numbers 0x6E0 and the radius scale 0x6F0; the sphere modes 0x41A/0x41B; the narrow phase's
// own reverse-indexed tables (radii at 0x620 + (32 - j) and 0x720 + (32 - i), set-0 addresses
// at 0x662 + (32 - j), set-1 offsets at 0x741 + (32 - i)); the box query's words 0x7F2-0x826.

inline constexpr uint32_t kPointTableBaseWord = 0x33E;
inline constexpr uint32_t kPointTable0 = 0x3E80;
inline constexpr uint32_t kPointTable1 = 0x7E80;
inline constexpr uint32_t kCandidateTableWord = 0x3E20;
inline constexpr uint32_t kRefinedCandidateTableWord = 0x7E20;
inline constexpr uint32_t kGroupContactTableWord = 0x3D80;
inline constexpr uint32_t kSphereModeAWord = 0x41A;
inline constexpr uint32_t kSphereModeBWord = 0x41B;
inline constexpr uint32_t kSphereRadiusWord = 0x600;    // set b at + 0x100 b
inline constexpr uint32_t kContactGroupWord = 0x6A0;    // set b at + 0x100 b
inline constexpr uint32_t kProjectionPointWord = 0x6E0; // set b at + 0x100 b
inline constexpr uint32_t kRadiusScaleWord = 0x6F0;     // set b at + 0x100 b
inline constexpr uint32_t kSweepStartCellsWord = 0x340;
inline constexpr uint32_t kSweepEndCellsWord = 0x380;
inline constexpr uint32_t kPairSphereSet1Word = 0x410;   // current 0x410-0x412, previous 0x413-0x415
inline constexpr uint32_t kPairRadiiSet0Word = 0x620;    // + (32 - j)
inline constexpr uint32_t kPairAddressSet0Word = 0x662;  // + (32 - j)
inline constexpr uint32_t kPairRadiiSet1Word = 0x720;    // + (32 - i)
inline constexpr uint32_t kPairOffsetSet1Word = 0x741;   // + (32 - i)
inline constexpr uint32_t kLastHitPairWord = 0x7F3;      // 32 - j, then 32 - i
inline constexpr uint32_t kBoxSetSelectorWord = 0x7F2;
inline constexpr uint32_t kBoundaryHalfWidthWord = 0x802;

void CoproSelectPointTable(CoproState& copro);
void CoproStorePoint(CoproState& copro);
void CoproSweptSphereBroadPhase(CoproState& copro);
void CoproSweptSphereContacts(CoproState& copro);
void CoproClassifyProjectedPoints(CoproState& copro);
void CoproCountPointsOutside(CoproState& copro);
void CoproBoundaryTest(CoproState& copro);
void CoproProbeSphereSets(CoproState& copro);
void CoproRotateSphereSets(CoproState& copro);

// The squared closest approach of two centres moving in straight lines over the step: D from
// data words 0x413-0x415 minus the three at i + 96, E = V - D (V is then set to U).
float ClosestApproachSquared(CoproState& copro, uint32_t i, const CoproPoint& u, CoproPoint& v);
// Folds the refined pairs into GroupContactTable.
void MarkContactGroups(CoproState& copro, uint32_t mask_a, uint32_t mask_b);
// Tests a probe sphere against the 32 spheres whose centres start at shared word `centres`
// and radii at data word `radii`; accumulates the push in x and z. Returns the hit mask.
uint32_t CollideSphereWithSet(CoproState& copro, uint32_t centres, uint32_t radii, float x, float y,
                              float z, float radius, float& weight, float& push_x, float& push_z,
                              uint32_t& last_index);
// OR of 1 << group over the spheres of the mask (groups of set `set & 1`; bit 5 adds nothing).
uint32_t CollectSphereGroupBits(CoproState& copro, uint32_t mask, uint32_t set);
// The 32 points from shared word `source`, less the origin and turned about y by (c, s),
// into the 96 words from source + 192.
void RotateSpherePositions(CoproState& copro, float c, float s, const CoproPoint& origin, uint32_t source);

// --- vector, angle and point commands -----------------------------------------------------------

void CoproSine(CoproState& copro);
void CoproCosine(CoproState& copro);
void CoproTangent(CoproState& copro);
void CoproScaledSine(CoproState& copro);
void CoproScaledCosine(CoproState& copro);
void CoproArcSine(CoproState& copro);
void CoproVectorAngle(CoproState& copro);
void CoproDirectionAngle(CoproState& copro);
void CoproSolveTriangle(CoproState& copro);
void CoproDotProduct3(CoproState& copro);
void CoproDotProduct2(CoproState& copro);
void CoproDistance3(CoproState& copro);
void CoproVector2Distance(CoproState& copro);
void CoproVector2Length(CoproState& copro);
void CoproVector3Length(CoproState& copro);
void CoproNormalize3(CoproState& copro);
void CoproNormalizeVector2(CoproState& copro);
void CoproRotate2(CoproState& copro);
void CoproVectorAdd3(CoproState& copro);
void CoproVector3Difference(CoproState& copro);
void CoproScaleVector3(CoproState& copro);
void CoproTransformPoint(CoproState& copro);
void CoproInverseTransformPoint(CoproState& copro);

}  // namespace title::board
