// The main menu's settings screen per frame on the recording device (journal off), over the
// screen-test harness, against a baseline of the same texts through FormatText in the same run:
// - Settings: the open button configuration (title, two captions, the preset name, eight labels
//   and eight action names, the arrows);
// - SettingsFormatText: the same strings at the same pens, colours and slots laid out and queued
//   by FormatText alone.
// Each frame clears the queue, draws and runs the overlay pass. The counter "allocations" gives the
// title allocations of one frame, "texts" the texts of one frame.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "platform/d3d/recording_device.h"
#include "testing/frontend/frontend_harness.h"
#include "title/core/memory/memory.h"
#include "title/frontend/menus/menus.h"
#include "title/frontend/overlay/overlay.h"
#include "title/live/live.h"

namespace {

namespace fe = title::frontend;

uint64_t g_allocations = 0;
title::core::AllocationHookFn g_next_hook = nullptr;
uint32_t CountingHook(uint32_t size, uint32_t alignment) {
  ++g_allocations;
  return g_next_hook(size, alignment);
}

// The harness outside a test, with the stand-alone settings screen open on side 0.
class ItemScreensBench final : public test::frontend::FrontEndHarness {
 public:
  ItemScreensBench() {
    SetUp();
    fe::ConstructSettingsScreen();
    title::live::InitStorageSlot(title::live::GetStorageState().slots[0]);
    fe::SettingsScreen& s = *fe::SettingsScreenObject();
    s.side = 0;
    title::core::StartTask(s, fe::kSettingsTaskName);
    FramesUntil([&] { return fe::IsWindowOpen(s.listWindow); }, 40);
    Frame();
    texts_ = journal().InSlot(fe::kItemTextSlot).size();
    for (const auto* t : journal().InSlot(fe::kItemTextSlot))
      queued_.push_back({t->text, t->x, t->y, {t->rgba[0], t->rgba[1], t->rgba[2], t->rgba[3]}, t->slot});
    recorder().SetRecording(false);
  }
  ~ItemScreensBench() override {
    title::core::EndTask(*fe::SettingsScreenObject());
    TearDown();
    fe::DestroySettingsScreen();
  }
  void TestBody() override {}

  struct QueuedText {
    std::string text;
    float x, y;
    uint8_t rgba[4];
    int32_t slot;
  };
  std::vector<QueuedText> queued_;
  size_t texts_ = 0;
};

template <class Draw>
void RunFrames(benchmark::State& state, Draw draw) {
  auto frame = [&] {
    fe::ClearDrawQueue();
    draw();
    fe::DrawOverlayPass(0);
  };
  frame();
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

void Settings(benchmark::State& state) {
  ItemScreensBench bench;
  state.counters["texts"] = static_cast<double>(bench.texts_);
  RunFrames(state, [] { fe::DrawSettingsScreen(*fe::SettingsScreenObject()); });
}
BENCHMARK(Settings)->Unit(benchmark::kMicrosecond);

void SettingsFormatText(benchmark::State& state) {
  ItemScreensBench bench;
  state.counters["texts"] = static_cast<double>(bench.queued_.size());
  RunFrames(state, [&] {
    fe::TextElement element;
    fe::InitTextElement(element);
    fe::ApplyTextFont(element, fe::kItemBodyFont);
    fe::SetTextLayoutMode(element, fe::kItemBodyLayoutMode);
    fe::SetTextHeight(element, fe::kItemBodyTextHeight);
    for (const auto& t : bench.queued_) {
      fe::TextStyle style;
      fe::InitTextStyle(style);
      style.element = &element;
      style.drawSlot = t.slot;
      style.pen[0] = style.lineOrigin[0] = t.x;
      style.pen[1] = style.lineOrigin[1] = t.y;
      for (int i = 0; i < 4; ++i) style.textColour[i] = t.rgba[i];
      fe::FormatText(style, fe::kTextAdvancePen, "%s", t.text.c_str());
    }
  });
}
BENCHMARK(SettingsFormatText)->Unit(benchmark::kMicrosecond);

}  // namespace
