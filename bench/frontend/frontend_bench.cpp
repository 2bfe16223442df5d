// The 2D front end's hot paths against baselines measured in the same run, on the recording
// device with its journal off:
// - an overlay frame (2,000 glyph-sized shape quads in 50 items, 200 rectangles and 200
//   sprites, half of them two-layer) through queue, pass, clear and present, with the render-state cache
//   (Overlay/0) and with every cached setter calling through (Overlay/1). The counters give
//   the render calls of one frame with and without the cache and their ratio;
// - a menu screen of 60 labels of 40 glyphs formatted, laid out, queued and drawn (Menu)
//   against formatting and converting the same texts only (MenuFormatOnly);
// - 200 scene objects of 10 element tracks each, drawn and advanced (Scenes), against queueing
//   the same 2,000 sprite items from prebuilt records (ScenesBaseline). The counter gives the
//   title allocations of a frame beyond the sprite items themselves.
#include <benchmark/benchmark.h>

#include <cstdarg>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "testing/ui/video_mode.h"
#include "bench/frontend/screen_bench.h"
#include "platform/d3d/guest_functions.h"
#include "platform/d3d/recording_device.h"
#include "testing/kernel/kernel_fake.h"
#include "rex/memory/guest_arena.h"
#include "rex/ui/video_mode.h"
#include "testing/title_values/render_values.h"
#include "testing/title_values/toolkit_values.h"
#include "title/base/format.h"
#include "title/base/unicode.h"
#include "testing/frontend/recording_overlay_calls.h"
#include "testing/frontend/scene_bank_builder.h"
#include "title/memory/memory.h"
#include "title/files/resources/resource_bank.h"
#include "title/frontend/scene/scene_object.h"
#include "title/frontend/frontend.h"
#include "title/frontend/overlay/overlay.h"
#include "title/render/device/render_device.h"
#include "title/render/render.h"

namespace {

namespace d3d = platform::d3d;
namespace fe = title::frontend;
namespace render = title::render;

constexpr title::memory::HeapDescriptor kHeaps[4] = {
    {0, 1u << 20, 32, "bench.system"},
    {2, 4u << 20, 32, title::memory::kWriteCombinedHeapName},
    {4, 1u << 20, 128, "bench.gpu"},
    {6, 32u << 20, 32, "bench.main"},
};

// The render layer over a recording device with the draw queue, the texture manager and two
// 64 x 64 textures.
class FrontendBench {
 public:
  FrontendBench() {
    rex::kernel::ResetKernelForTest();
    title::memory::ResetMemoryManager();
    title::memory::SetHeapDescriptors(kHeaps);
    title::render::InstallRenderUpperCalls();  // the render heap's allocator, as the title's start
    title::memory::InstallAllocationHooks();
    test::title_values::InstallStandardRenderValues();
    render::ConstructRenderGlobals();
    test::ui::SetVideoModeSource([] { return rex::ui::VideoMode{1280, 720, false}; });
    d3d::SetDeviceFactory([](uint32_t type, const d3d::PresentParameters& p) {
      return std::unique_ptr<d3d::Device>(new d3d::RecordingDevice(p, type));
    });
    render::CreateRenderDevice();
    render::BuildFixedFunctionShaders();
    static_cast<d3d::RecordingDevice*>(d3d::CurrentDevice())->SetRecording(false);
    fe::InstallOverlayPassServices();
    fe::BuildDrawQueue();
    render::InstallResourceTextureServices();
    render::CreateTextureManager();
    std::vector<uint8_t> texels(64 * 64 * 4, 0x80);
    glyphs = render::CreateTexture(1, 470, 64, 64, texels.data(), static_cast<uint32_t>(texels.size()));
    mask = render::CreateTexture(2, 470, 64, 64, texels.data(), static_cast<uint32_t>(texels.size()));
    fe::ApplyDefaultTextFont();
  }
  ~FrontendBench() {
    fe::ClearDrawQueue();
    fe::DestroyDrawQueue();
    render::DestroyTextureManager();
    render::ReleaseRenderDevice();
    d3d::DestroyDevices();
    d3d::SetDeviceFactory(nullptr);
    test::ui::SetVideoModeSource({});
    title::memory::ResetMemoryManager();
  }
  // Gives every queued shape and sprite without a texture the glyph texture (the bench loads no
  // resource groups).
  void TextureEverything() {
    for (auto& list : fe::GetDrawQueue()->lists)
      for (fe::OverlayItem* item : list) {
        if (auto* s = dynamic_cast<fe::OverlayShapeItem*>(item); s && !s->texture) s->texture = glyphs;
        if (auto* s = dynamic_cast<fe::OverlaySpriteItem*>(item); s && !s->texture) s->texture = glyphs;
      }
  }
  // One overlay frame's items.
  void QueueOverlayFrame() {
    for (int line = 0; line < 50; ++line) {
      fe::ShapeDrawParams shape;
      shape.videoMode = fe::kDisplayModePixels;
      shape.position = {10.0f, 10.0f + 14.0f * static_cast<float>(line), 0.0f};
      shape.vertices.reserve(160);
      for (int g = 0; g < 40; ++g) {
        const float x = 12.0f * static_cast<float>(g);
        for (auto [dx, dy] : {std::pair{0.0f, 0.0f}, {12.0f, 0.0f}, {12.0f, 14.0f}, {0.0f, 14.0f}}) {
          fe::ShapeVertex v;
          v.x = x + dx;
          v.y = dy;
          v.u = dx;
          v.v = dy;
          v.colour[0] = v.colour[1] = v.colour[2] = v.colour[3] = 255;
          shape.vertices.push_back(v);
        }
      }
      fe::QueueShapeItem(shape, 6, 0, -1);
    }
    for (int r = 0; r < 200; ++r) {
      fe::RectDrawParams p;
      p.x = static_cast<float>(r % 20) * 60.0f;
      p.y = static_cast<float>(r / 20) * 60.0f;
      p.width = p.height = 50.0f;
      p.colour[0] = p.colour[3] = 128;
      p.videoMode = fe::kDisplayModePixels;
      fe::QueueRectItem(p, 3, 0, -1);
    }
    for (int s = 0; s < 200; ++s) {
      fe::SpriteDrawParams p;
      p.videoMode = fe::kDisplayModePixels;
      p.sourceRect[2] = p.sourceRect[3] = 32.0f;
      p.translation = {static_cast<float>(s % 20) * 60.0f, static_cast<float>(s / 20) * 60.0f, 0.0f};
      if (s % 2 == 1) {
        fe::SpriteDrawParams layer = p;
        layer.wrapMode = 2;
        p.next = fe::CreateSpriteItem(layer);
        p.next->texture = mask;
        p.environmentMode = 2;
      }
      fe::QueueSpriteItem(p, 10, 0, -1);
    }
    TextureEverything();
  }
  // One frame: the clear, the items, the pass, and the present that gives the frame's vertex
  // scratch memory back.
  void OverlayFrame() {
    fe::ClearDrawQueue();
    QueueOverlayFrame();
    fe::DrawOverlayPass(0);
    render::PresentRenderFrame();
  }
  // The queue built again, on the render calls given (null: the program's).
  static void RebuildQueue(fe::OverlayRenderCalls* calls) {
    fe::ClearDrawQueue();
    fe::DestroyDrawQueue();
    if (calls != nullptr) {
      fe::InstallOverlayPassServices();
      fe::BuildDrawQueue(*calls);
    } else {
      fe::InstallOverlayPassServices();
      fe::BuildDrawQueue();
    }
  }
  // The render calls of one overlay frame, recorded; with `repeat` the cache makes every call.
  size_t RecordedCalls(bool repeat) {
    test::frontend::RecordingOverlayCalls calls;
    calls.repeatStates = repeat;
    RebuildQueue(&calls);
    OverlayFrame();
    RebuildQueue(nullptr);
    return calls.lines.size();
  }
  render::TextureRecord* glyphs = nullptr;
  render::TextureRecord* mask = nullptr;

