// Seeded allocation traces for the title's heaps: the benchmark's (a pool of live slots
// filled, then random slots replaced) and a mixed one with both kinds, alignments and
// batched releases. Header-only: the heap tests and the heap benchmark replay the same ones.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace test::memory {

struct HeapOp {
  enum Kind : uint8_t { kAllocate, kRelease, kBeginBatch, kEndBatch };
  Kind op;
  uint32_t slot;       // which live block
  uint32_t size = 0;   // allocations
  uint32_t kind = 0;   // added to the heap's even kind: 0 bottom-up, 1 top-down
  uint32_t alignment = 32;
};

// Fills `live` slots with blocks of 16 bytes to 64 KB (mostly small, with a long tail), then
// replaces random ones `replacements` times, then releases them all.
inline std::vector<HeapOp> ReplacementTrace(uint32_t live, uint32_t replacements, uint32_t seed = 1234) {
  std::vector<HeapOp> ops;
  std::mt19937 rng(seed);
  auto size = [&] {
    const uint32_t bits = 4 + rng() % 13;  // 16 B .. 64 KB
    return std::max<uint32_t>(16, rng() % (1u << bits));
  };
  for (uint32_t i = 0; i < live; ++i) ops.push_back({HeapOp::kAllocate, i, size()});
  for (uint32_t i = 0; i < replacements; ++i) {
    const uint32_t slot = rng() % live;
    ops.push_back({HeapOp::kRelease, slot});
    ops.push_back({HeapOp::kAllocate, slot, size()});
  }
  for (uint32_t i = 0; i < live; ++i) ops.push_back({HeapOp::kRelease, i});
  return ops;
}

// Random allocations (both directions, alignments 32 to 4096, sizes up to 20,000 bytes) and
// releases over `slots` slots; with `batches`, runs of releases between batch brackets.
inline std::vector<HeapOp> MixedTrace(uint32_t slots, uint32_t steps, uint32_t seed, bool batches) {
  std::vector<HeapOp> ops;
  std::mt19937 rng(seed);
  std::vector<bool> used(slots, false);
  bool batching = false;
  for (uint32_t step = 0; step < steps; ++step) {
    const uint32_t r = rng() % 100;
    const uint32_t slot = rng() % slots;
    if (r < 55) {
      if (used[slot]) continue;
      // One draw after the other: in one expression their order would be the compiler's.
      const uint32_t draw = rng();
      const uint32_t size = 1 + draw % (rng() % 8 == 0 ? 20000 : 300);
      const uint32_t kind = static_cast<uint32_t>(rng() % 2);
      const uint32_t alignment = 32u << (rng() % 8);
      ops.push_back({HeapOp::kAllocate, slot, size, kind, alignment});
      used[slot] = true;
    } else if (r < 95) {
      if (!used[slot]) continue;
      ops.push_back({HeapOp::kRelease, slot});
      used[slot] = false;
    } else if (batches) {
      ops.push_back({batching ? HeapOp::kEndBatch : HeapOp::kBeginBatch, 0});
      batching = !batching;
    }
  }
  if (batching) ops.push_back({HeapOp::kEndBatch, 0});
  for (uint32_t slot = 0; slot < slots; ++slot)
    if (used[slot]) ops.push_back({HeapOp::kRelease, slot});
  return ops;
}

}  // namespace test::memory
