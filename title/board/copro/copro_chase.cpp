// The boundary block with its clamps, and the chase step of the command lists.
#include <cmath>

#include "title/board/copro/copro.h"
#include "title/board/copro/copro_constants.h"

namespace title::board {
namespace {

CoproPoint DataPoint(CoproState& c, uint32_t w) { return {DataFloat(c, w), DataFloat(c, w + 1), DataFloat(c, w + 2)}; }
void SetDataPoint(CoproState& c, uint32_t w, const CoproPoint& p) {
  SetDataFloat(c, w, p.x);
  SetDataFloat(c, w + 1, p.y);
  SetDataFloat(c, w + 2, p.z);
}

// p := centre + clamp(p - centre) when the clamp scaled the vector.
void ClampAroundCentre(CoproState& copro, CoproPoint& p, uint32_t sphere_word) {
  const CoproPoint centre = DataPoint(copro, sphere_word);
  CoproPoint v{p.x - centre.x, p.y - centre.y, p.z - centre.z};
  if (ClampVectorLength(copro, v, sphere_word + 4, sphere_word + 3) == 0) {
    p = {centre.x + v.x, centre.y + v.y, centre.z + v.z};
  }
}

}  // namespace

void ClampPointToLine(CoproState& copro, CoproPoint& p, uint32_t line_word) {
  const float a = DataFloat(copro, line_word), b = DataFloat(copro, line_word + 1);
  const float d = DataFloat(copro, line_word + 2);
  const float t = std::fma(p.y, b, p.x * a);
  const float e = d - t;
  if (e < 0.0f) {
    p.x = std::fma(a, e, p.x);
    p.y = std::fma(b, e, p.y);
  }
}

uint32_t ClampVectorLength(CoproState& copro, CoproPoint& v, uint32_t limit_word, uint32_t radius_word) {
  float q = v.y * v.y;
  q = std::fma(v.x, v.x, q);
  q = std::fma(v.z, v.z, q);
  if (DataFloat(copro, limit_word) < q) {
    const float k = SafeInverseSqrt(q) * DataFloat(copro, radius_word);
    v = {v.x * k, v.y * k, v.z * k};
    return 0;
  }
  return 1;
}

void ClampPointToSphere(CoproState& copro, CoproPoint& p) { ClampAroundCentre(copro, p, kClampSphereBWord); }

void ClampPointToBoundary(CoproState& copro, CoproPoint& p) {
  if (DataWord(copro, kBoundaryModeWord) == 1) return;
  if (p.y < 0.0f) {
    uint32_t line;
    if (p.x < 0.0f) {
      line = p.y > DataFloat(copro, kLineSplit1Word) ? kBoundaryLine1Word : kBoundaryLine3Word;
    } else {
      line = p.y > DataFloat(copro, kLineSplit0Word) ? kBoundaryLine0Word : kBoundaryLine2Word;
    }
    ClampPointToLine(copro, p, line);
    return;
  }
  const float radial_radius = DataFloat(copro, kRadialRadiusWord);
  if (p.y > radial_radius) {
    ClampAroundCentre(copro, p, kClampSphereAWord);
    ClampPointToSphere(copro, p);
    return;
  }
  const float q = std::fma(p.x, p.x, p.y * p.y);
  if (DataFloat(copro, kRadialLimitWord) < q) {
    const float k = SafeInverseSqrt(q) * radial_radius;
    p.x = p.x * k;
    p.y = p.y * k;
  }
  ClampPointToSphere(copro, p);
}

void ApplyTargetPlane(CoproState& copro, CoproPoint& q) {
  const float a = DataFloat(copro, kTargetPlaneWord), b = DataFloat(copro, kTargetPlaneWord + 1);
  const float c = DataFloat(copro, kTargetPlaneWord + 2), d = DataFloat(copro, kTargetPlaneWord + 3);
  float t = b * q.y;
  t = std::fma(a, q.x, t);
  t = std::fma(c, q.z, t);
  const float s = d - t;
  if (s < 0.0f) {
    ClampPointToBoundary(copro, q);
    return;
  }
  q.x = std::fma(a, s, q.x);
  q.y = std::fma(b, s, q.y);
  q.z = std::fma(c, s, q.z);
}

void CoproListLoadBoundaryBlock(CoproState& copro) {
  const uint32_t n = static_cast<uint32_t>(copro.nextParameterIndex);
  for (uint32_t k = 0; k < 30; ++k) SetDataWord(copro, kTargetPlaneWord + k, SharedWord(copro, n + k));
  copro.nextParameterIndex = static_cast<int32_t>(n + 30);
  SetDataWord(copro, kListPositionWord, DataWord(copro, kListPositionWord) + 31);
}

void CoproListChaseTarget(CoproState& copro) {
  const uint32_t p = static_cast<uint32_t>(copro.nextParameterIndex);
  SetDataWord(copro, kListPositionWord, DataWord(copro, kListPositionWord) + 12);
  SetDataWord(copro, kChaseParameterIndexWord, p);
  for (uint32_t k = 0; k < 3; ++k) {
    SetDataWord(copro, kChaseBasePointWord + k, SharedWord(copro, p + 8 + k));
    SetDataWord(copro, kChaseFrameWord + 9 + k, DataWord(copro, kChasePositionWord + k));
  }
  // v x M: the three products summed in order (the first rounded), then the translation.
  const auto carry = [&](uint32_t list_word, uint32_t matrix_word, uint32_t out_word) {
    const float x = SharedFloat(copro, list_word), y = SharedFloat(copro, list_word + 1);
    const float z = SharedFloat(copro, list_word + 2);
    for (uint32_t j = 0; j < 3; ++j) {
      const auto e = [&](uint32_t k) { return DataFloat(copro, matrix_word + k); };
      const float sum = std::fma(z, e(6 + j), std::fma(y, e(3 + j), x * e(j)));
      SetDataFloat(copro, out_word + j, sum + e(9 + j));
    }
  };
  carry(p, kChaseMatrixAWord, kChaseTermAWord);
  carry(p + 3, kChaseMatrixBWord, kChaseTermBWord);
  const CoproPoint base = DataPoint(copro, kChaseBasePointWord);
  const CoproPoint term_a = DataPoint(copro, kChaseTermAWord), term_b = DataPoint(copro, kChaseTermBWord);
  CoproPoint q{base.x + (term_b.x + term_a.x), base.y + (term_b.y + term_a.y), base.z + (term_b.z + term_a.z)};
  ApplyTargetPlane(copro, q);

  const CoproPoint c = DataPoint(copro, kChasePositionWord);
  const CoproPoint d{q.x - c.x, q.y - c.y, q.z - c.z};
  const float r = InverseVector3Length(d.x, d.y, d.z);
  const CoproPoint u{d.x * r, d.y * r, d.z * r};
  SetDataPoint(copro, kChaseFrameWord + 3, u);
  const float h = -std::fma(u.z, u.z, -1.0f);
  const float w = SafeInverseSqrt(h);
  SetDataPoint(copro, kChaseFrameWord, {w * u.y, -(w * u.x), 0.0f});
  SetDataPoint(copro, kChaseFrameWord + 6, {-(w * u.x) * u.z, -((w * u.y) * u.z), w * h});

  AffineMatrix result;
  MultiplyAffineMatrix(copro, DataMatrix(kChaseFrameWord), CurrentMatrix(copro), LocalMatrix(&result));
  for (float e : result) PushCoproInt(copro, FloatBits(e));

  const float k = SharedFloat(copro, p + 7);
  const float g = DataFloat(copro, kChaseOffsetScaleWord);
  const CoproPoint n{c.x + k * u.x, c.y + k * u.y, c.z + k * u.z};
  SetSharedFloat(copro, p, n.x);
  SetSharedFloat(copro, p + 1, n.y);
  SetSharedFloat(copro, p + 2, n.z);
  SetSharedFloat(copro, p + 3, g * (n.x - term_a.x));
  SetSharedFloat(copro, p + 4, g * (n.y - term_a.y));
  SetSharedFloat(copro, p + 5, g * (n.z - term_a.z));
  SetDataPoint(copro, kChasePositionWord, n);
}

}  // namespace title::board
