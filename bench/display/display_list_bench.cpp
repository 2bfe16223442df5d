// Cost of the display-list interpreter per frame: 20,000 state commands (two lists of 10,000,
// as the region holds 32,768 words) interpreted with a recording board display that keeps no
// journal, against a loop that only reads the same words through the same byte-order helpers
// (the frame entry's 40 KB of block copies are left out of both).
// Divide Interpret's time per item by ReadWordsOnly's for the interpreter's ratio.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "rex/base/byte_order.h"
#include "rex/base/log.h"
#include "testing/display/display_list_assembler.h"
#include "testing/display/recording_board_display.h"
#include "title/board/devices/devices.h"
#include "title/display/display.h"
#include "title/display/display_list/display_list.h"

namespace {

using test::display::ListAssembler;

constexpr uint32_t kCommandsPerList = 10000;
constexpr uint32_t kListsPerFrame = 2;

// Lighting control, texture-environment value, projection scale, light direction and matrix
// translation in turn: 2.75 words a command.
ListAssembler StateList() {
  ListAssembler a;
  for (uint32_t i = 0; i < kCommandsPerList; ++i) {
    const float f = static_cast<float>(i) * 0.25f;
    switch (i % 8) {
      case 0:
      case 5: a.Command(7, {i}); break;
      case 1:
      case 6: a.Command(22, {0}); break;
      case 2:
      case 7: a.ProjectionScale(f, -f); break;
      case 3: a.LightDirection(f, 1.0f, -f); break;
      default: a.Translation(f, f, f); break;
    }
  }
  return a.End(15);
}

struct Frame {
  Frame() {
    rex::log::SetThreshold(rex::log::Level::kOff);
    title::display::InitDisplayListSystem();
    display.recordCalls = false;
    display.Publish();
    list = StateList();
    test::display::PlaceFrame(list, 0, 1);
  }
  test::display::RecordingBoardDisplay display;
  ListAssembler list;
};

void BM_ReadWordsOnly(benchmark::State& st) {
  Frame frame;
  const rex::ByteView region = title::board::GetListMemory();
  const size_t words = frame.list.words().size();
  for (auto _ : st) {
    uint32_t sum = 0;
    for (uint32_t l = 0; l < kListsPerFrame; ++l) {
      for (size_t i = 0; i < words; ++i) sum += region.Be32(i * 4);
    }
    benchmark::DoNotOptimize(sum);
  }
  st.SetItemsProcessed(static_cast<int64_t>(st.iterations()) * kCommandsPerList * kListsPerFrame);
}
BENCHMARK(BM_ReadWordsOnly);

void BM_Interpret(benchmark::State& st) {
  Frame frame;
  title::display::DisplayListWorkBuffer& work = *title::display::DisplayListWork();
  const rex::ByteView region = title::board::GetListMemory();
  for (auto _ : st) {
    for (uint32_t l = 0; l < kListsPerFrame; ++l) {
      title::display::BoardDisplayRef ref = frame.display.Ref();
      ++ref.block->use_count;  // the use the frame entry hands over
      title::display::ParseDisplayList(work, ref, region, 0);
    }
    frame.display.handOvers.clear();
    benchmark::ClobberMemory();
  }
  st.SetItemsProcessed(static_cast<int64_t>(st.iterations()) * kCommandsPerList * kListsPerFrame);
}
BENCHMARK(BM_Interpret);

}  // namespace
