// Hot paths of the base library against baselines measured in the same run:
// - the formatted-output engine against the C library's snprintf on the same formats;
// - the 4x4 batch transforms against a loop of the single-vector transforms.
// Compare the pairs by their time per iteration (Ours/... over Baseline/...).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <vector>

#include "title/base/format.h"
#include "title/base/matrix.h"

#pragma GCC diagnostic ignored "-Wformat-nonliteral"

namespace {

using namespace title::base;

// Defines and registers two benchmarks for one format, so a use needs no semicolon. At least one
// argument must follow fmt, because __VA_ARGS__ comes after a comma in both calls. The snprintf
// side reads its format through a volatile pointer, which hides the text from the compiler;
// otherwise it could expand or fold the library call and the baseline would no longer time the
// formatting.
#define FORMAT_PAIR(name, fmt, ...)                                        \
  void Ours_##name(benchmark::State& state) {                             \
    char buf[256];                                                        \
    for (auto _ : state) {                                                \
      benchmark::DoNotOptimize(FormatStringBounded(buf, sizeof buf, fmt, __VA_ARGS__)); \
      benchmark::ClobberMemory();                                         \
    }                                                                     \
  }                                                                       \
  void Snprintf_##name(benchmark::State& state) {                         \
    char buf[256];                                                        \
    const char* volatile f = fmt;                                         \
    for (auto _ : state) {                                                \
      benchmark::DoNotOptimize(std::snprintf(buf, sizeof buf, f, __VA_ARGS__)); \
      benchmark::ClobberMemory();                                         \
    }                                                                     \
  }                                                                       \
  BENCHMARK(Snprintf_##name);                                             \
  BENCHMARK(Ours_##name);

// Makes Ours_Literal and Snprintf_Literal, mostly plain text with a single conversion.
FORMAT_PAIR(Literal, "save data slot %d", 3)
FORMAT_PAIR(Integers, "%d %5u %08x %lld", -12345, 678u, 0xBEEFu, 1234567890123LL)
FORMAT_PAIR(Text, "%s/%-12s|%.3s", "title", "folder", "abcdef")
FORMAT_PAIR(FixedFloat, "%.3f %10.2f", 3.14159, -2718.28)
FORMAT_PAIR(ExponentFloat, "%e %E", 1.5e-7, 6.02e23)

std::vector<Vector3> Points(size_t n) {
  // The fixed seed gives the same n points on every call, so a batch and its baseline loop
  // transform identical input.
  std::mt19937 rng(1);
  std::uniform_real_distribution<float> d(-100.0f, 100.0f);
  std::vector<Vector3> v(n);
  // A braced list is evaluated left to right, which fixes the draw order as x, y, z.
  for (Vector3& p : v) p = {d(rng), d(rng), d(rng)};
  return v;
}

Matrix4 SomeMatrix() {
  Matrix4 m;
  // The calls below modify m in place, so it needs a defined starting value.
  SetIdentityMatrix(m);
  RotateMatrixY(m, 0.3f);
  RotateMatrixX(m, -0.2f);
  TranslateMatrix(m, 1.0f, 2.0f, 3.0f);
  return m;
}

// The point count comes from the registered Arg. Input, output and matrix are built before the
// timed loop, so only the batch call and the barrier are measured.
void BatchPoints(benchmark::State& state) {
  const auto n = static_cast<size_t>(state.range(0));
  const std::vector<Vector3> src = Points(n);
  std::vector<Vector3> dst(n);
  const Matrix4 m = SomeMatrix();
  for (auto _ : state) {
    TransformFloatBatchA(m, src.data(), dst.data(), static_cast<uint32_t>(n));
    benchmark::ClobberMemory();
  }
  // Counts points rather than calls: with n = 1023, ten iterations report 10230 items.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
}

void BaselinePointLoop(benchmark::State& state) {
  const auto n = static_cast<size_t>(state.range(0));
  const std::vector<Vector3> src = Points(n);
  std::vector<Vector3> dst(n);
  const Matrix4 m = SomeMatrix();
  for (auto _ : state) {
    // One call per point, with the same matrix and points as BatchPoints.
    for (size_t k = 0; k < n; ++k) MultiplyMatrixVector(m, src[k], dst[k]);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
}

void BatchDirections(benchmark::State& state) {
  const auto n = static_cast<size_t>(state.range(0));
  const std::vector<Vector3> src = Points(n);
  std::vector<Vector3> dst(n);
  const Matrix4 m = SomeMatrix();
  for (auto _ : state) {
    TransformFloatBatchB(m, src.data(), dst.data(), static_cast<uint32_t>(n));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
}

void BaselineDirectionLoop(benchmark::State& state) {
  const auto n = static_cast<size_t>(state.range(0));
  const std::vector<Vector3> src = Points(n);
  std::vector<Vector3> dst(n);
  const Matrix4 m = SomeMatrix();
  for (auto _ : state) {
    // The per-vector counterpart of TransformFloatBatchB in BatchDirections.
    for (size_t k = 0; k < n; ++k) TransformDirection(m, src[k], dst[k]);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
}

// Both halves of a pair need the same Arg, or their times per iteration can't be compared. 1023 is
// 4 * 255 + 3, so a batch that steps by four also has three points left over.
BENCHMARK(BaselinePointLoop)->Arg(1023);
BENCHMARK(BatchPoints)->Arg(1023);
BENCHMARK(BaselineDirectionLoop)->Arg(1023);
BENCHMARK(BatchDirections)->Arg(1023);

void MatrixProduct(benchmark::State& state) {
  Matrix4 a = SomeMatrix(), b = SomeMatrix(), c;
  for (auto _ : state) {
    MultiplyMatrix4Simd(c, a, b);
    benchmark::DoNotOptimize(c);
  }
}
void MatrixInverse(benchmark::State& state) {
  const Matrix4 a = SomeMatrix();
  for (auto _ : state) {
    // The inversion overwrites its argument, so each iteration starts from a new copy; otherwise
    // every second pass would invert the previous inverse. The copy is part of the measured time.
    Matrix4 c = a;
    InvertMatrix4(c);
    benchmark::DoNotOptimize(c);
  }
}
BENCHMARK(MatrixProduct);
BENCHMARK(MatrixInverse);

}  // namespace