 private:
  rex::memory::ScopedGuestArena arena_;
  test::title_values::ScopedStandardToolkitValues toolkit_values_;  // the overlay's thresholds, the scenes' clock
};

// The 60 labels of a menu screen, 40 characters each.
const std::vector<std::string>& Labels() {
  static const std::vector<std::string> labels = [] {
    std::vector<std::string> out;
    for (int i = 0; i < 60; ++i) {
      std::string s = "Option " + std::to_string(i) + ": ";
      while (s.size() < 40) s += static_cast<char>('a' + (s.size() * 7 + i) % 26);
      out.push_back(s);
    }
    return out;
  }();
  return labels;
}

// The program's render calls with the cache making every call: the uncached baseline.
struct RepeatingCalls final : fe::OverlayRenderCalls {
  bool RepeatsStates() const override { return true; }
};

void Overlay(benchmark::State& state) {
  FrontendBench bench;
  const bool bypass = state.range(0) != 0;
  const size_t cached = bench.RecordedCalls(false);
  const size_t through = bench.RecordedCalls(true);
  RepeatingCalls repeating;
  if (bypass) FrontendBench::RebuildQueue(&repeating);
  for (auto _ : state) bench.OverlayFrame();
  FrontendBench::RebuildQueue(nullptr);
  state.counters["quads"] = benchmark::Counter(2000, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["sprites"] = benchmark::Counter(200, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["calls_cached"] = static_cast<double>(cached);
  state.counters["calls_uncached"] = static_cast<double>(through);
  state.counters["call_ratio"] = static_cast<double>(through) / static_cast<double>(cached);
}
BENCHMARK(Overlay)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void Menu(benchmark::State& state) {
  FrontendBench bench;
  fe::TextElement element;
  fe::InitTextElement(element);
  for (auto _ : state) {
    fe::ClearDrawQueue();
    for (size_t i = 0; i < Labels().size(); ++i) {
      fe::TextStyle style;
      fe::InitTextStyle(style);
      style.element = &element;
      style.pen[0] = 40.0f;
      style.pen[1] = 20.0f + 11.0f * static_cast<float>(i);
      fe::FormatText(style, 0, "%s", Labels()[i].c_str());
    }
    bench.TextureEverything();
    fe::DrawOverlayPass(0);
    render::PresentRenderFrame();
  }
  state.counters["glyphs"] = benchmark::Counter(60 * 40, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(Menu)->Unit(benchmark::kMicrosecond);

int32_t FormatOnly(char* buffer, char16_t* units, const char* text, ...) {
  va_list args;
  va_start(args, text);
  const int32_t n = title::base::FormatStringBoundedV(buffer, 1024, "%s", args);
  va_end(args);
  return title::base::Utf8ToUtf16Bounded(units, buffer, 512, static_cast<uint32_t>(n));
}

void MenuFormatOnly(benchmark::State& state) {
  char buffer[1024];
  char16_t units[512];
  for (auto _ : state) {
    int32_t total = 0;
    for (const std::string& label : Labels()) total += FormatOnly(buffer, units, nullptr, label.c_str());
    benchmark::DoNotOptimize(total);
  }
  state.counters["glyphs"] = benchmark::Counter(60 * 40, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(MenuFormatOnly)->Unit(benchmark::kMicrosecond);

// --- scenes ---------------------------------------------------------------------------------------

// A bank block in guest memory with one item of ten element tracks (each a two-frame element
// with moving curves), relocated as the bank loader does.
class SceneBlock {
 public:
  static constexpr uint32_t kBase = 0x30000000;
  SceneBlock() {
    test::frontend::SceneItemSpec item;
    item.lists.resize(1);
    item.elements.resize(1);
    item.elements[0].frames = {0x10001, 0x10002};
    item.elements[0].frameRate = 0.1f;
    for (uint32_t t = 0; t < 10; ++t) {
      test::frontend::SceneTrackSpec k;
      k.id = t;
      k.end = 1000.0f;
      k.kind = 1;
      k.element = 0;
      k.curves[test::frontend::kTranslationX] = {{{0, 0, 1}, {50, 100, 1}, {100, 0, 1}}};
      k.curves[test::frontend::kTranslationY] = {{{0, 10.0f * static_cast<float>(t), 0}, {100, 0, 0}}};
      k.curves[test::frontend::kRotationZ] = {{{0, 0, 0}, {100, 360, 0}}};
      item.lists[0].tracks.push_back(k);
    }
    test::frontend::SceneBankBuilder b;
    b.AddItem(item);
    const std::vector<uint8_t> bank = b.Build();
    auto& arena = *rex::memory::CurrentArena();
    arena.Commit(kBase, 0x10000);
    std::memcpy(arena.ToHost(kBase), bank.data(), bank.size());
    (void)title::files::RelocateBankImage(rex::MutableByteView(arena.ToHost(kBase), bank.size()), kBase);
    const uint32_t at = arena.LoadBe32(arena.LoadBe32(kBase + 4));
    item_ = fe::SceneItem(fe::SceneSpan{kBase, kBase + static_cast<uint32_t>(bank.size()), at}, at);
  }
  const fe::SceneItem& item() const { return item_; }

 private:
  fe::SceneItem item_;
};

void Scenes(benchmark::State& state) {
  FrontendBench bench;
  SceneBlock block;
  std::vector<std::unique_ptr<fe::SceneObject>> objects;
  for (int i = 0; i < 200; ++i) {
    fe::SceneObjectDesc d;
    d.flags = fe::kSceneLoop;
    d.position = {static_cast<float>(i % 20) * 60.0f, static_cast<float>(i / 20) * 60.0f, 0.0f};
    objects.push_back(std::make_unique<fe::SceneObject>(d, block.item()));
  }
  auto frame = [&] {
    fe::ClearDrawQueue();
    for (auto& o : objects) o->DrawSceneObject();
    for (auto& o : objects) o->AdvanceSceneObject();
  };
  frame();  // the lists reach their size
  const uint64_t per_frame = bench_frontend::CountAllocations(frame);
  for (auto _ : state) frame();
  state.counters["sprites"] = benchmark::Counter(2000, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["extra_allocations"] = static_cast<double>(per_frame) - 2000.0;
}
BENCHMARK(Scenes)->Unit(benchmark::kMicrosecond);

void ScenesBaseline(benchmark::State& state) {
  FrontendBench bench;
  std::vector<fe::SpriteDrawParams> records(2000);
  for (size_t i = 0; i < records.size(); ++i) {
    fe::InitSpriteDrawParams(records[i]);
    records[i].resourceId = 0x10001;
    records[i].translation = {static_cast<float>(i % 50) * 20.0f, static_cast<float>(i / 50) * 20.0f, 0.0f};
  }
  for (auto _ : state) {
    fe::ClearDrawQueue();
    for (const fe::SpriteDrawParams& p : records) fe::QueueSpriteItem(p, 6, 0, 0);
  }
  state.counters["sprites"] = benchmark::Counter(2000, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(ScenesBaseline)->Unit(benchmark::kMicrosecond);

}  // namespace
