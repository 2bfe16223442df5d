// Cost of the conversion, the page decoder and the ramp rebuild, against baselines in the same
// run (the board display records no journal):
// - ConvertUntextured, ConvertTextured and ConvertFirstFrame against TransformOnly: 2,048 lit
//   quads of a prepared object per call, against TransformFloatBatchA over the same positions;
//   divide the times per item. Untextured runs without a texture manager; the textured cases
//   run the render layer over a recording device with its journal off and the texture manager:
//   ConvertTextured with 2,000 page textures cached before (every lookup a hit), ConvertFirstFrame
//   with the cache emptied before each call (outside the timing) so that all 2,048 quads miss
//   and decode and create an 8 x 8 texture each;
// - DecodePage256 against CopyPageTexels: a 256 x 256 page with its mip levels, against a
//   memcpy of the same number of texel bytes;
// - RebuildRamp against CopyRamp: the 64 x 1024 shading texels against a memcpy of 256 KB.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "testing/ui/video_mode.h"
#include "platform/d3d/guest_functions.h"
#include "platform/d3d/recording_device.h"
#include "rex/base/log.h"
#include "testing/kernel/kernel_fake.h"
#include "rex/memory/guest_arena.h"
#include "rex/ui/video_mode.h"
#include "testing/display/recording_board_display.h"
#include "testing/title_values/render_values.h"
#include "title/base/matrix.h"
#include "title/memory/memory.h"
#include "title/render/device/render_device.h"
#include "title/render/render.h"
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
  title::base::Matrix4 m;
  title::base::SetIdentityMatrix(m);
  std::vector<Vec3> out(scene.positions.size());
  for (auto _ : st) {
    title::base::TransformFloatBatchA(m, scene.positions.data(), out.data(), static_cast<uint32_t>(out.size()));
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

// The render layer over a recording device (journal off) with the texture manager, and the
// scene's quads textured: quad q asks for attribute q % attributes, 8 x 8 textures on varied
// pages and palettes, the fourth halfword telling apart what the first three share.
class TexturedScene {
 public:
  explicit TexturedScene(uint32_t attributes) {
    rex::log::SetThreshold(rex::log::Level::kOff);
    rex::kernel::ResetKernelForTest();
    title::memory::ResetMemoryManager();
    title::memory::SetHeapDescriptors(kHeaps);
    title::render::InstallRenderUpperCalls();  // the render heap's allocator, as the title's start
    title::memory::InstallAllocationHooks();
    test::title_values::InstallStandardRenderValues();
    title::render::ConstructRenderGlobals();
    test::ui::SetVideoModeSource([] { return rex::ui::VideoMode{1920, 1080, false}; });
    platform::d3d::SetDeviceFactory([](uint32_t type, const platform::d3d::PresentParameters& p) {
      return std::unique_ptr<platform::d3d::Device>(new platform::d3d::RecordingDevice(p, type));
    });
    title::render::CreateRenderDevice();
    static_cast<platform::d3d::RecordingDevice*>(platform::d3d::CurrentDevice())->SetRecording(false);
    title::render::InstallResourceTextureServices();
    title::render::CreateTextureManager();
    scene_ = std::make_unique<Scene>();  // the work buffer made again over these heaps
    for (size_t i = 0; i < memory_.size(); ++i) memory_[i] = static_cast<uint8_t>(i * 7);
    SetDisplayListAuxPointer(rex::ByteView(memory_.data(), memory_.size()));
    for (uint32_t q = 0; q < kQuads; ++q) {
      GeometryPolygon& p = scene_->polygons[q];
      const uint32_t a = q % attributes;
      p.polygonFlags = static_cast<uint16_t>(p.polygonFlags | 0x0800);
      p.texCoordIndex = static_cast<uint16_t>(4 * (q % 16));
      p.attribute = PolygonAttribute{{0, static_cast<uint16_t>(a & 0xFF), static_cast<uint16_t>((a * 37) & 0x1FFF),
                                      static_cast<uint16_t>(a >> 8)}};
    }
    for (uint32_t k = 0; k < 64; ++k) pairs_.push_back({static_cast<float>(k & 1), static_cast<float>(k >> 1 & 1)});
    scene_->geometry.texCoords = {64, 64, pairs_.data()};
  }
  ~TexturedScene() {
    ClearTextureCache(DisplayListWork()->textureCache);
    scene_.reset();
    title::render::DestroyTextureManager();
    title::render::ReleaseRenderDevice();
    platform::d3d::DestroyDevices();
    platform::d3d::SetDeviceFactory(nullptr);
    test::ui::SetVideoModeSource({});
    title::memory::ResetMemoryManager();
  }
  Scene& scene() { return *scene_; }

 private:
  static constexpr title::memory::HeapDescriptor kHeaps[4] = {
      {0, 1u << 20, 32, "bench.system"},
      {2, 4u << 20, 32, title::memory::kWriteCombinedHeapName},
      {4, 1u << 20, 128, "bench.gpu"},
      {6, 48u << 20, 32, "bench.main"},
  };
  rex::memory::ScopedGuestArena arena_;
  std::unique_ptr<Scene> scene_;
  std::vector<uint8_t> memory_ = std::vector<uint8_t>(0x200000);
  std::vector<TexCoord> pairs_;
};

void RunConversion(Scene& scene) {
  DisplayListWorkBuffer& work = *DisplayListWork();
  work.convertedVertexCount = 0;
  scene.display.polygons.clear();
  ConvertPolygonBatch(work, scene.geometry, InterpreterContext{scene.display.Ref()}, 0, 0xFFFFFFFF, 0);
  benchmark::DoNotOptimize(work.convertedVertexCount);
}

void BM_ConvertTextured(benchmark::State& st) {
  TexturedScene textured(2000);
  RunConversion(textured.scene());  // every attribute decoded and cached once
  const size_t cached = DisplayListWork()->textureCache.table.size();
  size_t with_texture = 0;
  for (const auto& p : textured.scene().display.polygons) with_texture += p.record.texture != nullptr;
  for (auto _ : st) RunConversion(textured.scene());
  st.counters["cached_records"] = static_cast<double>(cached);
  st.counters["textured_quads"] = static_cast<double>(with_texture);
  st.SetItemsProcessed(static_cast<int64_t>(st.iterations()) * kQuads);
}
BENCHMARK(BM_ConvertTextured);

void BM_ConvertFirstFrame(benchmark::State& st) {
  TexturedScene textured(kQuads);
  size_t misses = 0;
  for (auto _ : st) {
    st.PauseTiming();
    ClearTextureCache(DisplayListWork()->textureCache);
    st.ResumeTiming();
    RunConversion(textured.scene());
    misses = DisplayListWork()->textureCache.table.size();
  }
  st.counters["misses_per_call"] = static_cast<double>(misses);
  st.SetItemsProcessed(static_cast<int64_t>(st.iterations()) * kQuads);
}
BENCHMARK(BM_ConvertFirstFrame);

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
