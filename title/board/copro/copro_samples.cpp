// The motion-sample ring: emission from the two matrix tables and their previous matrices,
// the per-table counters and attributes, ageing, reading, clearing and the pending rotation.
#include <cmath>

#include "title/board/copro/copro.h"
#include "title/board/copro/copro_constants.h"
#include "title/board/copro/copro_log.h"

namespace title::board {
namespace {

uint32_t TableOf(uint32_t selector) { return selector == 1 ? 1 : 0; }
uint32_t BlockWord(uint32_t table) { return kSampleTableBlockWord + 0x60 * table; }
uint32_t PreviousWord(uint32_t table) { return kPreviousMatrixTableWord + 0xC0 * table; }
uint32_t CurrentTableWord(uint32_t table) { return table ? kMatrixTableBWord : kMatrixTableAWord; }
uint32_t RecordWord(uint32_t n) { return kMotionSampleRingWord + kMotionSampleWords * n; }

// The squared distance d = dy*dy, + dz*dz, + dx*dx (first rounded, the others fused).
float SquaredDistance(float dx, float dy, float dz) {
  float d = dy * dy;
  d = std::fma(dz, dz, d);
  return std::fma(dx, dx, d);
}

}  // namespace

void RotateFlaggedSamples(CoproState& copro, uint32_t angle) {
  float s, c;
  LookupSineCosine(&s, &c, angle);
  for (uint32_t n = 0; n < kMotionSampleCount; ++n) {
    const uint32_t r = RecordWord(n);
    const uint32_t flags = DataWord(copro, r + 1);
    if (!(flags & 0x80000000u)) continue;
    SetDataWord(copro, r + 1, flags & 1);
    for (uint32_t j = 0; j < 3; ++j) {
      const float u = DataFloat(copro, r + 23 + j);
      const float v = DataFloat(copro, r + 26 + j);
      SetDataFloat(copro, r + 23 + j, std::fma(u, c, -(v * s)));
      SetDataFloat(copro, r + 26 + j, std::fma(v, c, u * s));
    }
  }
}

void EmitItemSamples(CoproState& copro, uint32_t current_index, uint32_t previous_index,
                     uint32_t attribute_index, uint32_t counter_index, uint32_t angle,
                     uint32_t life_step, uint32_t selector, uint32_t item, float step) {
  const uint32_t cur = current_index + 12 * item, prev = previous_index + 12 * item;
  for (uint32_t i = 0; i < 12; ++i) {
    SetDataFloat(copro, kSampleDeltaWord + i, DataFloat(copro, cur + i) - DataFloat(copro, prev + i));
  }
  const uint32_t a = DataWord(copro, attribute_index + item);
  const uint32_t b = DataWord(copro, attribute_index + 16 + item);
  const uint32_t c = DataWord(copro, attribute_index + 32 + item);
  uint32_t life = DataWord(copro, counter_index + item);
  life = life != 0 ? life - 1 : DataWord(copro, kSampleLifeReloadWord);
  SetDataWord(copro, counter_index + item, life);
  const uint32_t flags = angle != 0 ? (selector | 0x80000000u) : selector;
  uint32_t n = DataWord(copro, kSampleRingIndexWord);
  float t = 0.0f;
  for (uint32_t samples = 1;; ++samples) {
    const uint32_t r = RecordWord(n);  // index arithmetic modulo 2^32, through the accessors
    SetDataWord(copro, r, item);
    SetDataWord(copro, r + 1, flags);
    SetDataWord(copro, r + 2, life);
    SetDataWord(copro, r + 3, life_step);
    SetDataWord(copro, r + 4, a);
    SetDataWord(copro, r + 5, b);
    SetDataWord(copro, r + 6, c);
    for (uint32_t i = 0; i < 12; ++i) {
      SetDataFloat(copro, r + kMotionSampleMatrixOffset + i,
                   std::fma(DataFloat(copro, kSampleDeltaWord + i), t, DataFloat(copro, prev + i)));
    }
    life += 1;
    n = (n + 1) & (kMotionSampleCount - 1);
    if (!(step > 0.0f)) break;
    const float next = t + step;
    if (!(next < 1.0f)) break;
    if (!(next > t) || samples >= kMotionSampleCount) {
      // A step too small to reach 1, or more samples than the ring holds: no emission may hang.
      if (!copro.sampleLoopLogged) {
        copro.sampleLoopLogged = 1;
        rex::log::Warning(kCoproLog, "motion samples of item {} stopped at t = {} (step {}); reported once",
                          item, t, step);
      }
      break;
    }
    t = next;
  }
  SetDataWord(copro, kSampleRingIndexWord, n);
  SetDataWord(copro, counter_index + item, life);
}

void CoproEmitMotionSamples(CoproState& copro) {
  const uint32_t selector = PopCoproInt(copro);
  SetDataWord(copro, kSampleTableSelectorWord, selector);
  const uint32_t table = TableOf(selector);
  const uint32_t cur = CurrentTableWord(table), prev = PreviousWord(table), block = BlockWord(table);
  const uint32_t mask = PopCoproInt(copro);
  const uint32_t life_step = PopCoproInt(copro);
  const float reach = PopCoproFloat(copro);
  const uint32_t changed = DataWord(copro, block + kSampleEnableMaskOffset) ^ mask;
  for (uint32_t k = 0; k < 16; ++k) {
    if (changed & (1u << k)) SetDataWord(copro, block + k, 0);
  }
  SetDataWord(copro, block + kSampleEnableMaskOffset, mask);
  // Attribute groups up to the terminator; the reception bounds the stream to the ring.
  for (uint32_t x = PopCoproInt(copro); static_cast<int32_t>(x) != -1 && copro.parameterCount > 0;
       x = PopCoproInt(copro)) {
    SetDataWord(copro, block + 0x10 + x, PopCoproInt(copro));
    SetDataWord(copro, block + 0x20 + x, PopCoproInt(copro));
    SetDataWord(copro, block + 0x30 + x, PopCoproInt(copro));
  }
  const uint32_t angle = PopCoproInt(copro);

  float largest = 0.0f;
  for (uint32_t k = 0; k < 16; ++k) {
    if (!(mask & (1u << k))) continue;
    const auto c = [&](uint32_t i) { return DataFloat(copro, cur + 12 * k + i); };
    const auto p = [&](uint32_t i) { return DataFloat(copro, prev + 12 * k + i); };
    float d = SquaredDistance(c(9) - p(9), c(10) - p(10), c(11) - p(11));
    if (!(d < largest)) largest = d;
    const auto reach_point = [&](auto m, uint32_t j) { return std::fma(m(j), reach, m(9 + j)); };
    d = SquaredDistance(reach_point(c, 0) - reach_point(p, 0), reach_point(c, 1) - reach_point(p, 1),
                        reach_point(c, 2) - reach_point(p, 2));
    if (!(d < largest)) largest = d;
  }
  if (largest < copro.maxSampleTravelSquared) {
    float step = DataFloat(copro, kSampleSpacingWord) * SafeInverseSqrt(largest);
    if (step == 0.0f) {
      step = 1.0f;
    } else if (!(step > copro.minSampleStep)) {
      step = copro.minSampleStep;
    }
    for (uint32_t k = 0; k < 16; ++k) {
      if (!(mask & (1u << k))) {
        SetDataWord(copro, block + k, 0);
      } else {
        EmitItemSamples(copro, cur, prev, block + 0x10, block, angle, life_step, selector, k, step);
      }
    }
    RotateFlaggedSamples(copro, angle);
  }
  PushCoproInt(copro, 0);
}

void CoproClearSampleCounters(CoproState& copro) {
  const uint32_t block = BlockWord(PopCoproInt(copro) != 0 ? 1 : 0);
  for (uint32_t k = 0; k < 16; ++k) SetDataWord(copro, block + k, 0);
}

void CoproSavePreviousTable(CoproState& copro) {
  const uint32_t table = TableOf(PopCoproInt(copro));
  const uint32_t cur = CurrentTableWord(table), prev = PreviousWord(table);
  for (uint32_t i = 0; i < 192; ++i) SetDataWord(copro, prev + i, DataWord(copro, cur + i));
}

void CoproApplySampleMatrix(CoproState& copro) {
  const uint32_t n = PopCoproInt(copro);
  PreMultiplyMatrix(copro, DataMatrix(RecordWord(n) + kMotionSampleMatrixOffset), CurrentMatrix(copro));
}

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
  for (uint32_t w = kSampleRingIndexWord; w <= 0x32FF; ++w) SetDataWord(copro, w, 0);
}

}  // namespace title::board
