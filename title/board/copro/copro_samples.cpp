// The motion-sample ring: emission from the two matrix tables and their previous matrices,
// the per-table counters and attributes, ageing, reading, clearing and the pending rotation.
#include <cmath>

#include "title/board/copro/copro.h"
#include "title/board/copro/copro_constants.h"
#include "title/board/copro/copro_log.h"
#include "title/base/fused_path.h"

namespace title::board {
namespace {

// Manages a ring of motion samples in the coprocessor's data words, next to two matrix tables with
// their saved predecessors and counters. Commands pop their arguments and push results through the
// coprocessor's queues; emission and rotation forward to the fused builds. Here a selector of 1
// means table 1 and anything else table 0.
uint32_t TableOf(uint32_t selector) { return selector == 1 ? 1 : 0; }
uint32_t BlockWord(uint32_t table) { return kSampleTableBlockWord + 0x60 * table; }
uint32_t PreviousWord(uint32_t table) { return kPreviousMatrixTableWord + 0xC0 * table; }
uint32_t CurrentTableWord(uint32_t table) { return table ? kMatrixTableBWord : kMatrixTableAWord; }
uint32_t RecordWord(uint32_t n) { return kMotionSampleRingWord + kMotionSampleWords * n; }

}  // namespace

// Any nonzero argument picks table 1, unlike TableOf: selector 2 clears table 1's counters but
// saves table 0's matrices.
void CoproClearSampleCounters(CoproState& copro) {
  const uint32_t block = BlockWord(PopCoproInt(copro) != 0 ? 1 : 0);
  for (uint32_t k = 0; k < 16; ++k) SetDataWord(copro, block + k, 0);
}

void CoproSavePreviousTable(CoproState& copro) {
  const uint32_t table = TableOf(PopCoproInt(copro));
  const uint32_t cur = CurrentTableWord(table), prev = PreviousWord(table);
  // 192 words are 16 matrices of 12.
  for (uint32_t i = 0; i < 192; ++i) SetDataWord(copro, prev + i, DataWord(copro, cur + i));
}

void CoproApplySampleMatrix(CoproState& copro) {
  const uint32_t n = PopCoproInt(copro);
  PreMultiplyMatrix(copro, DataMatrix(RecordWord(n) + kMotionSampleMatrixOffset), CurrentMatrix(copro));
}

// A life of 0 marks a free record. Life 5 with step 0xFFFFFFFB (-5) is stored as 0 yet still
// counted in this pass; step 0xFFFFFFFA (-6) sets the top bit, so the record is freed uncounted.
void CoproAgeMotionSamples(CoproState& copro) {
  uint32_t live = 0;
  for (uint32_t n = 0; n < kMotionSampleCount; ++n) {
    const uint32_t r = RecordWord(n);
    uint32_t life = DataWord(copro, r + 2);
    if (life == 0) continue;
    ++live;
    life += DataWord(copro, r + 3);
    if (life & 0x80000000u) {
      life = 0;
      --live;
    }
    SetDataWord(copro, r + 2, life);
  }
  PushCoproInt(copro, live);
}

void CoproReadMotionSample(CoproState& copro) {
  const uint32_t r = RecordWord(PopCoproInt(copro));
  for (uint32_t i = 0; i < 4; ++i) PushCoproInt(copro, DataWord(copro, r + i));
  uint32_t m = DataWord(copro, r + 3);
  if (m & 0x80000000u) m = 0u - m;
  const uint32_t life = DataWord(copro, r + 2);
  uint32_t attribute;
  // With step -8, m is 8 and the limits are 47 and 12: life 48 takes word 4, 47 takes word 5, 12
  // takes word 6. Below m = 4 the subtraction wraps, but so does the sum, leaving a limit of 33.
  if (7u * ((m >> 2) - 1u) + 40u < life) {
    attribute = DataWord(copro, r + 4);
  } else if ((m >> 1) + m < life) {
    attribute = DataWord(copro, r + 5);
  } else {
    attribute = DataWord(copro, r + 6);
  }
  PushCoproInt(copro, attribute);
}

void CoproClearMotionSamples(CoproState& copro) {
  // The bound is inclusive, and the ring index is zeroed too.
  for (uint32_t w = kSampleRingIndexWord; w <= 0x32FF; ++w) SetDataWord(copro, w, 0);
}

// --- the fused steps, built for the library's fmaf and for FMA3 ---------------------------------

#define ZQR_FUSED_STEPS "title/board/copro/copro_samples_fused.inc"
#include "title/base/fused_builds.inc"

void RotateFlaggedSamples(CoproState& copro, uint32_t angle) { ZQR_FUSED_CALL(RotateFlaggedSamples(copro, angle)); }
void EmitItemSamples(CoproState& copro, uint32_t current_index, uint32_t previous_index, uint32_t attribute_index, uint32_t counter_index, uint32_t angle, uint32_t life_step, uint32_t selector, uint32_t item, float step) { ZQR_FUSED_CALL(EmitItemSamples(copro, current_index, previous_index, attribute_index, counter_index, angle, life_step, selector, item, step)); }
void CoproEmitMotionSamples(CoproState& copro) { ZQR_FUSED_CALL(CoproEmitMotionSamples(copro)); }

}  // namespace title::board
