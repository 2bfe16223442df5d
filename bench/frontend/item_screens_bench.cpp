// The main menu's settings screen per frame on the recording device (journal off), over the
// screen-test harness, against a baseline of the same texts through FormatText in the same run:
// - Settings: the open button configuration (title, two captions, the preset name, eight labels
//   and eight action names, the arrows);
// - SettingsFormatText: the same strings at the same pens, colours and slots laid out and queued
//   by FormatText alone.
// Each frame clears the queue, draws and runs the overlay pass. The counter "allocations" gives the
// title allocations of one frame, "texts" the texts of one frame.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/frontend/screen_bench.h"
#include "title/frontend/menus/menus.h"
#include "title/frontend/menus/screen_values.h"
#include "title/live/live.h"

namespace {

using namespace bench_frontend;

// The harness with the stand-alone settings screen open on side 0.
class ItemScreensBench final : public HarnessBench {
 public:
  ItemScreensBench() {
    fe::ConstructSettingsScreen();
    after_tear_down = [] { fe::DestroySettingsScreen(); };
    title::live::InitStorageSlot(title::live::GetStorageState().slots[0]);
    fe::SettingsScreen& s = *fe::SettingsScreenObject();
    s.side = 0;
    title::base::StartTask(s, fe::kSettingsTaskName);
    FramesUntil([&] { return fe::IsWindowOpen(s.listWindow); }, 40);
    Frame();
    queued_ = Collect(journal(), fe::kItemTextSlot);
    recorder().SetRecording(false);
  }
  ~ItemScreensBench() override { title::base::EndTask(*fe::SettingsScreenObject()); }

  std::vector<QueuedText> queued_;
};

void Settings(benchmark::State& state) {
  ItemScreensBench bench;
  state.counters["texts"] = static_cast<double>(bench.queued_.size());
  RunFrames(state, [] { fe::DrawSettingsScreen(*fe::SettingsScreenObject()); });
}
BENCHMARK(Settings)->Unit(benchmark::kMicrosecond);

void SettingsFormatText(benchmark::State& state) {
  ItemScreensBench bench;
  state.counters["texts"] = static_cast<double>(bench.queued_.size());
  RunFrames(state, [&] {
    fe::TextElement element;
    InitBodyElement(element, fe::kItemBodyFont, fe::kItemBodyLayoutMode, fe::CurrentScreenLayout().itemBodyTextHeight);
    FormatAll(bench.queued_, element);
  });
}
BENCHMARK(SettingsFormatText)->Unit(benchmark::kMicrosecond);

}  // namespace
