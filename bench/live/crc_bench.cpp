// ComputeCrc32 (the save header's CRC) against zlib's crc32 over the same bytes: a 4220-byte
// backup save file and 1 MiB. The table's byte-by-byte form is measured beside them.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <vector>

#include "title/live/storage/storage.h"

namespace {

// Fills n bytes from a 32-bit linear congruential generator with a fixed start, so every benchmark
// that asks for the same n gets identical data.
std::vector<uint8_t> Bytes(size_t n) {
  std::vector<uint8_t> b(n);
  uint32_t x = 0x9E3779B9u;
  for (uint8_t& v : b) {
    x = x * 1664525u + 1013904223u;
    // The top byte is taken because the low bits of such a generator repeat quickly: the lowest
    // one merely alternates between 0 and 1.
    v = static_cast<uint8_t>(x >> 24);
  }
  return b;
}

void Ours(benchmark::State& state) {
  const std::vector<uint8_t> bytes = Bytes(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    // DoNotOptimize counts as a use of the result, so the compiler can't drop the call.
    benchmark::DoNotOptimize(title::live::ComputeCrc32(bytes.data(), static_cast<int32_t>(bytes.size())));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void ByTable(benchmark::State& state) {
  const std::vector<uint8_t> bytes = Bytes(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(title::live::ComputeCrc32ByTable(bytes.data(), static_cast<int32_t>(bytes.size())));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void Zlib(benchmark::State& state) {
  const std::vector<uint8_t> bytes = Bytes(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    // The 0 is zlib's starting value for a fresh checksum.
    benchmark::DoNotOptimize(crc32(0, bytes.data(), static_cast<uInt>(bytes.size())));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

}  // namespace

// All three register the same two sizes, 4220 and 1,048,576 bytes, so their rows compare directly.
BENCHMARK(Ours)->Name("ComputeCrc32")->Arg(4220)->Arg(1 << 20);
BENCHMARK(ByTable)->Name("ComputeCrc32ByTable")->Arg(4220)->Arg(1 << 20);
BENCHMARK(Zlib)->Name("zlib_crc32")->Arg(4220)->Arg(1 << 20);
