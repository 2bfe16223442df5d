// The start-up checks' hot routines against baselines measured in the same run: compare each
// Ours/... with its Baseline/... by time per iteration.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "title/startup_checks/number_parsers.h"
#include "title/startup_checks/scan_engine.h"
#include "title/startup_checks/startup_checks.h"

namespace {

using namespace title::startup_checks;

// Between them the texts cover a sign, leading blanks, a hexadecimal prefix, the lowest 64-bit
// value and 4294967296, which is 2^32 and needs more than 32 bits. Both parsers are given base 0,
// so the prefix picks the base and "0x7fffffff" reads as 2147483647.
constexpr const char* kIntegers[] = {"12345", "-9223372036854775808", "  +77", "0x7fffffff", "4294967296"};
constexpr const char* kFloats[] = {"1.5", "-0.25", "3.14159e2", "123.456", "1e-5", "6.02214076e23"};

void Ours_ParseLongLong(benchmark::State& state) {
  for (auto _ : state) {
    for (const char* t : kIntegers) {
      // The parser gets the address of end, which starts at the text's terminator, so it is set
      // again for every text. The strlen is inside the timed loop and counts towards this side's
      // time.
      const char* end = t + std::strlen(t);
      benchmark::DoNotOptimize(ParseLongLong(t, &end, 0));
    }
  }
}
void Baseline_Strtoll(benchmark::State& state) {
  for (auto _ : state) {
    for (const char* t : kIntegers) benchmark::DoNotOptimize(std::strtoll(t, nullptr, 0));
  }
}

void Ours_ParseFloatNarrow(benchmark::State& state) {
  for (auto _ : state) {
    for (const char* t : kFloats) {
      const char* end = t + std::strlen(t);
      benchmark::DoNotOptimize(ParseFloatNarrow(t, &end));
    }
  }
}
void Baseline_Strtod(benchmark::State& state) {
  for (auto _ : state) {
    for (const char* t : kFloats) benchmark::DoNotOptimize(std::strtod(t, nullptr));
  }
}

// The third number needs %i: it takes the 0x prefix and gives 31, where %d would stop after the 0
// and leave "x1f" for %f to fail on.
constexpr char kScanText[] = "  42 -7 0x1f 3.5";

void Ours_ScanFormatted(benchmark::State& state) {
  int32_t a, b, c;
  float f;
  for (auto _ : state) {
    // The count leaves out the terminating zero: 17 bytes of array give a length of 16. It is
    // passed by address, so every iteration starts from a fresh copy.
    int32_t length = sizeof(kScanText) - 1;
    benchmark::DoNotOptimize(ScanFormatted(kScanText, &length, "%d %d %i %f", &a, &b, &c, &f));
  }
}
void Baseline_Sscanf(benchmark::State& state) {
  int a, b, c;
  float f;
  for (auto _ : state) benchmark::DoNotOptimize(std::sscanf(kScanText, "%d %d %i %f", &a, &b, &c, &f));
}

// One iteration runs the whole table, so the time is the sum over its entries. It has no baseline
// to compare with.
void Ours_AllStartupChecks(benchmark::State& state) {
  for (auto _ : state) {
    for (const auto& entry : StartupCheckInitializers()) entry.init();
  }
}

BENCHMARK(Baseline_Strtoll);
BENCHMARK(Ours_ParseLongLong);
BENCHMARK(Baseline_Strtod);
BENCHMARK(Ours_ParseFloatNarrow);
BENCHMARK(Baseline_Sscanf);
BENCHMARK(Ours_ScanFormatted);
BENCHMARK(Ours_AllStartupChecks);

}  // namespace
