// The coprocessor's reception against its handlers called directly, in the same run.
//
// ScalarMixFifo sends a recorded mix of scalar and accumulator commands word by word through
// the reception (with the flush into the result area); ScalarMixDirect runs the same handlers
// on parameter rings filled beforehand, without the reception or the flush. Both count the
// words of the mix (command words included); their ratio is the cost of the reception.
// TransformPointsFifo and TransformPointsPlain: points per second through the coprocessor
// and in a plain loop. EmitSamplesFifo and EmitSamplesPlain: motion samples per second of a
// 128-sample emission and of the same interpolations in a plain loop. CollideSetsFifo and
// CollideSetsPlain: sphere pairs per second of the broad and narrow phase over 32 x 32
// candidates and of a plain distance loop.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "testing/copro/copro_harness.h"
#include "testing/copro/scene_builder.h"
#include "title/board/copro/copro.h"
#include "title/board/copro/copro_constants.h"
#include "testing/copro/copro_numbers.h"

namespace {

using namespace test::copro;

using namespace title::board;
using test::copro::CoproHarness;
using test::copro::F;

struct Command {
  uint8_t number;
  std::vector<uint32_t> parameters;
};

// A mix like a frame's arithmetic: interpolations, conversions, roots and the accumulator.
std::vector<Command> ScalarMix() {
  std::vector<Command> mix;
  for (int i = 0; i < 64; ++i) {
    const float f = 1.0f + static_cast<float>(i) * 0.125f;
    mix.push_back({kCoproAddCommand, {F(f), F(2.5f)}});
    mix.push_back({kCoproMulCommand, {F(f), F(-0.75f)}});
    mix.push_back({kCoproDivCommand, {F(3.0f), F(f)}});
    mix.push_back({kCoproLinearInterpolateCommand, {F(0), F(f), F(0.5f), F(2)}});
    mix.push_back({kCoproHermiteInterpolateCommand, {F(2), F(0.5f), F(f), F(4), F(1), F(-1)}});
    mix.push_back({kCoproFloatToIntCommand, {F(f * 100.0f)}});
    mix.push_back({kCoproIntToFloatCommand, {static_cast<uint32_t>(i * 37)}});
    mix.push_back({kCoproInverseSqrtCommand, {F(f)}});
    mix.push_back({kCoproSetAccumulatorCommand, {F(f)}});
    mix.push_back({kCoproAccumulateMulCommand, {F(1.5f)}});
    mix.push_back({kCoproPushAccumulatorCommand, {}});
  }
  return mix;
}

size_t WordCount(const std::vector<Command>& mix) {
  size_t n = 0;
  for (const Command& c : mix) n += 1 + c.parameters.size();
  return n;
}

void ScalarMixFifo(benchmark::State& state) {
  CoproHarness h;
  const std::vector<Command> mix = ScalarMix();
  std::vector<uint32_t> words;
  for (const Command& c : mix) {
    words.push_back(c.number);
    words.insert(words.end(), c.parameters.begin(), c.parameters.end());
  }
  CoproState& copro = h.state();
  for (auto _ : state) {
    int32_t sum = 0;
    for (uint32_t w : words) sum += ReceiveCoproWord(copro, w);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * words.size()));
}

void ScalarMixDirect(benchmark::State& state) {
  CoproHarness h;
  const std::vector<Command> mix = ScalarMix();
  const size_t words = WordCount(mix);
  CoproState& copro = h.state();
  const CoproCommandTable& table = test::copro::StandardCoproCommandTable();
  for (auto _ : state) {
    for (const Command& c : mix) {
      for (size_t i = 0; i < c.parameters.size(); ++i) copro.parameterRing[i] = c.parameters[i];
      copro.parameterRead = 0;
      copro.parameterCount = static_cast<int32_t>(c.parameters.size());
      table[c.number].handler(copro);
      copro.resultCount = 0;
    }
    benchmark::DoNotOptimize(copro.resultRing[0]);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * words));
}

// 1,000 points through the current matrix: the matrix is set, then each point goes in as a
// command and its three results come out; against the same 3x4 affine transforms of the same
// points in a plain loop over floats.
constexpr int kPoints = 1000;
const AffineMatrix kTransform = {0.8f, -0.6f, 0.0f, 0.6f, 0.8f, 0.0f, 0.0f, 0.0f, 1.0f, 10.0f, -5.0f, 2.5f};

std::vector<float> Points() {
  std::vector<float> p;
  for (int i = 0; i < kPoints; ++i) {
    p.push_back(static_cast<float>(i) * 0.5f);
    p.push_back(static_cast<float>(i % 37) - 18.0f);
    p.push_back(static_cast<float>(i % 11) * 0.25f);
  }
  return p;
}

