// The sphere sets and point tables: the point store, the swept-sphere broad and narrow phases
// with their group table, the projected-point and boundary tests, the box query and the probe
// and turn of the two sets.
#include <cmath>

#include "title/board/copro/copro.h"
#include "title/board/copro/copro_constants.h"
#include "title/base/fused_path.h"

namespace title::board {
namespace {

// Shared word of component c of point v of the table at t; past 2^32 stays outside.
uint32_t PointWord(uint32_t t, uint32_t v, uint32_t c) {
  const uint64_t w = uint64_t{t} + 3 * uint64_t{v} + c;
  return w > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(w);
}

CoproPoint SharedPoint(CoproState& c, uint32_t w) {
  return {SharedFloat(c, w), SharedFloat(c, w + 1), SharedFloat(c, w + 2)};
}

// The cell of a grid coordinate: bits 0-5 of its truncation to 64 bits.
uint32_t Cell(float v) { return static_cast<uint32_t>(static_cast<uint64_t>(TruncateToInt64(v))) & 63; }

bool SignBit(float v) { return FloatBits(v) & 0x80000000u; }

// Takes the next bit of a scale mask.
bool NextMaskBit(uint32_t& mask) {
  const bool bit = mask & 1;
  mask >>= 1;
  return bit;
}

}  // namespace

// --- point tables ------------------------------------------------------------------------------------

void CoproSelectPointTable(CoproState& copro) {
  const int32_t s = static_cast<int32_t>(PopCoproInt(copro));
  SetDataWord(copro, kPointTableBaseWord, s == 1 ? kPointTable1 : kPointTable0);
}

void CoproStorePoint(CoproState& copro) {
  const float x = PopCoproFloat(copro), y = PopCoproFloat(copro), z = PopCoproFloat(copro);
  const uint32_t j = PopCoproInt(copro);
  float p[3];
  TransformCoproPoint(copro, x, y, z, CurrentMatrix(copro), p);
  const uint32_t w = DataWord(copro, kPointTableBaseWord) + j;
  for (uint32_t c = 0; c < 3; ++c) {
    SetSharedWord(copro, w + 96 + c, SharedWord(copro, w + c));
    SetSharedFloat(copro, w + c, p[c]);
  }
}

// --- broad phase -----------------------------------------------------------------------------------------

// --- narrow phase --------------------------------------------------------------------------------------

void MarkContactGroups(CoproState& copro, uint32_t mask_a, uint32_t mask_b) {
  for (uint32_t k = 0; k < 32; ++k) {
    const uint32_t v = DataWord(copro, kContactGroupWord + 0x100 + k);
    if (v == 0) continue;
    const uint32_t m = SharedWord(copro, kRefinedCandidateTableWord + k);
    const uint32_t g = 1u << (v & 31);
    for (uint32_t i = 0; i < 32; ++i) {
      if (!(m & (1u << i))) continue;
      const uint32_t w = DataWord(copro, kContactGroupWord + i);
      if (w == 0) continue;
      if ((mask_b & (1u << k)) && i >= 30) continue;
      if ((mask_a & (1u << i)) && k >= 30) continue;
      const uint64_t row = uint64_t{kGroupContactTableWord} + w;
      const uint32_t index = row > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(row);
      SetSharedWord(copro, index, SharedWord(copro, index) | g);
    }
  }
}

namespace {

struct PairCommand {
  uint32_t mode, flags0, flags1, depth0, depth1;
  uint32_t tested = 0, hits = 0;
  float max_depth = 0.0f, max_vertical = 0.0f;
};

}  // namespace

// --- point tests ---------------------------------------------------------------------------------------

void CoproCountPointsOutside(CoproState& copro) {
  const uint32_t set = PopCoproInt(copro) != 0 ? 1 : 0;
  const float dx = PopCoproFloat(copro), dz = PopCoproFloat(copro);
  const float l = DataFloat(copro, kBoundaryHalfWidthWord);
  const uint32_t table = set ? kPointTable1 : kPointTable0;
  uint32_t count = 0;
  for (uint32_t v = 0; v < 32; ++v) {
    const float x = SharedFloat(copro, table + 3 * v) + dx;
    const float z = SharedFloat(copro, table + 3 * v + 2) + dz;
    if (std::fabs(x) > l) {
      ++count;
    } else if (!(std::fabs(z) < l)) {
      ++count;
    }
  }
  PushCoproInt(copro, count);
}

// --- probes, box query and the turn of the sets -------------------------------------------------

uint32_t CollectSphereGroupBits(CoproState& copro, uint32_t mask, uint32_t set) {
  const uint32_t base = kContactGroupWord + 0x100 * (set & 1);
  uint32_t bits = 0;
  for (uint32_t k = 0; k < 32; ++k) {
    if (!(mask & (1u << k))) continue;
    const uint32_t n = DataWord(copro, base + k);
    if (!(n & 32)) bits |= 1u << (n & 31);
  }
  return bits;
}

void CoproProbeSphereSets(CoproState& copro) {
  const float x = PopCoproFloat(copro), y = PopCoproFloat(copro), z = PopCoproFloat(copro);
  const float extra = PopCoproFloat(copro);
  float weight = 0.0f, sum_x = 0.0f, sum_z = 0.0f;
  uint32_t last = 0, group = 0;
  int32_t hit_set = -1;
  const uint32_t mask0 = CollideSphereWithSet(copro, kPointTable0, kSphereRadiusWord, x, y, z, extra, weight,
                                              sum_x, sum_z, last);
  const uint32_t bits0 = CollectSphereGroupBits(copro, mask0, 0);
  if (weight != 0.0f) {
    hit_set = 0;
    group = DataWord(copro, kContactGroupWord + last);
  }
  const uint32_t mask1 = CollideSphereWithSet(copro, kPointTable1, kSphereRadiusWord + 0x100, x, y, z, extra,
                                              weight, sum_x, sum_z, last);
  const uint32_t bits1 = CollectSphereGroupBits(copro, mask1, 1);
  if (weight != 0.0f) {
    hit_set = 1;
    group = DataWord(copro, kContactGroupWord + 0x100 + last);
  }
  PushCoproFloat(copro, sum_x);
  PushCoproFloat(copro, sum_z);
  PushCoproInt(copro, static_cast<uint32_t>(hit_set));
  PushCoproInt(copro, last);
  PushCoproInt(copro, group);
  PushCoproInt(copro, mask0);
  PushCoproInt(copro, bits0);
  PushCoproInt(copro, mask1);
  PushCoproInt(copro, bits1);
}

namespace {

// The box query's parameters (level B, level A, half width, height and the set word) into their
// data words; the chosen set's point table and radii, and every result word cleared (the
// clearances at kBoxNoSphere). Returns the set word.
uint32_t TakeBoxParameters(CoproState& copro, uint32_t* base, uint32_t* radii) {
  SetDataWord(copro, kBoxLevelBWord, PopCoproInt(copro));
  SetDataWord(copro, kBoxLevelAWord, PopCoproInt(copro));
  SetDataWord(copro, kBoundaryHalfWidthWord, PopCoproInt(copro));
  SetDataWord(copro, kBoxHeightWord, PopCoproInt(copro));
  const uint32_t set_word = PopCoproInt(copro);
  SetDataWord(copro, kBoxSetSelectorWord, set_word & 0x7FFFFFFFu);
  const bool set1 = (set_word & 0x7FFFFFFFu) != 0;
  *base = set1 ? kPointTable1 : kPointTable0;
  *radii = kSphereRadiusWord + (set1 ? 0x100 : 0);
  if (!set1) {
    for (uint32_t w = kBoxSet0ClearedFirstWord; w <= kBoxSet0ClearedLastWord; ++w) SetDataWord(copro, w, 0);
  }
  SetDataWord(copro, kBoxSetBaseWord, *base);
  for (uint32_t w = kBoxHitLowWord; w <= kBoxClearanceWord + 3; ++w) SetDataWord(copro, w, 0);
  for (uint32_t f = 0; f < 4; ++f) SetDataFloat(copro, kBoxClearanceWord + f, kBoxNoSphere);
  return set_word;
}

void SetDataBit(CoproState& copro, uint32_t word, uint32_t bit) { SetDataWord(copro, word, DataWord(copro, word) | bit); }

// One sphere of the set against the box: the top, the low and below-level bits, and per face
// (+x, -x, +z, -z) either the overhang of a sphere past the face or the clearance to it.
// Returns whether the sphere reaches below the box's height (a hit).
bool TestSphereAgainstBox(CoproState& copro, const CoproPoint& p, float r, uint32_t bit) {
  const float w = DataFloat(copro, kBoundaryHalfWidthWord), height = DataFloat(copro, kBoxHeightWord);
  const float level_a = DataFloat(copro, kBoxLevelAWord), level_b = DataFloat(copro, kBoxLevelBWord);
  const float top = r + p.y;
  if (top > DataFloat(copro, kBoxTopWord)) SetDataFloat(copro, kBoxTopWord, top);
  const float bottom = p.y - r;
  if (!(height > bottom)) return false;
  if (!(bottom > TitleCoproConstants().boxFloorLevel)) SetDataBit(copro, kBoxHitLowWord, bit);
  if (!(top > TitleCoproConstants().boxTopLevel)) SetDataBit(copro, kBoxHitLowTopWord, bit);
  if (!(bottom > level_a + TitleCoproConstants().boxFloorLevel)) SetDataBit(copro, kBoxBelowAWord, bit);
  if (!(bottom > level_b + TitleCoproConstants().boxFloorLevel)) SetDataBit(copro, kBoxBelowBWord, bit);
  for (uint32_t f = 0; f < 4; ++f) {
    const bool positive = (f & 1) == 0;
    const float c = f < 2 ? p.x : p.z;
    const float e = positive ? c + r : c - r;
    const float g = positive ? w - e : e + w;
    const bool on_side = positive ? !SignBit(e) : SignBit(e);
    if (on_side && !(w > std::fabs(e))) {
      float o;
      if (std::fabs(e) == w) {
        o = TitleCoproConstants().boxTouchValue;
      } else {
        SetDataBit(copro, kBoxOutsideWord, bit);
        o = std::fabs(e) - w;
      }
      if (!(o < DataFloat(copro, kBoxOverhangWord + f))) SetDataFloat(copro, kBoxOverhangWord + f, o);
    } else if (g < DataFloat(copro, kBoxClearanceWord + f)) {
      SetDataFloat(copro, kBoxClearanceWord + f, g);
    }
  }
  return true;
}

// The escape distances from the clearances: per face the width left by the opposite face's
// clearance, none below 0, only the larger of each axis kept, and of the two axes only the one
// with the smaller sum.
void StoreBoxEscapes(CoproState& copro) {
  const float w2 = DataFloat(copro, kBoundaryHalfWidthWord) * 2.0f;
  for (uint32_t f = 0; f < 4; ++f) {
    const uint32_t opposite = f ^ 1;
    if (DataFloat(copro, kBoxClearanceWord + f) != kBoxNoSphere) {
      float v = w2 - DataFloat(copro, kBoxClearanceWord + opposite);
      if (v == 0.0f) v = TitleCoproConstants().boxTouchValue;
      SetDataFloat(copro, kBoxEscapeWord + f, v);
    }
  }
  for (uint32_t f = 0; f < 4; ++f) {
    if (DataFloat(copro, kBoxEscapeWord + f) < 0.0f) SetDataFloat(copro, kBoxEscapeWord + f, 0.0f);
  }
  for (uint32_t axis = 0; axis < 2; ++axis) {
    const uint32_t first = kBoxEscapeWord + 2 * axis, second = first + 1;
    if (!(DataFloat(copro, first) > DataFloat(copro, second))) {
      SetDataFloat(copro, second, 0.0f);
    } else {
      SetDataFloat(copro, first, 0.0f);
    }
  }
  const float x_sum = DataFloat(copro, kBoxEscapeWord) + DataFloat(copro, kBoxEscapeWord + 1);
  const float z_sum = DataFloat(copro, kBoxEscapeWord + 2) + DataFloat(copro, kBoxEscapeWord + 3);
  const uint32_t zeroed = !(x_sum < z_sum) ? kBoxEscapeWord : kBoxEscapeWord + 2;
  SetDataFloat(copro, zeroed, 0.0f);
  SetDataFloat(copro, zeroed + 1, 0.0f);
}

// The 18 result words, then the hit, outside and below-level masks as sphere-group bits.
void PushBoxResults(CoproState& copro) {
  for (uint32_t word = kBoxHitLowWord; word <= kBoxClearanceWord + 3; ++word) PushCoproInt(copro, DataWord(copro, word));
  const uint32_t selector = DataWord(copro, kBoxSetSelectorWord);
  for (uint32_t word : {kBoxHitLowWord, kBoxOutsideWord, kBoxBelowAWord, kBoxBelowBWord}) {
    PushCoproInt(copro, CollectSphereGroupBits(copro, DataWord(copro, word), selector));
  }
}

}  // namespace

void CoproBoundaryTest(CoproState& copro) {
  uint32_t base = 0, radii = 0;
  const uint32_t set_word = TakeBoxParameters(copro, &base, &radii);
  uint32_t hit_mask = 0;
  for (uint32_t k = 0; k < 32; ++k) {
    const float r = DataFloat(copro, radii + k);
    if (r == 0.0f) continue;
    const uint32_t bit = 1u << k;
    if (TestSphereAgainstBox(copro, SharedPoint(copro, base + 3 * k), r, bit)) hit_mask |= bit;
  }
  // With the set word's top bit, a set whose every hit sphere is outside marks all four faces.
  if ((DataWord(copro, kBoxOutsideWord) & hit_mask) == hit_mask && (set_word & 0x80000000u)) {
    for (uint32_t f = 0; f < 4; ++f) SetDataWord(copro, kBoxOverhangWord + f, hit_mask);
  }
  StoreBoxEscapes(copro);
  PushBoxResults(copro);
}

// --- the fused steps, built for the library's fmaf and for FMA3 ---------------------------------

#define ZQR_FUSED_STEPS "title/board/copro/copro_spheres_fused.inc"
#include "title/base/fused_builds.inc"

void CoproSweptSphereBroadPhase(CoproState& copro) { ZQR_FUSED_CALL(CoproSweptSphereBroadPhase(copro)); }
float ClosestApproachSquared(CoproState& copro, uint32_t i, const CoproPoint& u, CoproPoint& v) { return ZQR_FUSED_CALL(ClosestApproachSquared(copro, i, u, v)); }
void CoproSweptSphereContacts(CoproState& copro) { ZQR_FUSED_CALL(CoproSweptSphereContacts(copro)); }
void CoproClassifyProjectedPoints(CoproState& copro) { ZQR_FUSED_CALL(CoproClassifyProjectedPoints(copro)); }
uint32_t CollideSphereWithSet(CoproState& copro, uint32_t centres, uint32_t radii, float x, float y, float z, float radius, float& weight, float& push_x, float& push_z, uint32_t& last_index) { return ZQR_FUSED_CALL(CollideSphereWithSet(copro, centres, radii, x, y, z, radius, weight, push_x, push_z, last_index)); }
void RotateSpherePositions(CoproState& copro, float c, float s, const CoproPoint& origin, uint32_t source) { ZQR_FUSED_CALL(RotateSpherePositions(copro, c, s, origin, source)); }
void CoproRotateSphereSets(CoproState& copro) { ZQR_FUSED_CALL(CoproRotateSphereSets(copro)); }

}  // namespace title::board
