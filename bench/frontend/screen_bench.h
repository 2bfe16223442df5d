// The screen benchmarks' shared set-up: the screen-test harness outside a test, one frame's
// title allocations counted through the allocation hook, the frame loop (queue cleared, the draw,
// the overlay pass), and the baseline that lays out a frame's texts again through FormatText alone.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/d3d/recording_device.h"
#include "testing/frontend/frontend_harness.h"
#include "title/memory/memory.h"
#include "title/frontend/frontend.h"
#include "title/frontend/overlay/overlay.h"

namespace bench_frontend {

namespace fe = title::frontend;

// Title allocations through the operator-new hook while counting.
inline uint64_t g_allocations = 0;
inline title::memory::AllocationHookFn g_next_hook = nullptr;
inline uint32_t CountingHook(uint32_t size, uint32_t alignment) {
  ++g_allocations;
  return g_next_hook(size, alignment);
}

// The title allocations of one call of `step`.
template <class Step>
uint64_t CountAllocations(Step&& step) {
  g_next_hook = title::memory::CurrentAllocationHook();
  title::memory::SetAllocHook(CountingHook);
  g_allocations = 0;
  step();
  const uint64_t count = g_allocations;
  title::memory::SetAllocHook(g_next_hook);
  return count;
}

// The harness outside a test: set up when made, torn down when destroyed. What a bench builds
// beside the harness and must release only after the tear-down goes into `after_tear_down`.
class HarnessBench : public test::frontend::FrontEndHarness {
 public:
  HarnessBench() { SetUp(); }
  ~HarnessBench() override {
    TearDown();
    if (after_tear_down) after_tear_down();
  }
  void TestBody() override {}

  using FrontEndHarness::Frame;
  using FrontEndHarness::FramesUntil;
  using FrontEndHarness::journal;
  using FrontEndHarness::recorder;
  using FrontEndHarness::Tap;

  std::function<void()> after_tear_down;
};

// One frame's draw of `draw` per iteration, with the allocations of a frame counted once
// beforehand (counter "allocations").
template <class Draw>
void RunFrames(benchmark::State& state, Draw draw) {
  auto frame = [&] {
    fe::ClearDrawQueue();
    draw();
    fe::DrawOverlayPass(0);
  };
  frame();  // the queue's lists reach their size
  const uint64_t per_frame = CountAllocations(frame);
  for (auto _ : state) frame();
  fe::ClearDrawQueue();
  state.counters["allocations"] = static_cast<double>(per_frame);
}

// A text a draw queued, with its pen, colour and slot, to be laid out again by FormatText.
struct QueuedText {
  std::string text;
  float x = 0.0f, y = 0.0f;
  uint8_t rgba[4] = {0, 0, 0, 0};
  int32_t slot = 0;
};

// The texts of a frame, or of one slot of it.
inline std::vector<QueuedText> Collect(const test::frontend::FrameJournal& journal,
                                       std::optional<int32_t> slot = std::nullopt) {
  std::vector<QueuedText> out;
  for (const test::frontend::JournalText& t : journal.texts) {
    if (slot && t.slot != *slot) continue;
    out.push_back({t.text, t.x, t.y, {t.rgba[0], t.rgba[1], t.rgba[2], t.rgba[3]}, t.slot});
  }
  return out;
}

// A text element of font slot `font` in layout mode `layout`, `height` units high.
inline void InitBodyElement(fe::TextElement& element, uint32_t font, int32_t layout, float height) {
  fe::InitTextElement(element);
  fe::ApplyTextFont(element, font);
  fe::SetTextLayoutMode(element, layout);
  fe::SetTextHeight(element, height);
}

// The texts laid out and queued by FormatText in `element`, each at its pen, colour and slot.
inline void FormatAll(const std::vector<QueuedText>& texts, fe::TextElement& element) {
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

}  // namespace bench_frontend
