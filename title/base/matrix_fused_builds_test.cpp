// The matrix operations' fused steps are built twice, for the C library's fmaf and for FMA3:
// on random matrices, vectors and angles (with exact cancellations, zeros of both signs and
// NaNs among them) every operation gives the same bits on both builds. A NaN result only has to
// be a NaN on both: which of two NaN operands a plain product or sum passes on is the
// compiler's choice of operand order, in every build.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "testing/fused_path/switchable_fused_path.h"
#include "title/base/matrix.h"

namespace title::base {
namespace {

ZQR_FMA3_BEGIN
namespace fused_fma3_step {
float Step(float a, float b, float c) { return fused_steps::fma3::Fma(a, b, c); }
}  // namespace fused_fma3_step
ZQR_FMA3_END

uint64_t Next(uint64_t& x) {
  x ^= x << 13;
  x ^= x >> 7;
  x ^= x << 17;
  return x;
}

// Small integers only when `whole` (their products and sums cancel exactly), else a mix.
float Shaped(uint64_t& rng, bool whole = false) {
  const uint64_t r = Next(rng);
  if (whole) return static_cast<float>(static_cast<int32_t>(r >> 61) - 3);
  switch (r & 15) {
    case 0: return 0.0f;
    case 1: return -0.0f;
    case 2: return std::bit_cast<float>(static_cast<uint32_t>(0x7FC00000u | (r >> 40)));  // a NaN
    case 3: return std::bit_cast<float>(static_cast<uint32_t>(0xFFC00000u | (r >> 44)));
    case 4: return 1.0f;
    case 5: return static_cast<float>(static_cast<int32_t>(r >> 58));  // small integers cancel exactly
    default: return static_cast<float>(static_cast<int32_t>(r >> 32)) * 4.6566128e-8f;
  }
}

// The bits an operation leaves, run on one build.
std::vector<uint32_t> BitsOn(FusedPath path, const std::function<void(std::vector<float>&)>& op) {
  test::fused_path::UseFusedPath(path);
  std::vector<float> out;
  op(out);
  test::fused_path::UseFusedPath(FusedPath::kFma3);
  std::vector<uint32_t> bits;
  for (float v : out) bits.push_back(std::isnan(v) ? 0x7FC00000u : std::bit_cast<uint32_t>(v));
  return bits;
}

TEST(MatrixFusedBuilds, EveryOperationGivesTheSameBitsOnBothBuilds) {
  if (!test::fused_path::ProcessorHasFma3()) GTEST_SKIP() << "this processor has no FMA3 build to compare";
  for (uint64_t k = 1; k <= 6000; ++k) {
    uint64_t rng = 0x9E3779B97F4A7C15ull * k | 1;
    Matrix4 m;
    for (float& v : m.m) v = Shaped(rng, k % 3 == 0);
    std::vector<Vector3> points(5);
    for (Vector3& p : points) p = {Shaped(rng), Shaped(rng), Shaped(rng)};
    const float angle = Shaped(rng) * 8.0f;
    const auto put = [](std::vector<float>& out, const Matrix4& r) { out.insert(out.end(), r.m, r.m + 16); };
    const auto put3 = [](std::vector<float>& out, const Vector3& v) { out.insert(out.end(), {v.x, v.y, v.z}); };
    const std::function<void(std::vector<float>&)> ops[] = {
        [&](auto& out) { Matrix4 r = m; TranslateMatrix(r, points[0].x, points[0].y, points[0].z); put(out, r); },
        [&](auto& out) { Vector3 d; MultiplyMatrixVector(m, points[1], d); put3(out, d); },
        [&](auto& out) { Vector3 d; TransformDirection(m, points[2], d); put3(out, d); },
        [&](auto& out) { float s, c; SinCos(angle, s, c); out.insert(out.end(), {s, c}); },
        [&](auto& out) { Matrix4 r = m; RotateMatrixX(r, angle); put(out, r); },
        [&](auto& out) { Matrix4 r = m; RotateMatrixY(r, angle); put(out, r); },
        [&](auto& out) { Matrix4 r = m; RotateMatrixZ(r, angle); put(out, r); },
        [&](auto& out) {
          std::vector<Vector3> d(points.size());
          TransformFloatBatchA(m, points.data(), d.data(), static_cast<uint32_t>(points.size()));
          for (const Vector3& v : d) put3(out, v);
        },
        [&](auto& out) {
          std::vector<Vector3> d(points.size());
          TransformFloatBatchB(m, points.data(), d.data(), static_cast<uint32_t>(points.size()));
          for (const Vector3& v : d) put3(out, v);
        },
        [&](auto& out) { out.push_back(ComputeMatrix4Determinant(m)); },
        [&](auto& out) { Matrix4 r = m; InvertMatrix4(r); put(out, r); },
    };
    for (size_t op = 0; op < std::size(ops); ++op)
      ASSERT_EQ(BitsOn(FusedPath::kLibrary, ops[op]), BitsOn(FusedPath::kFma3, ops[op])) << "operation " << op << ", case " << k;
  }
}

// The fused step of each build on its own: on every mix of numbers, infinities, zeros and NaNs
// of both signs, quiet and signalling, with payloads that tell them apart, the library build's
// step gives the bits of the FMA3 instruction. Where an operand is a NaN that is the first NaN
// of b, a and c, quieted, whatever path the C library's fmaf takes on this processor.
TEST(FusedSteps, TheLibraryStepGivesTheBitsOfTheFma3Step) {
  const uint32_t values[] = {0x40000000u, 0xC0400000u, 0x00000000u, 0x80000000u, 0x7F800000u, 0xFF800000u,
                             0x00000001u, 0x3F800001u, 0x7FC00001u, 0xFFC00010u, 0x7F800100u, 0xFF801000u,
                             0x7FFFFFFFu, 0xFFC00000u};
  const auto lib = [](uint32_t a, uint32_t b, uint32_t c) {
    return std::bit_cast<uint32_t>(
        fused_steps::library::Fma(std::bit_cast<float>(a), std::bit_cast<float>(b), std::bit_cast<float>(c)));
  };
  // The rule itself, on any processor.
  struct Case {
    uint32_t a, b, c, result;
  };
  const Case rule[] = {
      {0x40000000u, 0x40400000u, 0x7FC00100u, 0x7FC00100u},  // the addend's NaN
      {0x7FC00001u, 0x40400000u, 0x7FC00100u, 0x7FC00001u},  // a's before the addend's
      {0x7FC00001u, 0xFFC00010u, 0x7FC00100u, 0xFFC00010u},  // b's before a's
      {0xFF800002u, 0x40400000u, 0x40800000u, 0xFFC00002u},  // a signalling NaN quieted
      {0xFF800002u, 0x7FC00020u, 0x40800000u, 0x7FC00020u},  // no precedence for a signalling NaN
      {0x7F800000u, 0x00000000u, 0x40800000u, 0xFFC00000u},  // infinity times zero: the default NaN
      {0x7F800000u, 0x00000000u, 0xFF800200u, 0xFFC00200u},  // an operand's NaN before that
  };
  for (const Case& k : rule) {
    EXPECT_EQ(lib(k.a, k.b, k.c), k.result) << std::hex << k.a << " " << k.b << " " << k.c;
  }
  if (!test::fused_path::ProcessorHasFma3()) GTEST_SKIP() << "this processor has no FMA3 step to compare";
  int differ = 0;
  for (uint32_t a : values) {
    for (uint32_t b : values) {
      for (uint32_t c : values) {
        const uint32_t fma3 = std::bit_cast<uint32_t>(fused_fma3_step::Step(
            std::bit_cast<float>(a), std::bit_cast<float>(b), std::bit_cast<float>(c)));
        if (lib(a, b, c) != fma3 && ++differ <= 5) {
          ADD_FAILURE() << std::hex << a << " " << b << " " << c << ": " << lib(a, b, c) << " against " << fma3;
        }
      }
    }
  }
  EXPECT_EQ(differ, 0);
}

}  // namespace
}  // namespace title::base
