// The session flow's screens per frame on the recording device (journal off), over the screen-test
// harness, against a baseline of the same texts through FormatText in the same run:
// - Credits: the text roll half-way up the screen (backdrop, every visible line shadowed);
// - TopMenu: the open top menu (header, eight rows, the cursor);
// - *FormatText: the same strings, styles and slots laid out and queued by FormatText alone.
// Each frame clears the queue, draws and runs the overlay pass. The counter "allocations" gives
// the title allocations of one frame.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/frontend/screen_bench.h"
#include "title/frontend/menus/menus.h"
#include "title/frontend/menus/screen_values.h"
#include "title/render/render.h"

namespace {

using namespace bench_frontend;

// The harness with the session flow's objects built.
class ScreensBench final : public HarnessBench {
 public:
  ScreensBench() {
    recorder().SetRecording(false);
    fe::ConstructSessionFlowModule();
    fe::InstallSoundServices();
    fe::InitMusicGlobals();
    after_tear_down = [] {
      fe::DestroyMusicGlobals();
      fe::ClearSessionFlowMap();
    };
  }
};

// The texts in an element of the font selector, made anew each frame.
void FormatAll(const std::vector<QueuedText>& texts, uint32_t selector) {
  fe::TextElement element;
  fe::InitTextElementSized(element, selector, fe::CurrentScreenLayout().rollLineSize, fe::CurrentScreenLayout().rollLineSize);
  bench_frontend::FormatAll(texts, element);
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
