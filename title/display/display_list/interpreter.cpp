// The display-list interpreter: the walk over the list region and the commands that steer it or
// set state (the layout is drawn in display_list.h).
#include <algorithm>
#include <bit>

#include "title/memory/memory.h"
#include "title/display/display.h"
#include "title/display/display_list/display_list.h"
#include "title/render/render.h"

namespace title::display {

namespace {

// How a command left the walk.
enum class Step : uint8_t {
  kNext,      // continue at the word after its operands
  kEnd,       // the list ends without hand-over
  kHandOver,  // command 15: the vertices went to the board display
};

struct Walk {
  DisplayListWorkBuffer& work;
  InterpreterContext context;
  rex::ByteView list;
  uint32_t words;  // words of the region inside the view
  bool polygonsEnabled;
  uint64_t k;       // index of the current command word
  uint64_t length;  // words of the current command, set by the command

  uint32_t Word(uint64_t i) const { return list.Be32(static_cast<size_t>(i) * 4); }
  float Float(uint64_t i) const { return std::bit_cast<float>(Word(i)); }
  // Whether words k .. k + count - 1 lie in the region.
  bool Inside(uint64_t count) const { return k + count <= words; }
  BoardDisplay& Display() const { return *context.display.display; }
};

int16_t Flip(int16_t v) { return static_cast<int16_t>(static_cast<uint16_t>(511u - static_cast<uint16_t>(v))); }

// Command 3: the rectangle's two y values come from the other corner's word, since flipping the
// vertical axis exchanges which corner holds the smaller y.
Step SetFrameParameters(Walk& w) {
  w.length = 7;
  if (!w.Inside(7)) return Step::kEnd;
  DisplayListState& state = w.work.state;
  if (state.parameterCommandCount >= kMaxParameterCommands) return Step::kNext;
  ++state.parameterCommandCount;
  state.parametersSent = 1;
  int16_t x[7], y[7];
  for (uint32_t i = 1; i <= 6; ++i) {
    const uint32_t word = w.Word(w.k + i);
    x[i] = static_cast<int16_t>(word >> 16);
    y[i] = static_cast<int16_t>(word & 0xFFFFu);
  }
  FrameParameterBlock block{};
  block[0] = x[1];
  block[1] = Flip(y[2]);
  block[2] = x[2];
  block[3] = Flip(y[1]);
  for (uint32_t i = 3; i <= 6; ++i) {
    block[2 * i - 2] = x[i];
    block[2 * i - 1] = Flip(y[i]);
  }
  state.frameParameters = block;
  w.Display().StoreParameterBlock(block);
  return Step::kNext;
}

// Command 4: halfword-table load; data words past the table's end are dropped.
Step LoadHalfwordTable(Walk& w) {
  if (!w.Inside(3)) return Step::kEnd;
  const uint32_t n = w.Word(w.k + 2);
  w.length = 3 + static_cast<uint64_t>(n);
  if (!w.Inside(w.length)) return Step::kEnd;
  uint32_t index = w.Word(w.k + 1) & 0xFFFFu;
  for (uint32_t i = 0; i < n && index < kListHalfwordTableEntries; ++i, ++index) {
    w.work.listHalfwordTable[index] = static_cast<uint16_t>(w.Word(w.k + 3 + i));
  }
  return Step::kNext;
}

// Command 5: word-table load.
Step LoadWordTable(Walk& w) {
  if (!w.Inside(3)) return Step::kEnd;
  const uint32_t n = w.Word(w.k + 2);
  w.length = 3 + static_cast<uint64_t>(n);
  if (!w.Inside(w.length)) return Step::kEnd;
  uint32_t index = w.Word(w.k + 1) & 0x7FFFu;
  for (uint32_t i = 0; i < n && index < kListWordTableEntries; ++i, ++index) {
    w.work.listWordTable[index] = w.Word(w.k + 3 + i);
  }
  return Step::kNext;
}

// Command 6: lighting-table load, all or nothing; only the first word of each pair counts.
Step LoadLightingTable(Walk& w) {
  if (!w.Inside(3)) return Step::kEnd;
  const uint32_t n = w.Word(w.k + 2);
  w.length = 3 + 2 * static_cast<uint64_t>(n);
  if (!w.Inside(w.length)) return Step::kEnd;
  const uint32_t start = w.Word(w.k + 1) & 0x1Fu;
  if (static_cast<uint64_t>(start) + n > kLightingTableEntries) return Step::kNext;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t x = w.Word(w.k + 3 + 2 * i);
    w.work.lightingTable[start + i] = LightingEntry{static_cast<float>(x & 0xFFu), static_cast<float>((x >> 8) & 0xFFu),
                                                    static_cast<float>((x >> 16) & 0xFFu), x >> 24};
  }
  return Step::kNext;
}

// Commands 1 and 17: the object from the prepared entries, or decoded now into the scratch
// geometry (a miss is decoded again every time it is drawn).
Step DrawPreparedObject(Walk& w, uint32_t polygon_mode) {
  w.length = 5;
  if (!w.Inside(5)) return Step::kEnd;
  if (!w.polygonsEnabled) return Step::kNext;
  EnsureFrameDefaultsSent(w.work, w.context);
  const PreparedKey key{w.Word(w.k + 3), w.Word(w.k + 2), w.Word(w.k + 1)};
  const std::vector<PreparedEntry>& table = w.work.preparedEntries;
  const PreparedEntry* entry = FindPreparedEntry(table, key);
  const PreparedGeometry* geometry = &w.work.scratch;
  if (entry == table.data() + table.size()) {
    LoadObjectGeometry(w.work, w.work.scratch, key, 0xFFFFFFFF);
  } else {
    geometry = &entry->geometry;
  }
  w.Display().SetProjectionMode(1);
  ConvertPolygonBatch(w.work, *geometry, w.context, polygon_mode, w.Word(w.k + 4), 0);
  return Step::kNext;
}

// Commands 2 and 18: the strip records run to a word whose bits 0-1 are 0. A group that reaches
// the region's end is not drawn and ends the list.
Step DrawStripGroup(Walk& w, uint32_t polygon_mode) {
  if (!w.Inside(10)) return Step::kEnd;
  uint64_t j = w.k + 9;
  while (j < w.words && (w.Word(j) & 3u) != 0) j += 9;
  if (j >= w.words) {
    rex::log::Warning(kDisplayListLog, "a strip group from word {:#x} runs past the list region; the list ends", w.k);
    return Step::kEnd;
  }
  w.length = j + 1 - w.k;
  if (!w.polygonsEnabled) return Step::kNext;
  // The collected records, ten words each: the start record (its positions the two start
  // positions), one for each inline record, and the last, whose header is the end word.
  std::vector<uint32_t>& records = w.work.groupRecords;
  records.clear();
  const auto add = [&](uint32_t header, uint64_t positions) {
    records.insert(records.end(), {header, 0, 0, 0});
    for (uint64_t i = 0; i < 6; ++i) records.push_back(w.Word(positions + i));
  };
  add(0, w.k + 3);
  for (uint64_t r = w.k + 9; r < j; r += 9) add(w.Word(r), r + 3);
  uint32_t last_positions[6];
  std::copy(records.end() - 6, records.end(), last_positions);  // the record before's positions
  records.insert(records.end(), {w.Word(j), 0, 0, 0});
  records.insert(records.end(), last_positions, last_positions + 6);
  EnsureFrameDefaultsSent(w.work, w.context);
  LoadGroupGeometry(w.work, w.work.scratch, WordSource::Host(records.data(), records.size()), w.Word(w.k + 2),
                    w.Word(w.k + 1));
  w.Display().SetProjectionMode(0);
  ConvertPolygonBatch(w.work, w.work.scratch, w.context, polygon_mode, static_cast<uint32_t>((j - (w.k + 9)) / 9), 1);
  return Step::kNext;
}

Step Execute(Walk& w, uint32_t command_word) {
  DisplayListState& state = w.work.state;
  const uint32_t number = (command_word >> 23) & 0x1Fu;
  switch (number) {
    case 0:
      w.length = 1;
      return Step::kNext;
    case 1:
    case 17:
      return DrawPreparedObject(w, (command_word >> 29) & 3u);
    case 2:
    case 18:
      return DrawStripGroup(w, (command_word >> 29) & 3u);
    case 3:
      return SetFrameParameters(w);
    case 4:
      return LoadHalfwordTable(w);
    case 5:
      return LoadWordTable(w);
    case 6:
      return LoadLightingTable(w);
    case 7:
      w.length = 2;
      if (!w.Inside(2)) return Step::kEnd;
      state.lightingControl = w.Word(w.k + 1);
      return Step::kNext;
    case 8:
    case 16:
      w.length = 2;
      return w.Inside(2) ? Step::kNext : Step::kEnd;
    case 9:
      w.length = 3;
      if (!w.Inside(3)) return Step::kEnd;
      w.Display().SetProjectionScale(w.Float(w.k + 1), w.Float(w.k + 2));
      return Step::kNext;
    case 10:
      w.length = 4;
      if (!w.Inside(4)) return Step::kEnd;
      state.lightDirection = {w.Float(w.k + 1), w.Float(w.k + 2), w.Float(w.k + 3)};
      return Step::kNext;
    case 11:
      w.length = 13;
      if (!w.Inside(13)) return Step::kEnd;
      for (uint32_t c = 0; c < 4; ++c) {
        for (uint32_t r = 0; r < 3; ++r) state.objectMatrix[4 * r + c] = w.Float(w.k + 1 + 3 * c + r);
      }
      return Step::kNext;
    case 12:
      w.length = 4;
      if (!w.Inside(4)) return Step::kEnd;
      for (uint32_t r = 0; r < 3; ++r) state.objectMatrix[4 * r + 3] = w.Float(w.k + 1 + r);
      return Step::kNext;
    case 13:
      w.length = 4;
      return w.Inside(4) ? Step::kNext : Step::kEnd;
    case 14:
      if (!w.Inside(34)) return Step::kEnd;
      w.length = 34 + 3 * static_cast<uint64_t>(w.Word(w.k + 33));
      return w.Inside(w.length) ? Step::kNext : Step::kEnd;
    case 15:
      w.length = 1;
      w.Display().FinishFrameBatches(w.work.convertedVertices.data(), w.work.convertedVertexCount);
      return Step::kHandOver;
    case 20:
      if (!w.Inside(3)) return Step::kEnd;
      w.length = 3 + static_cast<uint64_t>(w.Word(w.k + 2));
      return w.Inside(w.length) ? Step::kNext : Step::kEnd;
    case 22:
      w.length = 2;
      if (!w.Inside(2)) return Step::kEnd;
      w.Display().SetTextureEnvironmentValue(0.0f);
      return Step::kNext;
    default:  // 19, 21 and 23-31
      return Step::kEnd;
  }
}

}  // namespace

