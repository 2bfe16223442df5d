// Cost of one whole display-list frame, each against a baseline in the same run. The frame: one
// assembled list of 4,000 polygons (a 500-quad object drawn twice in each of four batches, half
// of its quads textured from four page textures in rows, a quarter half-transparent, all lit) handed over
// through the board's descriptor and blocks to ProcessDisplayListFrame, converted, submitted to
// the board display, drawn by DrawPolygonBatches in the display singleton's board-picture pass
// and composited onto the screen, then shown. Compare the pairs by their time per iteration:
// - (a) Frame_RecordingDevice over Baseline_VertexBufferDraws, both on the recording device with
//   its journal off: the baseline writes the same converted vertices (taken from one frame) into
//   a vertex buffer and issues directly as many DrawPrimitiveBatch calls, of the same vertex
//   counts, as the frame gives the device (recorded from one frame: the board's runs and the
//   display passes' draws). What only ours does is the title's work around those calls: the
//   display list read and converted, the batches sorted, the render layer's state calls and
//   its vertex ring, the passes' clears, resolves and the swap;
// - (a') Frame_RecordingDeviceDraws over Baseline_VertexBufferDraws: the same frame with the
//   list's hand-over (read, converted, submitted) outside the timing, so both sides time the
//   frame's draws alone; what only ours does is the batches sorted, the render layer's state
//   calls, the vertices written into its vertex ring (the baseline copies them into its buffer
//   in one memcpy) and the passes' clears, resolves and the swap. Both sides move the same
//   bytes twice (into the buffer, then the unlock's hand-over to the device's GPU view), but
//   ours writes one of the ring's three buffers in turn (each last written three frames before)
//   after the untimed hand-over has run through the caches, while the baseline's one buffer
//   stays in the cache from one iteration to the next;
// - (b) Frame_Lavapipe over Baseline_SceneKitQuads, both on Mesa's software driver at 1280 x 720,
//   every frame shown and waited for, real time: the baseline is test::d3d::SceneKit (the path
//   of bench/gpu) clearing and drawing the same quads in screen space, one draw a run of 500,
//   through its built-in textured pair, and presenting. (The kit's scratch buffer holds 256 KB:
//   the later quads overwrite the first ones' bytes within the frame, so its picture is not the
//   frame's; the work is.)
// frames_per_second is the rate of iterations; draw_calls the device's draws per frame.
// On a loaded machine LP_NUM_THREADS=4 in the environment steadies the software driver's figures.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>
#include <vector>

#include "testing/files/file_heap.h"
#include "testing/ui/video_mode.h"
#include "platform/d3d/d3d_constants.h"
#include "platform/d3d/formats.h"
#include "platform/d3d/guest_functions.h"
#include "platform/d3d/recording_device.h"
#include "platform/d3d/vulkan/vulkan_device.h"
#include "rex/base/log.h"
#include "testing/files/scripted_file_api.h"
#include "testing/kernel/kernel_fake.h"
#include "rex/memory/guest_arena.h"
#include "rex/ppc/function_table.h"
#include "rex/ui/video_mode.h"
#include "testing/archive/bump_file_heap.h"
#include "testing/d3d/lavapipe.h"
#include "testing/d3d/scenes.h"
#include "testing/display/display_list_assembler.h"
#include "testing/title_values/render_values.h"
#include "title/board/board.h"
#include "title/board/devices/devices.h"
#include "title/memory/memory.h"
#include "title/display/board/board_display.h"
#include "title/display/display.h"
#include "title/display/display_list/display_list.h"
#include "title/files/files.h"
#include "title/render/device/render_device.h"
#include "title/render/render.h"
#include "title/render/resources/shader_set.h"

