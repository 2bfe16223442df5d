// Cost of the board display's two per-frame paths, each against a baseline in the same run:
// - handing one frame's polygons over: 16,384 polygons in four batches submitted per frame,
//   with the frame's clear, against appending the same polygon entries and draw items to
//   reserved std::vectors (Submit over VectorBaseline, per item). The counter
//   allocs_after_warmup counts the title allocations of the frames after the first three
//   (through a hook over the title's allocator): it must stay 0;
// - drawing them: 16,000 polygons in 8 batches through DrawPolygonBatches on the recording
//   device with its journal off, against a memcpy of the same vertex bytes (Draw over
//   MemcpyBaseline, per iteration); draw_calls reports the draw calls per frame.
#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <cstdint>
#include <memory>
#include <vector>

#include "testing/ui/video_mode.h"
#include "platform/d3d/guest_functions.h"
#include "platform/d3d/recording_device.h"
#include "testing/kernel/kernel_fake.h"
#include "rex/memory/guest_arena.h"
#include "rex/ui/video_mode.h"
#include "testing/title_values/render_values.h"
#include "title/memory/memory.h"
#include "title/display/board/board_display.h"
#include "title/render/device/render_device.h"
#include "title/render/render.h"

namespace {

namespace d3d = platform::d3d;
namespace display = title::display;
namespace render = title::render;

constexpr uint32_t kPolygons = 16384;
constexpr uint32_t kBatches = 4;

constexpr title::memory::HeapDescriptor kHeaps[4] = {
    {0, 1u << 20, 32, "bench.system"},
    {2, 4u << 20, 32, title::memory::kWriteCombinedHeapName},
    {4, 1u << 20, 128, "bench.gpu"},
    {6, 32u << 20, 32, "bench.main"},
};

uint64_t g_allocations = 0;
title::memory::AllocationHookFn g_next_allocate = nullptr;
uint32_t CountingAllocate(uint32_t size, uint32_t alignment) {
  ++g_allocations;
  return g_next_allocate(size, alignment);
}

// The render layer over a recording device with its journal off, and the board display.
class BoardDisplayBench {
 public:
  BoardDisplayBench() {
    rex::kernel::ResetKernelForTest();
    title::memory::ResetMemoryManager();
    title::memory::SetHeapDescriptors(kHeaps);
    title::render::InstallRenderUpperCalls();  // the render heap's allocator, as the title's start
    title::memory::InstallAllocationHooks();
    test::title_values::InstallStandardRenderValues();
    render::ConstructRenderGlobals();
    test::ui::SetVideoModeSource([] { return rex::ui::VideoMode{1920, 1080, false}; });
    d3d::SetDeviceFactory([](uint32_t type, const d3d::PresentParameters& p) {
      return std::unique_ptr<d3d::Device>(new d3d::RecordingDevice(p, type));
    });
    render::CreateRenderDevice();
    static_cast<d3d::RecordingDevice*>(d3d::CurrentDevice())->SetRecording(false);
    display::InstallDisplayUpperCalls();
    display::CreateBoardDisplay();
    g_next_allocate = title::memory::CurrentAllocationHook();
    title::memory::SetAllocHook(CountingAllocate);
  }
  ~BoardDisplayBench() {
    title::memory::SetAllocHook(g_next_allocate);
    display::ReleaseBoardDisplay();
    render::ReleaseRenderDevice();
    d3d::DestroyDevices();
    d3d::SetDeviceFactory(nullptr);
    test::ui::SetVideoModeSource({});
    title::memory::ResetMemoryManager();
  }

 private:
  rex::memory::ScopedGuestArena arena_;
};

// Polygons over every draw list, two in three textured-looking, with varied keys.
std::vector<display::PolygonDrawRecord> FramePolygons() {
  static const uint16_t kFlags[] = {0x0000, 0x4000, 0x0400, 0x4400, 0x1000, 0x0800};
  std::vector<display::PolygonDrawRecord> polygons(kPolygons);
  for (uint32_t i = 0; i < kPolygons; ++i) {
    polygons[i].polygon_flags = kFlags[i % 6];
    polygons[i].polygon_mode = static_cast<uint8_t>(i & 3);
    polygons[i].first_vertex = static_cast<uint16_t>((4 * i) & 0xFFFF);
  }
  return polygons;
}

float KeyOf(uint32_t i) { return static_cast<float>((i * 2654435761u) >> 20); }

void BM_BoardDisplay_Submit(benchmark::State& state) {
  BoardDisplayBench bench;
  const std::vector<display::PolygonDrawRecord> polygons = FramePolygons();
  display::BoardDisplay* board = display::PublishedBoardDisplayObject();
  display::FrameParameterBlock block{0.0f, 0.0f, 496.0f, 384.0f, 248.0f, 192.0f, 248.0f, 192.0f,
                                     248.0f, 192.0f, 248.0f, 192.0f};
  uint64_t frames = 0, allocations_at_warmup = 0;
  for (auto _ : state) {
    display::ClearBoardDisplayBatches();
    for (uint32_t b = 0; b < kBatches; ++b) {
      block[0] = static_cast<float>(b);
      board->StoreParameterBlock(block);
      board->SetProjectionMode(static_cast<uint8_t>(b & 1));
      const uint32_t end = (b + 1) * kPolygons / kBatches;
      for (uint32_t i = b * kPolygons / kBatches; i < end; ++i) board->SubmitPolygonData(polygons[i], KeyOf(i));
    }
    board->FinishFrameBatches(nullptr, 4 * kPolygons);
    benchmark::ClobberMemory();
    if (++frames == 3) allocations_at_warmup = g_allocations;
  }
  state.counters["allocs_after_warmup"] =
      static_cast<double>(frames > 3 ? g_allocations - allocations_at_warmup : 0);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kPolygons);
}
BENCHMARK(BM_BoardDisplay_Submit)->Unit(benchmark::kMicrosecond);

