// Cost of the conversion, the page decoder and the ramp rebuild, against baselines in the same
// run (the board display records no journal; there is no texture manager, so the texture layer
// refuses creations and uploads at once):
// - ConvertUntextured against TransformOnly: 2,048 lit quads of a prepared object per call,
//   against TransformFloatBatchA over the same positions; divide the times per item;
// - DecodePage256 against CopyPageTexels: a 256 x 256 page with its mip levels, against a
//   memcpy of the same number of texel bytes;
// - RebuildRamp against CopyRamp: the 64 x 1024 shading texels against a memcpy of 256 KB.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "rex/base/log.h"
#include "testing/display/recording_board_display.h"
#include "title/core/base/matrix.h"
#include "title/display/display.h"
#include "title/display/display_list/display_list.h"

namespace {

using namespace title::display;

constexpr uint32_t kQuads = 2048;

struct Scene {
  Scene() {
    rex::log::SetThreshold(rex::log::Level::kOff);
    InitDisplayListSystem();
    display.recordCalls = false;
    for (uint32_t q = 0; q < kQuads; ++q) {
      const float x = static_cast<float>(q % 64), y = static_cast<float>(q / 64);
      const uint16_t base = static_cast<uint16_t>(positions.size());
      positions.insert(positions.end(), {{x, y, 5}, {x + 1, y, 5}, {x, y + 1, 5}, {x + 1, y + 1, 6}});
      GeometryPolygon p;
      p.cornerA = base;
      p.cornerB = static_cast<uint16_t>(base + 1);
      p.cornerC = static_cast<uint16_t>(base + 2);
      p.cornerD = static_cast<uint16_t>(base + 3);
      p.shadingWord = static_cast<uint16_t>(q << 6 | 1);
      p.polygonFlags = static_cast<uint16_t>((q % 3) << 14);
      polygons.push_back(p);
    }
    geometry.polygons = {kQuads, kQuads, polygons.data()};
    geometry.positions = {4 * kQuads, 4 * kQuads, positions.data()};
    DisplayListWork()->lightingTable[0] = LightingEntry{100, 20, 50, 4};
    DisplayListWork()->state.lightDirection = {0.0f, 0.6f, 0.8f};
  }
  test::display::RecordingBoardDisplay display;
  std::vector<GeometryPolygon> polygons;
  std::vector<Vec3> positions;
  PreparedGeometry geometry;
};

void BM_TransformOnly(benchmark::State& st) {
  Scene scene;
  title::core::base::Matrix4 m;
  title::core::base::SetIdentityMatrix(m);
  std::vector<Vec3> out(scene.positions.size());
  for (auto _ : st) {
    title::core::base::TransformFloatBatchA(m, scene.positions.data(), out.data(), static_cast<uint32_t>(out.size()));
    benchmark::DoNotOptimize(out.data());
  }
  st.SetItemsProcessed(static_cast<int64_t>(st.iterations()) * kQuads);
}
BENCHMARK(BM_TransformOnly);

void BM_ConvertUntextured(benchmark::State& st) {
  Scene scene;
  DisplayListWorkBuffer& work = *DisplayListWork();
  const InterpreterContext context{scene.display.Ref()};
  for (auto _ : st) {
    work.convertedVertexCount = 0;
    scene.display.polygons.clear();
    ConvertPolygonBatch(work, scene.geometry, context, 0, 0xFFFFFFFF, 0);
    benchmark::DoNotOptimize(work.convertedVertexCount);
  }
  st.SetItemsProcessed(static_cast<int64_t>(st.iterations()) * kQuads);
}
BENCHMARK(BM_ConvertUntextured);

// 256 x 256 with levels down to 1 x 1: 87,381 texels of two bytes.
constexpr size_t kPageTexelBytes = 2 * 87381;

void BM_CopyPageTexels(benchmark::State& st) {
  std::vector<uint8_t> from(kPageTexelBytes, 0x5A), to(kPageTexelBytes);
  for (auto _ : st) {
    std::memcpy(to.data(), from.data(), kPageTexelBytes);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * static_cast<int64_t>(kPageTexelBytes));
}
BENCHMARK(BM_CopyPageTexels);

void BM_DecodePage256(benchmark::State& st) {
  Scene scene;
  std::vector<uint8_t> memory(0x200000);
  for (size_t i = 0; i < memory.size(); ++i) memory[i] = static_cast<uint8_t>(i * 7);
  SetDisplayListAuxPointer(rex::ByteView(memory.data(), memory.size()));
  const PolygonAttribute attribute{{static_cast<uint16_t>(5u << 3 | 5u), 3, 0x0041, 0}};
  for (auto _ : st) {
    TexturePageEntry entry;
    benchmark::DoNotOptimize(DecodeTexturePage(*DisplayListWork(), entry, attribute, 0x27000010, nullptr));
    benchmark::ClobberMemory();
  }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * static_cast<int64_t>(kPageTexelBytes));
}
BENCHMARK(BM_DecodePage256);

void BM_CopyRamp(benchmark::State& st) {
  std::vector<uint8_t> from(kShadingTexelBytes, 0x5A), to(kShadingTexelBytes);
  for (auto _ : st) {
    std::memcpy(to.data(), from.data(), kShadingTexelBytes);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * kShadingTexelBytes);
}
BENCHMARK(BM_CopyRamp);

void BM_RebuildRamp(benchmark::State& st) {
  Scene scene;
  DisplayListWorkBuffer& work = *DisplayListWork();
  for (size_t i = 0; i < work.colourBlock.size(); ++i) work.colourBlock[i] = static_cast<uint8_t>(i * 13);
  for (auto _ : st) {
    RebuildShadingRampTexture(work);
    benchmark::ClobberMemory();
  }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * kShadingTexelBytes);
}
BENCHMARK(BM_RebuildRamp);

}  // namespace
