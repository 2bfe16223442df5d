// The coprocessor's fused steps are built twice, for the C library's fmaf and for FMA3; both
// builds must give the same bits. Every command of our table runs on the same shaped memories
// and parameters once on each build, and so do long random word streams; the memories, the
// rings and the result area must end alike.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "testing/copro/copro_harness.h"
#include "testing/copro/copro_numbers.h"
#include "testing/fused_path/switchable_fused_path.h"
#include "title/board/copro/copro.h"

namespace title::board {
namespace {

using base::FusedPath;
using test::copro::CoproHarness;

uint64_t Next(uint64_t& x) {
  x ^= x << 13;
  x ^= x >> 7;
  x ^= x << 17;
  return x;
}

// Floats with full mantissas (so that a product rounds), small indexes, angles and raw bits.
uint32_t Shaped(uint64_t& rng) {
  const uint64_t r = Next(rng);
  switch (r & 7) {
    case 0:
    case 1:
    case 2: return FloatBits(static_cast<float>(static_cast<int32_t>(r >> 32)) * 1.7320508e-8f);
    case 3: return FloatBits(static_cast<float>(static_cast<int32_t>(r >> 40)) * 0.0371f);
    case 4: return static_cast<uint32_t>(r >> 16) & 0xFFFF;
    case 5: return static_cast<uint32_t>(r >> 16) & 0x3F;
    default: return static_cast<uint32_t>(r >> 32);
  }
}

// The same memories on every build: shaped from the seed.
void Fill(CoproHarness& h, uint64_t seed) {
  uint64_t rng = seed | 1;
  for (uint32_t i = 0; i < kCoproSharedRamWords; ++i) h.SetShared(i, Shaped(rng));
  for (uint32_t& w : h.state().dataMemory) w = Shaped(rng);
  for (uint32_t& w : h.state().matrixStore) w = Shaped(rng);
  // Matrices inside the data memory, now and then at a small index.
  h.state().dataMemory[kCurrentMatrixIndexWord] = static_cast<uint32_t>(Next(rng) >> 20) & 0x3FF;
}

struct Ending {
  std::vector<uint32_t> data, store, results, ring;
  std::vector<uint8_t> shared;
  bool operator==(const Ending&) const = default;
};

Ending EndOf(CoproHarness& h) {
  Ending e;
  e.data.assign(h.state().dataMemory.begin(), h.state().dataMemory.end());
  e.store.assign(h.state().matrixStore.begin(), h.state().matrixStore.end());
  e.ring.assign(h.state().resultRing.begin(), h.state().resultRing.end());
  for (uint32_t i = 0; i < kCoproResultAreaWords; ++i) e.results.push_back(h.Result(i));
  e.shared = h.shared_bytes();
  return e;
}

// Runs `words` from the seed's memories on the build and gives how it ended.
Ending RunOn(FusedPath path, uint64_t seed, const std::vector<uint32_t>& words) {
  test::fused_path::UseFusedPath(path);
  CoproHarness h;
  Fill(h, seed);
  h.SendAll(words);
  Ending e = EndOf(h);
  test::fused_path::UseFusedPath(test::fused_path::ProcessorHasFma3() ? FusedPath::kFma3 : FusedPath::kLibrary);
  return e;
}

class CoproFusedBuilds : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::fused_path::ProcessorHasFma3()) GTEST_SKIP() << "this processor has no FMA3 build to compare";
  }
};

TEST_F(CoproFusedBuilds, EveryCommandEndsAlikeOnBothBuilds) {
  for (const test::copro::CoproCommandRow& row : test::copro::kCoproCommandRows) {
    for (uint64_t k = 1; k <= 24; ++k) {
      const uint64_t seed = 0x9E3779B97F4A7C15ull * k + row.number;
      uint64_t rng = seed * 3 + 1;
      std::vector<uint32_t> words = {row.number};
      for (int32_t p = 0; p < row.parameterCount; ++p) words.push_back(Shaped(rng));
      ASSERT_TRUE(RunOn(FusedPath::kLibrary, seed, words) == RunOn(FusedPath::kFma3, seed, words))
          << "command 0x" << std::hex << int{row.number} << ", case " << std::dec << k;
    }
  }
}

TEST_F(CoproFusedBuilds, RandomCommandStreamsEndAlikeOnBothBuilds) {
  constexpr size_t kRows = sizeof(test::copro::kCoproCommandRows) / sizeof(test::copro::kCoproCommandRows[0]);
  for (uint64_t k = 1; k <= 40; ++k) {
    uint64_t rng = 0xD1B54A32D192ED03ull * k | 1;
    std::vector<uint32_t> words;
    for (int n = 0; n < 200; ++n) {
      const test::copro::CoproCommandRow& row = test::copro::kCoproCommandRows[Next(rng) % kRows];
      words.push_back(row.number);
      for (int32_t p = 0; p < row.parameterCount; ++p) words.push_back(Shaped(rng));
    }
    ASSERT_TRUE(RunOn(FusedPath::kLibrary, k, words) == RunOn(FusedPath::kFma3, k, words)) << "stream " << k;
  }
}

}  // namespace
}  // namespace title::board
