// The hottest instruction helpers against plain inline host code doing the same work.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "host/ppc_semantics.h"

namespace {

std::vector<uint32_t> Operands() {
  std::mt19937 rng(1);
  std::vector<uint32_t> v(4096);
  for (auto& x : v) x = rng();
  return v;
}

void BM_CompareSigned32(benchmark::State& state) {
  auto ops = Operands();
  host::CRField f{};
  uint8_t so = 0;
  size_t i = 0;
  for (auto _ : state) {
    host::CompareSigned32ToCr(&f, ops[i & 4095], ops[(i + 1) & 4095], &so);
    benchmark::DoNotOptimize(f);
    ++i;
  }
}
BENCHMARK(BM_CompareSigned32);

void BM_CompareSigned32Inline(benchmark::State& state) {
  auto ops = Operands();
  host::CRField f{};
  size_t i = 0;
  for (auto _ : state) {
    int32_t a = static_cast<int32_t>(ops[i & 4095]), b = static_cast<int32_t>(ops[(i + 1) & 4095]);
    f = {uint8_t(a < b), uint8_t(a > b), uint8_t(a == b), 0};
    benchmark::DoNotOptimize(f);
    ++i;
  }
}
BENCHMARK(BM_CompareSigned32Inline);

void BM_CompareUnsigned32(benchmark::State& state) {
  auto ops = Operands();
  host::CRField f{};
  uint8_t so = 0;
  size_t i = 0;
  for (auto _ : state) {
    host::CompareUnsigned32ToCr(&f, ops[i & 4095], ops[(i + 1) & 4095], &so);
    benchmark::DoNotOptimize(f);
    ++i;
  }
}
BENCHMARK(BM_CompareUnsigned32);

void BM_SetNonIeeeModeUnchanged(benchmark::State& state) {
  uint32_t shadow = 0x1F80 | host::kNonIeeeMask;
  host::SetNonIeeeMode(&shadow, true);
  for (auto _ : state) {
    host::SetNonIeeeMode(&shadow, true);
    benchmark::DoNotOptimize(shadow);
  }
  host::ResetNonIeeeMode(&shadow);
}
BENCHMARK(BM_SetNonIeeeModeUnchanged);

void BM_PermuteVector(benchmark::State& state) {
  host::Vec128 a{}, b{}, c{};
  for (int j = 0; j < 16; ++j) {
    a.u8[j] = uint8_t(j);
    b.u8[j] = uint8_t(100 + j);
    c.u8[j] = uint8_t((j * 7) & 31);
  }
  for (auto _ : state) {
    host::Vec128 r = host::PermuteVector(a, b, c);
    benchmark::DoNotOptimize(r);
    c.u8[0] ^= 1;
  }
}
BENCHMARK(BM_PermuteVector);

}  // namespace
