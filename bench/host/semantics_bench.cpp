// Instruction helpers against a baseline that can differ from them in the same run:
//   PermuteVector (a byte loop over the PowerPC order) against the host's own formulation of
//   the same permute: one byte shuffle per source on the reversed layout and a select on bit
//   0x10 of each control byte.
// The inline 32-bit compares are left out: the helper is the inline code, so a comparison of
// the two measured only the loop around them. So is SetNonIeeeMode against a write of MXCSR
// on every call: with the mode unchanged both take about one cycle here, so the pair showed
// nothing.
#include <benchmark/benchmark.h>
#include <immintrin.h>

#include <cstring>

#include "host/ppc_semantics.h"

namespace {

host::Vec128 Controls(int seed) {
  host::Vec128 c{};
  for (int j = 0; j < 16; ++j) c.u8[j] = uint8_t((j * 7 + seed) & 31);
  return c;
}

// 64 permutes per iteration over prepared control vectors (changing a control byte between
// calls would make both sides wait on the store instead).
constexpr int kControls = 64;

struct PermuteInputs {
  host::Vec128 a{}, b{};
  host::Vec128 controls[kControls];
  PermuteInputs() {
    for (int j = 0; j < 16; ++j) {
      a.u8[j] = uint8_t(j);
      b.u8[j] = uint8_t(100 + j);
    }
    for (int k = 0; k < kControls; ++k) controls[k] = Controls(k);
  }
};

void BM_PermuteVector(benchmark::State& state) {
  const PermuteInputs in;
  for (auto _ : state) {
    for (const host::Vec128& c : in.controls) {
      host::Vec128 r = host::PermuteVector(in.a, in.b, c);
      benchmark::DoNotOptimize(r);
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kControls);
}
BENCHMARK(BM_PermuteVector);

// The same permute with byte shuffles (the vectors hold the PowerPC bytes reversed).
__attribute__((target("sse4.1"))) host::Vec128 PermuteByShuffles(const host::Vec128& first, const host::Vec128& second, const host::Vec128& control) {
  __m128i a, b, c;
  std::memcpy(&a, first.u8, 16);
  std::memcpy(&b, second.u8, 16);
  std::memcpy(&c, control.u8, 16);
  const __m128i index = _mm_sub_epi8(_mm_set1_epi8(15), _mm_and_si128(c, _mm_set1_epi8(15)));
  const __m128i from_second = _mm_cmpeq_epi8(_mm_and_si128(c, _mm_set1_epi8(0x10)), _mm_set1_epi8(0x10));
  const __m128i r = _mm_blendv_epi8(_mm_shuffle_epi8(a, index), _mm_shuffle_epi8(b, index), from_second);
  host::Vec128 out;
  std::memcpy(out.u8, &r, 16);
  return out;
}

void BM_PermuteByShuffles(benchmark::State& state) {
  const PermuteInputs in;
  if (!__builtin_cpu_supports("sse4.1")) {
    state.SkipWithError("no SSE4.1");
    return;
  }
  // The baseline must compute what the helper computes.
  for (const host::Vec128& c : in.controls) {
    const host::Vec128 x = host::PermuteVector(in.a, in.b, c), y = PermuteByShuffles(in.a, in.b, c);
    if (std::memcmp(x.u8, y.u8, 16) != 0) {
      state.SkipWithError("the shuffle baseline differs from the helper");
      return;
    }
  }
  for (auto _ : state) {
    for (const host::Vec128& c : in.controls) {
      host::Vec128 r = PermuteByShuffles(in.a, in.b, c);
      benchmark::DoNotOptimize(r);
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kControls);
}
BENCHMARK(BM_PermuteByShuffles);

}  // namespace
