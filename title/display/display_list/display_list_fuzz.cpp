// Random list regions and board blocks through the frame entry with a recording board display:
// every list must end inside its region and every frame must come back. The first input byte
// picks one of the assembler's lists as the starting region, which the rest of the input
// overwrites from a chosen word on, so that mutations start from well-formed lists.
// A list that jumps back runs to the walk's bound; at the program's bound (eight passes over the
// region) one such input costs as much as a thousand others. So most lists walk with a bound of
// their own here, a few passes over the longest input, and one input in 32 (by length) takes the
// frame entry whole, with the program's bound.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "rex/base/byte_order.h"
#include "rex/base/log.h"
#include "testing/display/display_list_assembler.h"
#include "testing/display/recording_board_display.h"
#include "title/board/board.h"
#include "title/board/devices/devices.h"
#include "title/board/link/link.h"
#include "title/display/display.h"
#include "title/display/display_list/display_list.h"

namespace {

using test::display::ListAssembler;

std::vector<ListAssembler> SeedLists() {
  std::vector<ListAssembler> lists(5);
  lists[0].FrameParameters({{16, 32}, {256, 128}, {-1, 512}, {32767, -32768}, {0, -511}, {0, 0}}).End(15);
  const float rows[3][4] = {{1, 0, 0, 4}, {0, 1, 0, 5}, {0, 0, 1, 6}};
  lists[1].ObjectMatrix(rows).Translation(1, 2, 3).LightDirection(0, 0, 1).Command(7, {3}).DrawObject(0, 0, 0x800000, 4).End(15);
  lists[2].Command(5, {0, 2, 7, 8}).Command(4, {0, 1, 9}).Command(6, {0, 1, 0x01020304, 0}).Jump(20).PadTo(20).End(15);
  lists[3].DrawStripGroup(0, 0, {0, 0, 0, 1, 1, 1}, {{1, 0, 0, 0, 0, 0, 0, 0, 0}, {3}}, 0).Command(22, {0}).End(15);
  lists[4].Command(14).PadTo(33).Word(1).Words({0, 0, 0}).Command(20, {0, 2, 0, 0}).Command(9, {0, 0}).End(19);
  return lists;
}

// Inputs are at most libFuzzer's default length of 4096 bytes: 1,024 words, which a walk
// without a cycle does not interpret four times over.
constexpr uint64_t kHarnessListWords = 4096;

// The list region as each input starts it: end commands everywhere.
std::vector<uint8_t> EndCommandRegion() {
  std::vector<uint8_t> region(title::display::kListRegionBytes);
  rex::MutableByteView view(region.data(), region.size());
  for (uint32_t i = 0; i < title::display::kListRegionWords; ++i) view.SetBe32(i * 4, ListAssembler::CommandWord(15));
  return region;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static test::display::RecordingBoardDisplay* display = [] {
    rex::log::SetConsoleEnabled(false);
    rex::log::SetThreshold(rex::log::Level::kOff);
    title::display::InitDisplayListSystem();  // no texture manager: the ramp stays untextured
    auto* d = new test::display::RecordingBoardDisplay;
    d->recordCalls = false;
    d->Publish();
    return d;
  }();
  static const std::vector<ListAssembler> seeds = SeedLists();
  static const std::vector<uint8_t> ends = EndCommandRegion();
  if (size < 8) return 0;
  const rex::MutableByteView list = title::board::GetListMemory();
  // Past the input's words the memory holds end commands, so that a list whose own end was
  // mutated away stops there instead of walking no-operation words to the walk's bound.
  std::memcpy(list.data(), ends.data(), std::min(list.size(), ends.size()));
  seeds[data[0] % seeds.size()].WriteTo(list);
  // Bytes 1-3: start offset and polygon flag; byte 4-5: the word where the input's words go;
  // byte 6: bit 0 no list.
  const uint32_t start = (static_cast<uint32_t>(data[1]) << 8 | data[2]) * 4u;
  const uint8_t polygons = data[3];
  const uint32_t at = (static_cast<uint32_t>(data[4]) << 8 | data[5]) % title::display::kListRegionWords;
  const size_t bytes = std::min<size_t>(size - 8, list.size() - at * 4u);
  std::memcpy(list.data() + at * 4u, data + 8, bytes);
  // The colour block from the input's tail, so the ramp rebuild sees arbitrary entries.
  const rex::MutableByteView colours = title::board::GetColourBlock();
  std::memcpy(colours.data(), data + 8, std::min<size_t>(size - 8, colours.size()));
  const bool has_list = (data[6] & 1) == 0;
  const bool whole_entry = size % 32 == 14;
  // The frame entry runs for every input (the block copies, the ramp, the descriptor's checks);
  // the list itself goes through it only when the input asks for the whole entry.
  test::display::PlaceFrame(ListAssembler(), has_list && whole_entry ? start : 0xFFFFFFFFu, polygons);
  // The ramp's rebuild costs twenty frames' worth of list work whatever the list holds: one
  // input in sixteen (by length) asks for it, so that the lists get the time.
  test::display::HandOverFrame(size % 16 == 15 ? data[7] : 0);
  if (has_list && !whole_entry && start < title::display::kNoListStartOffset) {
    // As the frame entry starts a list, with the harness's bound.
    title::display::DisplayListWorkBuffer& work = *title::display::DisplayListWork();
    work.state.polygonsEnabled = polygons;
    title::display::BoardDisplayRef ref;
    title::display::GetSharedDisplayRef(&ref);
    title::display::ParseDisplayList(work, ref, title::board::ResolveDisplayListAddress(title::board::kGeometryRamViewAddress),
                                     start / 4, kHarnessListWords);
  }
  display->Clear();
  return 0;
}
