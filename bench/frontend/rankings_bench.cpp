// The online menu's rankings draw per frame on the recording device (journal off), over the
// screen-test harness, against a baseline of the same texts through FormatText in the same run:
// - Rankings: the open list on the top column, ten rows of a 250-entry board (titles, the
//   header and total, thirty cells, the column and list arrows; thirteen part lookups);
// - RankingsFormatText: the same strings, pens, colours and slots laid out by FormatText alone.
// Each frame clears the queue, draws and runs the overlay pass. The counter "allocations" gives
// the title allocations of one frame.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/frontend/screen_bench.h"
#include "title/frontend/menus/menus.h"
#include "title/frontend/menus/online_menu.h"
#include "title/frontend/menus/screen_values.h"

namespace {

using namespace bench_frontend;

// The harness with the online menu open on the top column.
class RankingsBench final : public HarnessBench {
 public:
  RankingsBench() {
    fe::ConstructSessionFlowModule();
    fe::ConstructOnlineMenu();
    after_tear_down = [] {
      fe::DestroyOnlineMenu();
      fe::ClearSessionFlowMap();
    };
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
};

void Rankings(benchmark::State& state) {
  RankingsBench bench;
  state.counters["texts"] = static_cast<double>(bench.journal().InSlot(fe::kRankingListSlot).size());
  RunFrames(state, [] { fe::DrawRankingPanel(fe::OnlineMenuScreenObject()->panel); });
}
BENCHMARK(Rankings)->Unit(benchmark::kMicrosecond);

void RankingsFormatText(benchmark::State& state) {
  RankingsBench bench;
  const std::vector<QueuedText> texts = Collect(bench.journal(), fe::kRankingListSlot);
  fe::TextElement element;
  fe::InitTextElementSized(element, 1, fe::CurrentScreenLayout().rankingListHeight, fe::CurrentScreenLayout().rankingListHeight);
  RunFrames(state, [&] { FormatAll(texts, element); });
}
BENCHMARK(RankingsFormatText)->Unit(benchmark::kMicrosecond);

}  // namespace