// The same entries and items appended to reserved vectors: the cost of the records alone.
void BM_BoardDisplay_VectorBaseline(benchmark::State& state) {
  const std::vector<display::PolygonDrawRecord> polygons = FramePolygons();
  std::vector<display::PolygonEntry> entries;
  std::array<std::vector<display::DrawItem>, display::kDrawListCount> lists;
  entries.reserve(kPolygons);
  for (auto& list : lists) list.reserve(kPolygons);
  for (auto _ : state) {
    entries.clear();
    for (auto& list : lists) list.clear();
    for (uint32_t i = 0; i < kPolygons; ++i) {
      const display::PolygonDrawRecord& p = polygons[i];
      const uint32_t attribute = p.AttributeWord();
      entries.push_back(display::PolygonEntry{i / (kPolygons / kBatches), 0xFFFFFFFFu, 0xFFFFFFFFu, attribute,
                                              p.VertexWord(), p.texture});
      lists[display::ChooseDrawList(attribute)].push_back(
          display::DrawItem{KeyOf(i), static_cast<uint16_t>(entries.size() - 1)});
    }
    benchmark::DoNotOptimize(entries.data());
    for (auto& list : lists) benchmark::DoNotOptimize(list.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kPolygons);
}
BENCHMARK(BM_BoardDisplay_VectorBaseline)->Unit(benchmark::kMicrosecond);

constexpr uint32_t kDrawPolygons = 16000;
constexpr uint32_t kDrawBatches = 8;

// A frame of kDrawPolygons in kDrawBatches, over the draw lists, with runs of 1 to 4 polygons of
// one texture.
void SubmitDrawFrame(display::BoardDisplay* board, std::vector<display::ConvertedVertex>& vertices,
                     std::array<render::TextureRecord, 2>& textures) {
  display::ClearBoardDisplayBatches();
  display::FrameParameterBlock block{0.0f, 0.0f, 496.0f, 384.0f, 248.0f, 192.0f, 248.0f, 192.0f,
                                     248.0f, 192.0f, 248.0f, 192.0f};
  static const uint16_t kFlags[] = {0x0000, 0x4000, 0x0400, 0x4400, 0x1000};
  for (uint32_t b = 0; b < kDrawBatches; ++b) {
    board->StoreParameterBlock(block);
    const uint32_t end = (b + 1) * kDrawPolygons / kDrawBatches;
    for (uint32_t i = b * kDrawPolygons / kDrawBatches; i < end; ++i) {
      display::PolygonDrawRecord p;
      p.polygon_flags = kFlags[(i / 64) % 5];
      p.first_vertex = static_cast<uint16_t>(4 * i);
      p.texture = (i / 3) % 4 == 0 ? nullptr : &textures[(i / 4) & 1];
      board->SubmitPolygonData(p, KeyOf(i));
    }
  }
  board->FinishFrameBatches(vertices.data(), static_cast<uint32_t>(vertices.size()));
}

void BM_BoardDisplay_Draw(benchmark::State& state) {
  BoardDisplayBench bench;
  display::BoardDisplayObject* board = display::PublishedBoardDisplayObject();
  std::vector<display::ConvertedVertex> vertices(4 * kDrawPolygons);
  for (uint32_t i = 0; i < vertices.size(); ++i) vertices[i].x = static_cast<float>(i);
  std::array<render::TextureRecord, 2> textures{};
  for (auto& t : textures) {
    render::GenerateTextureObjects(1, &t.textureId);
    t.target = 286;
  }
  auto* device = static_cast<d3d::RecordingDevice*>(d3d::CurrentDevice());
  uint64_t draws = 0, frames = 0;
  for (auto _ : state) {
    state.PauseTiming();
    SubmitDrawFrame(board, vertices, textures);
    const uint32_t before = device->draw_calls();
    state.ResumeTiming();
    display::DrawPolygonBatches(*board);
    board->currentStateIndex = 0xFFFFFFFFu;
    draws += device->draw_calls() - before;
    ++frames;
  }
  state.counters["draw_calls"] = frames ? static_cast<double>(draws) / static_cast<double>(frames) : 0.0;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kDrawPolygons * 128);
}
BENCHMARK(BM_BoardDisplay_Draw)->Unit(benchmark::kMicrosecond);

void BM_BoardDisplay_MemcpyBaseline(benchmark::State& state) {
  std::vector<uint8_t> from(size_t{kDrawPolygons} * 128, 0x5A), to(size_t{kDrawPolygons} * 128);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kDrawPolygons * 128);
}
BENCHMARK(BM_BoardDisplay_MemcpyBaseline)->Unit(benchmark::kMicrosecond);

}  // namespace