namespace {

namespace d3d = platform::d3d;
namespace display = title::display;
namespace render = title::render;
using test::display::F32;
using test::display::ListAssembler;

constexpr uint32_t kWidth = 1280, kHeight = 720;
constexpr uint32_t kColumns = 25, kRows = 20, kObjectQuads = kColumns * kRows;  // 500
constexpr uint32_t kBatches = 4, kDrawsPerBatch = 2;
constexpr uint32_t kFramePolygons = kObjectQuads * kBatches * kDrawsPerBatch;  // 4,000
constexpr uint32_t kHalfwordTable = 0x800000;
constexpr uint32_t kPairsBase = 4 * kObjectQuads;
constexpr uint16_t kPalette = 3;

constexpr title::memory::HeapDescriptor kHeaps[4] = {
    {0, 1u << 20, 32, "bench.system"},
    {2, 8u << 20, 32, title::memory::kWriteCombinedHeapName},
    {4, 1u << 20, 128, "bench.gpu"},
    {6, 48u << 20, 32, "bench.main"},
};

// --- the assembled list ----------------------------------------------------------------------

// The object: one strip of kRows rows of kColumns quads (a record without polygon moves it to the
// next row), quad k lit by entry k % 31 + 1; every other row textured (the textured rows from the
// four pages in turn) and every fourth quad half-transparent.
void AddTables(ListAssembler& list) {
  std::vector<uint32_t> words;
  const auto put = [&](float x, float y, float z) { words.insert(words.end(), {F32(x * z), F32(y * z), F32(z)}); };
  const auto x_of = [](uint32_t i) { return -0.9f + 1.8f * static_cast<float>(i) / kColumns; };
  const auto y_of = [](uint32_t j, uint32_t edge) { return -0.9f + 0.09f * static_cast<float>(j) + 0.072f * edge; };
  const auto z_of = [](uint32_t j) { return 100.0f + static_cast<float>(j); };
  put(x_of(0), y_of(0, 0), z_of(0));
  put(x_of(0), y_of(0, 1), z_of(0));
  uint32_t k = 0;
  for (uint32_t j = 0; j < kRows; ++j) {
    for (uint32_t i = 0; i < kColumns; ++i, ++k) {
      const uint32_t shading = (k % 31 + 1) << 1 | 1u;
      words.push_back(1u | 2u << 8 | 2u << 10 | 1u << 12 | shading << 17);  // quad, link 2, step 1
      words.insert(words.end(), {F32(0), F32(0), F32(-1)});
      put(x_of(i) + 0.06f, y_of(j, 0), z_of(j));
      put(x_of(i) + 0.06f, y_of(j, 1), z_of(j));
    }
    if (j + 1 < kRows) {  // to the next row's start, no polygon
      words.insert(words.end(), {1u, F32(0), F32(0), F32(-1)});
      put(x_of(0), y_of(j + 1, 0), z_of(j + 1));
      put(x_of(0), y_of(j + 1, 1), z_of(j + 1));
    }
  }
  words.insert(words.end(), 10, 0u);
  std::vector<uint32_t> halfwords(kPairsBase + 8 * (kObjectQuads + kRows), 0);
  for (uint32_t q = 0; q < kObjectQuads; ++q) {
    uint32_t first = 0;
    if ((q / kColumns) % 2 == 1) first |= 0x4000 | 3u << 3 | 3u;  // 64 x 64
    if (q % 4 == 2) first |= 0x8000;
    halfwords[4 * q] = first;
    halfwords[4 * q + 1] = kPalette;
    halfwords[4 * q + 2] = ((q / (2 * kColumns)) % 4) * 2;  // row bands 0, 2, 4, 6 of bank 0
    halfwords[4 * q + 3] = ((q * 7) % 1024) << 6;
  }
  for (uint32_t p = 0; p < kObjectQuads + kRows; ++p) {
    const uint32_t pairs[8] = {512, 0, 0, 0, 0, 512, 512, 512};
    std::copy(pairs, pairs + 8, &halfwords[kPairsBase + 8 * p]);
  }
  list.Command(5, {0, static_cast<uint32_t>(words.size())});
  for (uint32_t w : words) list.Word(w);
  list.Command(4, {0, static_cast<uint32_t>(halfwords.size())});
  for (uint32_t h : halfwords) list.Word(h);
  list.Command(6, {1, 31});
  for (uint32_t e = 1; e <= 31; ++e) list.Words({100u | (40u + 6u * e) << 8, 0});
  const float identity[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
  list.LightDirection(0.0f, 0.6f, 0.8f).ObjectMatrix(identity);
}

ListAssembler FrameList() {
  ListAssembler list;
  AddTables(list);
  for (uint32_t b = 0; b < kBatches; ++b) {
    const auto left = static_cast<int16_t>(124 * b), right = static_cast<int16_t>(124 * (b + 1));
    const auto centre = static_cast<int16_t>((left + right) / 2);
    list.FrameParameters({{left, 511 - 384}, {right, 511}, {centre, 319}, {centre, 319}, {centre, 319}, {centre, 319}});
    list.ProjectionScale(62.0f, 192.0f);
    for (uint32_t d = 0; d < kDrawsPerBatch; ++d) {
      list.Translation(0.0f, 0.0f, 40.0f * static_cast<float>(d));
      list.DrawObject(kHalfwordTable + kPairsBase, kHalfwordTable, 0, kObjectQuads);
    }
  }
  list.End(15);
  return list;
}

// Colour block, texture pages and palette: four 64 x 64 pages of checkers.
void FillBoardBlocks() {
  const rex::MutableByteView colours = title::board::GetColourBlock();
  for (uint32_t i = 0; i < 1024; ++i) colours.SetBe16(2 * i, static_cast<uint16_t>((i % 32) * 0x421u));
  for (uint32_t n = 2048; n < 8192; ++n) colours.SetU8(n, static_cast<uint8_t>(n * 7));
  const rex::MutableByteView ram = title::board::GetTextureRam();
  for (uint32_t y = 0; y < 256; ++y)
    for (uint32_t xb = 0; xb < 32; ++xb)
      ram.SetU8(y * 1024 + xb, static_cast<uint8_t>(((xb / 4 + y / 8) & 1) != 0 ? 0xC4 : 0x4C));
  const rex::MutableByteView parameters = title::board::GetParameterBlock();
  for (uint32_t n = 1; n < 16; ++n) parameters.SetU8(128u * kPalette + 8 * n - 1, static_cast<uint8_t>(4 * n + 3));
}

// --- the title's frame -------------------------------------------------------------------------

void WaitFrame(d3d::Device& d) {
  while (d.PollGpuProgress()) std::this_thread::sleep_for(std::chrono::microseconds(50));
}

// The title's layers over one drawing device (the recording device with its journal off, or the
// Vulkan device on lavapipe): file layer with the built shader archive, render layer, texture
// manager, display lists, board display and display singleton, the board ready.
class TitleFrame {
 public:
  explicit TitleFrame(bool vulkan) : vulkan_(vulkan) {
    rex::log::SetThreshold(rex::log::Level::kError);
    rex::kernel::ResetKernelForTest();
    title::memory::ResetMemoryManager();
    render::ResetRenderAllocator();
    title::memory::SetHeapDescriptors(kHeaps);
    title::render::InstallRenderUpperCalls();  // the render heap's allocator, as the title's start
    title::memory::InstallAllocationHooks();
    previous_heap_ = test::files::UseFileHeap(&file_heap_);
    title::files::AcquireFileSystem();
    title::files::StartFileSystem();
    test::title_values::InstallStandardRenderValues();
    render::ConstructRenderGlobals();
    render::InitSecondModeRecord();
    render::InitShaderSetState();
    title::board::SetBoardReady();
    rex::ppc::RegisterFunction(d3d::kCreateDeviceFromParametersAddress, [](rex::ppc::PPCContext& ctx, uint8_t* base) {
      if (uint32_t p = ctx.Arg32(4)) {
        rex::memory::CurrentArena()->StoreBe32(p, kWidth);
        rex::memory::CurrentArena()->StoreBe32(p + 4, kHeight);
      }
      for (const auto& f : d3d::D3dGuestFunctions())
        if (f.guest_address == d3d::kCreateDeviceFromParametersAddress) f.host_function(ctx, base);
    });
    test::ui::SetVideoModeSource([] { return rex::ui::VideoMode{kWidth, kHeight, false}; });
    if (vulkan) test::d3d::UseLavapipe();
    d3d::SetDeviceFactory([vulkan](uint32_t type, const d3d::PresentParameters& p) -> std::unique_ptr<d3d::Device> {
      if (vulkan && type == d3d::kDeviceTypeDraw) {
        auto d = d3d::vulkan::VulkanDevice::Create(p, {});
        return d ? std::move(*d) : nullptr;
      }
      return std::make_unique<d3d::RecordingDevice>(p, type);
    });
    render::CreateRenderDevice();
    device_ = d3d::CurrentDevice();
    if (device_ == nullptr) return;
    if (!vulkan) static_cast<d3d::RecordingDevice*>(device_)->SetRecording(false);
    render::BuildFixedFunctionShaders();
    std::ifstream archive(ZQR_SHADER_ARCHIVE, std::ios::binary);
    api_.AddFile(std::string(title::files::kProgramDataRoot) + title::files::kFileRootSeparator + "shaders.farc",
                 std::vector<uint8_t>(std::istreambuf_iterator<char>(archive), {}));
    render::LoadShaderSet();
    render::InstallResourceTextureServices();
    render::CreateTextureManager();
    display::InitDisplayListSystem();
    display::AllocateDisplayListAuxBuffers(*display::DisplayListWork(), false);
    display::SetDisplayListAuxPointer(title::board::GetTextureRam());
    display::InstallDisplayUpperCalls();
    display::CreateBoardDisplay();
    display::ResetDisplayOptions();
    render::CreateDisplaySingleton();
    FillBoardBlocks();
    const rex::MutableByteView memory = title::board::GetListMemory();
    std::fill(memory.data(), memory.data() + memory.size(), uint8_t{0});
    test::display::PlaceFrame(FrameList(), 0);
    Run(1);  // the ramp built and the page textures decoded once
  }
  ~TitleFrame() {
    render::DestroyDisplaySingleton();
    display::ReleaseBoardDisplay();
    if (display::DisplayListWork() != nullptr) display::ClearTextureCache(display::DisplayListWork()->textureCache);
    display::DestroyDisplayListSystem();
    render::DestroyTextureManager();
    render::ReleaseRenderDevice();
    d3d::DestroyDevices();
    d3d::SetDeviceFactory(nullptr);
    test::ui::SetVideoModeSource({});
    title::board::ClearBoardFlags();
    title::files::ShutdownFileRequests();
    title::files::StopFileSystem();
    title::files::ReleaseFileSystemGuard();
    test::files::UseFileHeap(previous_heap_);
    title::memory::ResetMemoryManager();
  }
  bool ready() const { return device_ != nullptr && render::ShaderSet().loaded; }
  d3d::Device& device() { return *device_; }

  // One frame as the end-of-frame stage runs it: the batches cleared, the board viewport, the
  // list's hand-over, the display passes and the present.
  void Run(uint8_t colours_changed = 0) {
    HandOver(colours_changed);
    Draw();
  }
  // The frame's first half: the batches cleared, the board viewport and the list's hand-over
  // (read, converted and submitted to the board display).
  void HandOver(uint8_t colours_changed = 0) {
    display::ClearBoardDisplayBatches();
    display::PublishedBoardDisplayObject()->ComputeBoardViewport(496.0f, 384.0f);
    test::display::HandOverFrame(colours_changed);
  }
  // The second half: the display passes (the board's batches drawn among them) and the present.
  void Draw() {
    render::DrawDisplayPasses();
    render::PresentRenderFrame();
    if (vulkan_) WaitFrame(*device_);
  }

  // The frame's converted vertices and each batch's vertex count, in drawing order.
  std::vector<display::ConvertedVertex> DrawnVertices(std::vector<uint32_t>& per_batch) const {
    const display::BoardDisplayObject& board = *display::PublishedBoardDisplayObject();
    const display::DisplayBatchBlock& b = board.batches;
    std::vector<display::ConvertedVertex> out;
    for (const display::BatchRecord& record : b.batches) {
      const size_t before = out.size();
      for (uint32_t list = 0; list < display::kDrawListCount; ++list)
        for (uint32_t i = record.startCounts[list]; i < record.endCounts[list]; ++i) {
          const uint32_t first = b.polygonEntries[b.drawLists[list][i].entry].vertexWord & 0xFFFFu;
          out.insert(out.end(), b.vertexData + first, b.vertexData + first + 4);
        }
      per_batch.push_back(static_cast<uint32_t>(out.size() - before));
    }
    return out;
  }

  // The same quads in clip space of the whole screen: each vertex through its state record into
  // its batch's viewport, then onto the screen.
  std::vector<test::d3d::Vertex> ScreenQuads() const {
    const display::BoardDisplayObject& board = *display::PublishedBoardDisplayObject();
    const display::DisplayBatchBlock& b = board.batches;
    std::vector<test::d3d::Vertex> out;
    for (const display::BatchRecord& record : b.batches) {
      float rect[4];
      display::ComputeBatchViewport(rect, board, &record.parameters[0], &record.parameters[2]);
      for (uint32_t list = 0; list < display::kDrawListCount; ++list)
        for (uint32_t i = record.startCounts[list]; i < record.endCounts[list]; ++i) {
          const display::PolygonEntry& e = b.polygonEntries[b.drawLists[list][i].entry];
          const display::StateRecord& m = b.stateRecords[e.stateIndex];
          for (uint32_t v = 0; v < 4; ++v) {
            const display::ConvertedVertex& c = b.vertexData[(e.vertexWord & 0xFFFFu) + v];
            const float cx = m[0] * c.x + m[1] * c.y + m[2] * c.z + m[3];
            const float cy = m[4] * c.x + m[5] * c.y + m[6] * c.z + m[7];
            const float cw = m[12] * c.x + m[13] * c.y + m[14] * c.z + m[15];
            const float w = cw != 0.0f ? cw : 1.0f;
            const float px = rect[0] + (cx / w + 1.0f) * 0.5f * rect[2];
            const float py = rect[1] + (1.0f - cy / w) * 0.5f * rect[3];
            out.push_back({px / kWidth * 2.0f - 1.0f, 1.0f - py / kHeight * 2.0f, 0.5f, c.colour, c.u, c.v});
          }
        }
    }
    return out;
  }

 private:
  bool vulkan_;
  rex::memory::ScopedGuestArena arena_;
  rex::ppc::ScopedFunctionRegistry registry_;
  test::archive::BumpFileHeap file_heap_;
  title::files::FileHeap* previous_heap_ = nullptr;
  rex::files::ScriptedFileApi api_;
  rex::files::ScopedFileApi scoped_api_{&api_};
  d3d::Device* device_ = nullptr;
};

uint32_t DrawCalls(d3d::Device& d) { return static_cast<d3d::RecordingDevice&>(d).draw_calls(); }

void SetFrameCounters(benchmark::State& state) {
  state.counters["frames_per_second"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                           benchmark::Counter::kIsRate);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kFramePolygons);
}

// --- (a) the recording device -----------------------------------------------------------------

void Frame_RecordingDevice(benchmark::State& state) {
  TitleFrame frame(false);
  if (!frame.ready()) {
    state.SkipWithError("the title's layers could not be set up");
    return;
  }
  uint64_t draws = 0;
  for (auto _ : state) {
    const uint32_t before = DrawCalls(frame.device());
    frame.Run();
    draws += DrawCalls(frame.device()) - before;
  }
  std::vector<uint32_t> per_batch;
  state.counters["polygons"] = static_cast<double>(frame.DrawnVertices(per_batch).size() / 4);
  state.counters["draw_calls"] = static_cast<double>(draws) / static_cast<double>(std::max<int64_t>(state.iterations(), 1));
  SetFrameCounters(state);
}
BENCHMARK(Frame_RecordingDevice)->Unit(benchmark::kMicrosecond);

// The same frame with its hand-over outside the timing: only the draws are timed.
void Frame_RecordingDeviceDraws(benchmark::State& state) {
  TitleFrame frame(false);
  if (!frame.ready()) {
    state.SkipWithError("the title's layers could not be set up");
    return;
  }
  uint64_t draws = 0;
  for (auto _ : state) {
    state.PauseTiming();
    frame.HandOver();
    const uint32_t before = DrawCalls(frame.device());
    state.ResumeTiming();
    frame.Draw();
    draws += DrawCalls(frame.device()) - before;
  }
  state.counters["draw_calls"] = static_cast<double>(draws) / static_cast<double>(std::max<int64_t>(state.iterations(), 1));
  SetFrameCounters(state);
}
BENCHMARK(Frame_RecordingDeviceDraws)->Unit(benchmark::kMicrosecond);

void Baseline_VertexBufferDraws(benchmark::State& state) {
  std::vector<uint32_t> per_batch, draw_counts;
  std::vector<display::ConvertedVertex> vertices;
  {
    TitleFrame frame(false);
    if (!frame.ready()) {
      state.SkipWithError("the title's layers could not be set up");
      return;
    }
    vertices = frame.DrawnVertices(per_batch);
    // The draws of one frame as the device receives them (the board's polygons in runs of
    // equal state and texture, and the passes around them): the baseline makes as many.
    auto& recording = static_cast<d3d::RecordingDevice&>(frame.device());
    recording.SetRecording(true);
    const size_t before = recording.draws().size();
    frame.Run();
    for (size_t i = before; i < recording.draws().size(); ++i) draw_counts.push_back(recording.draws()[i].count);
    recording.SetRecording(false);
  }
  // One buffer of the frame's polygon vertices, with room for the largest draw from its start.
  uint32_t largest = 0;
  for (uint32_t count : draw_counts) largest = std::max(largest, count);
  if (vertices.size() < largest) vertices.resize(largest);
  d3d::PresentParameters p;
  p.back_buffer_width = kWidth;
  p.back_buffer_height = kHeight;
  d3d::RecordingDevice device(p, d3d::kDeviceTypeDraw);
  device.SetRecording(false);
  const uint32_t bytes = static_cast<uint32_t>(vertices.size() * sizeof(display::ConvertedVertex));
  d3d::VertexBuffer* buffer = device.CreateVertexBufferResource(bytes, 0, 0);
  // The converted vertex as one stream: position (three floats), colour bytes, texture
  // coordinates (two floats), depth and colour index (one float each).
  constexpr uint32_t kFloat3 = 0x2A23B9, kFloat2 = 0x2C23A5, kFloat1 = 0x2C83A4;
  constexpr uint8_t kPosition = 0, kTexCoord = 5, kColour = 10;
  const d3d::VertexElement elements[] = {
      {0, 0, kFloat3, 0, kPosition, 0}, {0, 12, d3d::kDeclColorBytes, 0, kColour, 0},
      {0, 16, kFloat2, 0, kTexCoord, 0}, {0, 24, kFloat1, 0, kTexCoord, 1},
      {0, 28, kFloat1, 0, kTexCoord, 2}, {d3d::kEndElementStream, 0, 0, 0, 0, 0}};
  d3d::VertexDeclaration* layout = device.CreateVertexLayout(elements);
  for (auto _ : state) {
    uint8_t* to = device.LockVertexBuffer(buffer, 0, bytes, 0);
    std::memcpy(to, vertices.data(), bytes);
    device.UnlockVertexBuffer(buffer);
    device.BindVertexLayout(layout);
    device.SetVertexFetchConstant(0, buffer, 0, sizeof(display::ConvertedVertex), 1);
    uint32_t first = 0;
    for (uint32_t count : draw_counts) {
      if (first + count > vertices.size()) first = 0;
      device.DrawPrimitiveBatch(d3d::kQuadList, first, count);
      first += count;
    }
    benchmark::ClobberMemory();
  }
  state.counters["draw_calls"] = static_cast<double>(draw_counts.size());
  SetFrameCounters(state);
}
BENCHMARK(Baseline_VertexBufferDraws)->Unit(benchmark::kMicrosecond);

// --- (b) lavapipe -------------------------------------------------------------------------------

void Frame_Lavapipe(benchmark::State& state) {
  TitleFrame frame(true);
  if (!frame.ready()) {
    state.SkipWithError("no Vulkan device on lavapipe");
    return;
  }
  for (auto _ : state) frame.Run();
  SetFrameCounters(state);
}
BENCHMARK(Frame_Lavapipe)->Unit(benchmark::kMillisecond)->UseRealTime();

void Baseline_SceneKitQuads(benchmark::State& state) {
  std::vector<test::d3d::Vertex> quads;
  {
    TitleFrame frame(false);
    if (!frame.ready()) {
      state.SkipWithError("the title's layers could not be set up");
      return;
    }
    quads = frame.ScreenQuads();
  }
  test::d3d::UseLavapipe();
  d3d::PresentParameters p;
  p.back_buffer_width = kWidth;
  p.back_buffer_height = kHeight;
  auto created = d3d::vulkan::VulkanDevice::Create(p, {});
  if (!created || *created == nullptr) {
    state.SkipWithError("no Vulkan device on lavapipe");
    return;
  }
  std::unique_ptr<d3d::vulkan::VulkanDevice> d = std::move(*created);
  {
    test::d3d::SceneKit kit(*d, kWidth, kHeight);
    std::vector<uint8_t> texels(64 * 64 * 4);
    for (size_t i = 0; i < texels.size(); ++i) texels[i] = static_cast<uint8_t>(((i / 4) % 64 / 8 + i / 4 / 64 / 8) & 1 ? 0xE0 : 0x40);
    d3d::Texture* t = kit.MakeTexture(64, 64, 0x688u << 18 | 6, {texels});
    d->BindSamplerTexture(0, t);
    kit.Shaders(1);
    const std::span<const test::d3d::Vertex> all(quads);
    for (auto _ : state) {
      kit.Clear(1, 0xFF000000);
      for (size_t first = 0; first < all.size(); first += 4 * kObjectQuads)
        kit.Draw(d3d::kQuadList, all.subspan(first, std::min<size_t>(4 * kObjectQuads, all.size() - first)));
      kit.Present();
      WaitFrame(*d);
    }
    d->BindSamplerTexture(0, nullptr);
  }
  SetFrameCounters(state);
}
BENCHMARK(Baseline_SceneKitQuads)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
