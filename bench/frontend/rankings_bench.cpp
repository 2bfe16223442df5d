// The online menu's rankings draw per frame on the recording device (journal off), over the
// screen-test harness, against a baseline of the same texts through FormatText in the same run:
// - Rankings: the open list on the top column, ten rows of a 250-entry board (titles, the
//   header and total, thirty cells, the column and list arrows; thirteen part lookups);
// - RankingsFormatText: the same strings, pens, colours and slots laid out by FormatText alone.
// Each frame clears the queue, draws and runs the overlay pass. The counter "allocations" gives
// the title allocations of one frame.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "platform/d3d/recording_device.h"
#include "testing/frontend/frontend_harness.h"
#include "title/core/memory/memory.h"
#include "title/frontend/menus/menus.h"
#include "title/frontend/menus/online_menu.h"
#include "title/frontend/overlay/overlay.h"

namespace {

namespace fe = title::frontend;

uint64_t g_allocations = 0;
title::core::AllocationHookFn g_next_hook = nullptr;
uint32_t CountingHook(uint32_t size, uint32_t alignment) {
  ++g_allocations;
  return g_next_hook(size, alignment);
}

// The harness outside a test, with the online menu open on the top column.
class RankingsBench final : public test::frontend::FrontEndHarness {
 public:
  RankingsBench() {
    SetUp();
    fe::ConstructSessionFlowModule();
    fe::ConstructOnlineMenu();
    SetActiveUser(0, true);
    ScriptBoard(250, 40);
    fe::RankingPanel& p = fe::OnlineMenuScreenObject()->panel;
    p.column = fe::kRankingTop;
    p.readStart = 1;
    fe::StartOnlineMenu(2, 1, false);
    FramesUntil([&] { return fe::IsWindowOpen(p.mainWindow); });
    Frame();
    Tap(0, test::frontend::pad::kX);
    FramesUntil([&] { return p.reading == 0 && fe::IsWindowHidden(p.readingWindow) && p.requested != 0; });
    Frame();
    recorder().SetRecording(false);
  }
  ~RankingsBench() override {
    TearDown();
    fe::DestroyOnlineMenu();
    fe::ClearSessionFlowMap();
  }
  void TestBody() override {}
  using FrontEndHarness::journal;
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

void Rankings(benchmark::State& state) {
  RankingsBench bench;
  state.counters["texts"] = static_cast<double>(bench.journal().InSlot(fe::kRankingListSlot).size());
  RunFrames(state, [] { fe::DrawRankingPanel(fe::OnlineMenuScreenObject()->panel); });
}
BENCHMARK(Rankings)->Unit(benchmark::kMicrosecond);

void RankingsFormatText(benchmark::State& state) {
  RankingsBench bench;
  struct Text {
    std::string text;
    float x, y, height;
    uint8_t rgba[4];
  };
  std::vector<Text> texts;
  for (const auto* t : bench.journal().InSlot(fe::kRankingListSlot))
    texts.push_back({t->text, t->x, t->y, t->height, {t->rgba[0], t->rgba[1], t->rgba[2], t->rgba[3]}});
  fe::TextElement element;
  fe::InitTextElementSized(element, 1, fe::kRankingListHeight, fe::kRankingListHeight);
  RunFrames(state, [&] {
    for (const Text& t : texts) {
      fe::TextStyle style;
      fe::InitTextStyle(style);
      style.element = &element;
      style.drawSlot = fe::kRankingListSlot;
      style.pen[0] = style.lineOrigin[0] = t.x;
      style.pen[1] = style.lineOrigin[1] = t.y;
      for (int i = 0; i < 4; ++i) style.textColour[i] = t.rgba[i];
      fe::FormatText(style, fe::kTextAdvancePen, "%s", t.text.c_str());
    }
  });
}
BENCHMARK(RankingsFormatText)->Unit(benchmark::kMicrosecond);

}  // namespace
