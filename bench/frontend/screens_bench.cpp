// The session flow's screens per frame on the recording device (journal off), over the screen-test
// harness, against a baseline of the same texts through FormatText in the same run:
// - Credits: the text roll half-way up the screen (backdrop, every visible line shadowed);
// - TopMenu: the open top menu (header, eight rows, the cursor);
// - *FormatText: the same strings, styles and slots laid out and queued by FormatText alone.
// Each frame clears the queue, draws and runs the overlay pass. The counter "allocations" gives
// the title allocations of one frame.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "platform/d3d/recording_device.h"
#include "testing/frontend/frontend_harness.h"
#include "title/core/memory/memory.h"
#include "title/frontend/menus/menus.h"
#include "title/frontend/overlay/overlay.h"
#include "title/render/render.h"

namespace {

namespace fe = title::frontend;

// Title allocations through the operator-new hook while counting.
uint64_t g_allocations = 0;
title::core::AllocationHookFn g_next_hook = nullptr;
uint32_t CountingHook(uint32_t size, uint32_t alignment) {
  ++g_allocations;
  return g_next_hook(size, alignment);
}

// The harness outside a test: set up, the screens' objects built, torn down at the end.
class ScreensBench final : public test::frontend::FrontEndHarness {
 public:
  ScreensBench() {
    SetUp();
    recorder().SetRecording(false);
    fe::ConstructSessionFlowModule();
    fe::InitMusicGlobals();
  }
  ~ScreensBench() override {
    TearDown();
    fe::DestroyMusicGlobals();
    fe::ClearSessionFlowMap();
  }
  void TestBody() override {}
  using FrontEndHarness::Frame;
  using FrontEndHarness::FramesUntil;
  using FrontEndHarness::Tap;
  using FrontEndHarness::journal;
  using FrontEndHarness::recorder;
};

// One frame's draw of `draw`, with the allocations of a frame counted once beforehand.
template <class Draw>
void RunFrames(benchmark::State& state, Draw draw) {
  auto frame = [&] {
    fe::ClearDrawQueue();
    draw();
    fe::DrawOverlayPass(0);
  };
  frame();  // the queue's lists reach their size
  g_next_hook = title::core::CurrentAllocationHook();
  title::core::SetAllocHook(CountingHook);
  g_allocations = 0;
  frame();
  const uint64_t per_frame = g_allocations;
  title::core::SetAllocHook(g_next_hook);
  for (auto _ : state) frame();
  fe::ClearDrawQueue();
  state.counters["allocations"] = static_cast<double>(per_frame);
}

// The texts a draw queued, with their pen, colour and slot, to be laid out again by FormatText.
struct QueuedText {
  std::string text;
  float x, y, height;
  uint8_t rgba[4];
  int32_t slot;
};
std::vector<QueuedText> Collect(const test::frontend::FrameJournal& journal) {
  std::vector<QueuedText> out;
  for (const auto& t : journal.texts)
    out.push_back({t.text, t.x, t.y, t.height, {t.rgba[0], t.rgba[1], t.rgba[2], t.rgba[3]}, t.slot});
  return out;
}
void FormatAll(const std::vector<QueuedText>& texts, uint32_t selector) {
  fe::TextElement element;
  fe::InitTextElementSized(element, selector, fe::kRollLineSize, fe::kRollLineSize);
  for (const QueuedText& t : texts) {
    fe::TextStyle style;
    fe::InitTextStyle(style);
    style.element = &element;
    style.drawSlot = t.slot;
    style.pen[0] = style.lineOrigin[0] = t.x;
    style.pen[1] = style.lineOrigin[1] = t.y;
    for (int i = 0; i < 4; ++i) style.textColour[i] = t.rgba[i];
    fe::FormatText(style, fe::kTextAdvancePen, "%s", t.text.c_str());
  }
}

void OpenRoll(ScreensBench& bench) {
  title::sound::StartMusicTask(2);
  bench.Frame();
  fe::TextRollScreenObject()->scrollOffset =
      static_cast<float>(title::render::GetDisplayModeRecord().height) * 0.5f;
  bench.Frame();
}

void OpenTopMenu(ScreensBench& bench) {
  fe::StartSessionFlowTask();
  bench.Frame();
  bench.Tap(0, test::frontend::pad::kBack);
  bench.FramesUntil([] { return fe::IsWindowOpen(fe::SessionFlowTaskObject()->topMenu.window); });
  bench.Frame();
}

void Credits(benchmark::State& state) {
  ScreensBench bench;
  OpenRoll(bench);
  state.counters["texts"] = static_cast<double>(bench.journal().texts.size());
  RunFrames(state, [] { fe::DrawCreditsScreen(*fe::TextRollScreenObject()); });
}
BENCHMARK(Credits)->Unit(benchmark::kMicrosecond);

void CreditsFormatText(benchmark::State& state) {
  ScreensBench bench;
  OpenRoll(bench);
  const std::vector<QueuedText> texts = Collect(bench.journal());
  RunFrames(state, [&] { FormatAll(texts, fe::kTextRollFontSlot); });
}
BENCHMARK(CreditsFormatText)->Unit(benchmark::kMicrosecond);

void TopMenu(benchmark::State& state) {
  ScreensBench bench;
  OpenTopMenu(bench);
  state.counters["texts"] = static_cast<double>(bench.journal().texts.size());
  RunFrames(state, [] { fe::DrawTopMenuPanel(fe::SessionFlowTaskObject()->topMenu); });
}
BENCHMARK(TopMenu)->Unit(benchmark::kMicrosecond);

void TopMenuFormatText(benchmark::State& state) {
  ScreensBench bench;
  OpenTopMenu(bench);
  const std::vector<QueuedText> texts = Collect(bench.journal());
  RunFrames(state, [&] { FormatAll(texts, 1); });
}
BENCHMARK(TopMenuFormatText)->Unit(benchmark::kMicrosecond);

}  // namespace