void ParseDisplayList(DisplayListWorkBuffer& work, BoardDisplayRef& display, rex::ByteView list, uint32_t start,
                      uint64_t max_words) {
  work.state.parameterCommandCount = 0;
  work.state.parametersSent = 0;
  work.convertedVertexCount = 0;

  Walk w{work, InterpreterContext{}, list, 0, work.state.polygonsEnabled != 0, start, 0};
  w.context.display.display = display.display;
  render::AssignSharedRef(&w.context.display.block, &display.block);
  w.words = static_cast<uint32_t>(std::min<size_t>(kListRegionWords, list.size() / 4));

  // A list without a board display to draw into ends at once.
  if (w.context.display.display != nullptr) {
    uint64_t interpreted = 0;
    while (w.k < w.words) {
      const uint32_t word = w.Word(w.k);
      if ((word & 0x80000000u) != 0) {
        w.k = (word >> 2) & 0x3FFFFu;
        interpreted += 1;
      } else {
        const Step step = Execute(w, word);
        if (step != Step::kNext) break;
        w.k += w.length;
        interpreted += w.length;
      }
      if (interpreted > max_words) {
        rex::log::Warning(kDisplayListLog, "a display list ran past {} words (a cycle of jumps?); it ends at word {:#x}",
                          max_words, w.k);
        break;
      }
    }
  }
  if (w.context.display.block != nullptr) memory::ReleaseSharedRef(w.context.display.block);
  if (display.block != nullptr) memory::ReleaseSharedRef(display.block);
  display = BoardDisplayRef{};
}

}  // namespace title::display