void TransformPointsFifo(benchmark::State& state) {
  CoproHarness h;
  CoproState& copro = h.state();
  const std::vector<float> p = Points();
  ReceiveCoproWord(copro, kCoproResetMatrixStackCommand);
  for (auto _ : state) {
    ReceiveCoproWord(copro, kCoproLoadMatrixCommand);
    for (float e : kTransform) ReceiveCoproWord(copro, F(e));
    float sum = 0;
    for (int i = 0; i < kPoints; ++i) {
      ReceiveCoproWord(copro, kCoproTransformPointCommand);
      ReceiveCoproWord(copro, F(p[3 * i]));
      ReceiveCoproWord(copro, F(p[3 * i + 1]));
      ReceiveCoproWord(copro, F(p[3 * i + 2]));
      sum += test::copro::AsFloat(h.Result(0)) + test::copro::AsFloat(h.Result(2));
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
}

void TransformPointsPlain(benchmark::State& state) {
  const std::vector<float> p = Points();
  std::vector<float> out(p.size());
  for (auto _ : state) {
    const AffineMatrix& m = kTransform;
    benchmark::DoNotOptimize(m.data());
    for (int i = 0; i < kPoints; ++i) {
      const float x = p[3 * i], y = p[3 * i + 1], z = p[3 * i + 2];
      out[3 * i] = x * m[0] + y * m[3] + z * m[6] + m[9];
      out[3 * i + 1] = x * m[1] + y * m[4] + z * m[7] + m[10];
      out[3 * i + 2] = x * m[2] + y * m[5] + z * m[8] + m[11];
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
}

// A 128-sample emission: 16 items of table A each moving 8 units, spacing 1, so step 1/8 and
// eight samples per item; against the same 128 interpolations of a 12-float matrix.
void EmitSamplesFifo(benchmark::State& state) {
  CoproHarness h;
  CoproState& copro = h.state();
  h.SetDataFloat(kSampleSpacingWord, 1.0f);
  for (uint32_t k = 0; k < 16; ++k) {
    AffineMatrix previous = {1, 0, 0, 0, 1, 0, 0, 0, 1, static_cast<float>(k), 0, 0};
    AffineMatrix current = previous;
    current[11] = 8.0f;
    StoreMatrixTo(copro, DataMatrix(kPreviousMatrixTableWord + 12 * k), previous);
    StoreMatrixTo(copro, DataMatrix(kMatrixTableAWord + 12 * k), current);
  }
  const uint32_t words[] = {kCoproEmitMotionSamplesCommand, 0, 0xFFFF, 1, F(0.0f), 0xFFFFFFFF, 0};
  for (auto _ : state) {
    int32_t value = 0;
    for (uint32_t w : words) value = ReceiveCoproWord(copro, w);
    benchmark::DoNotOptimize(value);
  }
  state.SetItemsProcessed(state.iterations() * 128);
}

void EmitSamplesPlain(benchmark::State& state) {
  std::vector<AffineMatrix> previous(16), delta(16), out(128);
  for (uint32_t k = 0; k < 16; ++k) {
    previous[k] = {1, 0, 0, 0, 1, 0, 0, 0, 1, static_cast<float>(k), 0, 0};
    delta[k] = {};
    delta[k][11] = 8.0f;
  }
  for (auto _ : state) {
    for (uint32_t k = 0; k < 16; ++k) {
      for (uint32_t n = 0; n < 8; ++n) {
        const float t = static_cast<float>(n) * 0.125f;
        for (uint32_t i = 0; i < 12; ++i) out[8 * k + n][i] = delta[k][i] * t + previous[k][i];
      }
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 128);
}

// Broad and narrow phase of two sets of 32 spheres that all overlap (1,024 candidate pairs);
// against a plain 32 x 32 sphere-distance loop over native floats.
void CollideSetsFifo(benchmark::State& state) {
  CoproHarness h;
  test::copro::SceneBuilder scene(h);
  for (uint32_t i = 0; i < 32; ++i) {
    const float x = static_cast<float>(i) * 0.03f;
    scene.Turned(0, i, {x, 0, 0}, {x, 0, 0}).SphereData(0, i, 1.0f, 1 + i % 15);
    scene.Turned(1, i, {x, 0.5f, 0}, {x, 0.5f, 0}).SphereData(1, i, 1.0f, i % 16);
  }
  scene.PairTables();
  CoproState& copro = h.state();
  const uint32_t words[] = {kCoproSweptSphereBroadPhaseCommand, 0, 0, 0, 0,
                            kCoproSweptSphereContactsCommand, 0, 0, 0, 0, 0, 0xFFFFFFFF, 0xFFFFFFFF};
  for (auto _ : state) {
    int32_t value = 0;
    for (uint32_t w : words) value = ReceiveCoproWord(copro, w);
    benchmark::DoNotOptimize(value);
  }
  if (h.Result(1) != 1024) state.SkipWithError("not every pair was a contact");
  state.SetItemsProcessed(state.iterations() * 1024);
}

void CollideSetsPlain(benchmark::State& state) {
  float a[32][3], b[32][3], ra[32], rb[32];
  for (int i = 0; i < 32; ++i) {
    a[i][0] = b[i][0] = static_cast<float>(i) * 0.03f;
    a[i][1] = 0;
    b[i][1] = 0.5f;
    a[i][2] = b[i][2] = 0;
    ra[i] = rb[i] = 1.0f;
  }
  uint32_t hits[32];
  for (auto _ : state) {
    benchmark::DoNotOptimize(&a[0][0]);
    for (int i = 0; i < 32; ++i) {
      uint32_t mask = 0;
      for (int j = 0; j < 32; ++j) {
        const float dx = b[i][0] - a[j][0], dy = b[i][1] - a[j][1], dz = b[i][2] - a[j][2];
        const float s = ra[j] + rb[i];
        if (dx * dx + dy * dy + dz * dz < s * s) mask |= 1u << j;
      }
      hits[i] = mask;
    }
    benchmark::DoNotOptimize(hits);
  }
  state.SetItemsProcessed(state.iterations() * 1024);
}

BENCHMARK(ScalarMixFifo);
BENCHMARK(ScalarMixDirect);
BENCHMARK(TransformPointsFifo);
BENCHMARK(TransformPointsPlain);
BENCHMARK(EmitSamplesFifo);
BENCHMARK(EmitSamplesPlain);
BENCHMARK(CollideSetsFifo);
BENCHMARK(CollideSetsPlain);

}  // namespace
