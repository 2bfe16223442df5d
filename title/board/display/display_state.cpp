// The live 2D video state and its frame snapshot: the board's display start-up, the frame-end
// hand-over, the flush to the tile renderer, the layer hiding and the snapshot's readers.
#include <algorithm>
#include <bit>
#include <utility>

#include "rex/base/log.h"
#include "title/board/board_constants.h"
#include "title/board/devices/devices.h"
#include "title/board/display/display_ram.h"
#include "title/board/upper/upper_services.h"
#include "title/memory/memory.h"

namespace title::board {
namespace {

constexpr rex::log::LogCategory kBoardDisplayLog{"board.display", "The arcade board's 2D video state and its windows"};

// The live record that the bus windows write. SnapshotDisplayState carries it into g_snapshot, and
// the readers below look only at g_snapshot, so a write made during a frame stays out of their
// results until the next hand-over.
constinit DisplayDeviceState g_device{};
constinit DisplaySnapshot g_snapshot{};

// Layer L's registers: value R(m), mode R(4 + m), with m = 0, 2, 1, 3.
constexpr uint32_t kLayerRegister[4] = {0, 2, 1, 3};

// Reads go through the ring's read index, not the write index the hand-over fills, so a reader can
// lag behind the newest set. A layer of 4 or more reads as 0.
uint16_t ReadSetValue(const DisplaySnapshot& snapshot, uint32_t layer) {
  return layer < 4 ? snapshot.LayerRegister(snapshot.ReadIndex(), kLayerRegister[layer]) : 0;
}
uint16_t ReadSetMode(const DisplaySnapshot& snapshot, uint32_t layer) {
  return layer < 4 ? snapshot.LayerRegister(snapshot.ReadIndex(), 4 + kLayerRegister[layer]) : 0;
}
uint16_t ReadSetValue(uint32_t layer) { return ReadSetValue(g_snapshot, layer); }
uint16_t ReadSetMode(uint32_t layer) { return ReadSetMode(g_snapshot, layer); }

// Negates the mode word's field taken as a signed number: 9 bits wide, or 10 with bit 13 set. For
// example 0x00FF gives -255, 0x01FF (-1 in 9 bits) gives 1, and 0x21FF gives -511 because the
// wider field makes it positive.
int32_t LineTableBase(const DisplaySnapshot& snapshot, uint32_t layer) {
  const uint16_t v = ReadSetMode(snapshot, layer);
  if (v & 0x2000) {
    const int32_t f = v & 0x3FF;
    return f < 0x200 ? -f : 0x400 - f;
  }
  const int32_t f = v & 0x1FF;
  return f < 0x100 ? -f : 0x200 - f;
}

// The copies of displayRam, the tile table and the ramp side table take the blocks written
// since the last frame end: the rest of each copy already holds what the live state holds.
// The tile table and the ramp side table follow each other in both records.
void CopyWrittenTables() {
  using Live = DisplayDeviceState;
  constexpr uint32_t kTablesEnd = Live::kCopiedEnd;
  static_assert(Live::kDisplayRamOffset == 0 && Live::kDisplayRamSize == DisplaySnapshot::kDisplayRamSize);
  static_assert(Live::kRampSideTableOffset == Live::kTileTableOffset + Live::kTileTableSize &&
                DisplaySnapshot::kRampSideTableCopyOffset == DisplaySnapshot::kTileTableCopyOffset + DisplaySnapshot::kTileTableSize);
  // Taking the marks also clears them, so blocks taken here must be copied in this same call; no
  // later hand-over would pick them up.
  const Live::ChangedBlocks changed = g_device.TakeChangedBlocks();
  // The const view matters: the non-const Bytes() would mark every block again and turn the next
  // hand-over into a full copy.
  const rex::ByteView live = std::as_const(g_device).Bytes();
  const rex::MutableByteView snap = g_snapshot.Bytes();
  // Copies the overlap of one block with the range [from, end), or nothing when they do not meet.
  // The block at 0x9000 also holds displayEnable and the layer registers, so for the tile table a
  // is 0x9012 and b is 0x9040: 46 bytes go to the start of its copy.
  auto copy = [&](uint32_t from, uint32_t end, uint32_t first, uint32_t to) {
    const uint32_t a = std::max(from, first), b = std::min(end, first + Live::kChangeBlockBytes);
    if (a < b) snap.Write(to + (a - from), live.data() + a, b - a);
  };
  for (uint32_t w = 0; w < changed.size(); ++w) {
    // Visits the set bits from lowest to highest; bits & (bits - 1) drops the one just handled.
    for (uint64_t bits = changed[w]; bits != 0; bits &= bits - 1) {
      const uint32_t block = 64 * w + static_cast<uint32_t>(std::countr_zero(bits));
      // A whole writable view sets all 64 bits of each word, but there are 706 blocks in 12 words,
      // so bits for blocks 706 to 767 stand for nothing.
      if (block >= Live::kChangeBlocks) break;
      const uint32_t first = block * Live::kChangeBlockBytes;
      copy(Live::kDisplayRamOffset, Live::kDisplayRamSize, first, DisplaySnapshot::kDisplayRamCopyOffset);
      copy(Live::kTileTableOffset, kTablesEnd, first, DisplaySnapshot::kTileTableCopyOffset);
    }
  }
}

}  // namespace

DisplayDeviceState& BoardDisplayState() { return g_device; }
DisplaySnapshot& GetDisplaySnapshot() { return g_snapshot; }

// Filling through the whole writable view also marks all copied blocks, so the next hand-over
// copies the tables in full. The snapshot's ring indices and set count return to 0 as well.
void ClearDisplayRecords() {
  g_device.Bytes().Fill(0, 0, DisplayDeviceState::kSize);
  g_snapshot.Bytes().Fill(0, 0, DisplaySnapshot::kSize);
}

uint8_t* GetDescriptorFlagByte() { return GetGeometryRam().data() + kDescriptorFlagOffset; }

void InitBoardDevices() {
  const uint32_t size = CallUpper(DisplayServices().tileBufferSize);
  // A size of 0 skips the allocation and ends in the same error path as a full heap; start-up goes
  // on in both cases.
  const uint32_t buffer = size ? title::memory::HeapAllocate(6, size, kTileBufferTag, 0) : 0;
  if (buffer != 0) {
    CallUpper(DisplayServices().initTileRenderer, buffer, size);
  } else {
    rex::log::Error(kBoardDisplayLog, "no tile buffer of {} bytes; the tile layers stay empty", size);
  }
  ClearDisplayRecords();
  // Must follow the clearing, which would otherwise leave displayEnable at 0 and hide the layers
  // at each hand-over.
  g_device.SetByte(DisplayDeviceState::kDisplayEnableOffset, 1);
}

void InitDisplayTables() {
  CallUpper(DisplayServices().initDisplayLists);
  ResetGeometryRam();
  ClearTextureChangeCounters();
}

// Fills both records so that the value is in the snapshot at once and the next hand-over does not
// bring back older live entries. The 4096 entries cover bytes 0x0000 to 0x1FFF.
void ClearColourTables(uint16_t value) {
  const rex::MutableByteView copy = g_snapshot.Bytes();
  for (uint32_t i = 0; i < 4096; ++i) copy.SetBe16(DisplaySnapshot::kDisplayRamCopyOffset + 2 * i, value);
  const rex::MutableByteView live = g_device.Bytes();
  for (uint32_t i = 0; i < 4096; ++i) live.SetBe16(DisplayDeviceState::kDisplayRamOffset + 2 * i, value);
}

void FlushDisplayTableChanges() {
  // The flags are passed before they are cleared. patternsPending is left alone: patterns written
  // since the last hand-over wait for the next one to latch them.
  CallUpper(DisplayServices().updateTileTextures, g_device.Byte(DisplayDeviceState::kPatternsChangedOffset),
            g_device.Byte(DisplayDeviceState::kTablesChangedOffset), g_snapshot);
  g_device.SetByte(DisplayDeviceState::kPatternsChangedOffset, 0);
  g_device.SetByte(DisplayDeviceState::kTablesChangedOffset, 0);
}

// Edits the set at the write index in place, so the live registers must already be copied there; a
// later copy would undo the hiding.
void ProcessDisplaySnapshot() {
  const uint32_t set = g_snapshot.WriteIndex();
  if (g_device.Byte(DisplayDeviceState::kDisplayEnableOffset) == 0) {
    for (uint32_t k = 0; k < 4; ++k) g_snapshot.SetLayerRegister(set, 4 + k, 0x8000);
  } else {
    // Hiding only ever adds bit 15.
    for (uint32_t k = 0; k < 4; ++k)
      if (g_device.LayerHidden(k))
        g_snapshot.SetLayerRegister(set, 4 + k, static_cast<uint16_t>(g_snapshot.LayerRegister(set, 4 + k) | 0x8000));
  }
  // Moves pending to changed and never clears changed here, so a change survives several
  // hand-overs until FlushDisplayTableChanges reports it.
  if (g_device.Byte(DisplayDeviceState::kPatternsPendingOffset)) {
    g_device.SetByte(DisplayDeviceState::kPatternsChangedOffset, 1);
    g_device.SetByte(DisplayDeviceState::kPatternsPendingOffset, 0);
  }
}

void SnapshotDisplayState() {
  // The ring moves in this call, so the write index must be read after it; read earlier, it would
  // name the previous frame's set.
  CallUpper(DisplayServices().queueTileUpload, g_snapshot);
  const uint32_t set = g_snapshot.WriteIndex();
  CopyWrittenTables();
  // A set index of 2 or more has no set: no registers are copied.
  for (uint32_t r = 0; r < 8; ++r) g_snapshot.SetLayerRegister(set, r, g_device.LayerRegister(r));
  ProcessDisplaySnapshot();
}

void SetDisplayControlFlags(int32_t layer0, int32_t layer1, int32_t layer2, int32_t layer3) {
  const int32_t values[4] = {layer0, layer1, layer2, layer3};
  for (uint32_t k = 0; k < 4; ++k) {
    // The flags act on the mode registers in ProcessDisplaySnapshot, so a change shows from the
    // next hand-over on. Flag k there belongs to register R4 + k, which is not the readers' layer
    // order: flag 1 hides R5, read as layer 2.
    if (values[k] > 0) g_device.SetByte(DisplayDeviceState::kLayerHiddenOffset + k, 0);
    if (values[k] < 0) g_device.SetByte(DisplayDeviceState::kLayerHiddenOffset + k, 1);
  }
}

// --- readers -------------------------------------------------------------------------------------

uint32_t ReadSnapshotLayerValue(const DisplaySnapshot& snapshot, uint32_t layer) {
  // The order of the tests sets the priority: bit 15 beats bit 13, which beats bit 14. So 0xA000
  // gives 3 and 0x6000 gives 1.
  const uint16_t m = ReadSetMode(snapshot, layer);
  if (m & 0x8000) return 3;
  if (m & 0x2000) return 1;
  if (m & 0x4000) return 2;
  return 0;
}

uint32_t ReadSnapshotLayerValue(uint32_t layer) { return ReadSnapshotLayerValue(g_snapshot, layer); }

// Sign-extends the value word's low bits: 0x01FF is -1 in 9 bits, but 511 when layer 0 or 1 has
// mode bit 14 set. With bit 15 set the result is 0, and ReadSnapshotLayerValueD supplies per-line
// values instead.
int32_t ReadSnapshotLayerValueB(uint32_t layer) {
  const uint16_t v = ReadSetValue(layer);
  if (v & 0x8000) return 0;
  const bool wide = layer <= 1 && (ReadSetMode(layer) & 0x4000) != 0;
  const int32_t bits = wide ? (v & 0x3FF) : (v & 0x1FF);
  const int32_t sign = wide ? 0x200 : 0x100;
  return bits & sign ? bits - 2 * sign : bits;
}

int32_t ReadSnapshotLayerValueC(uint32_t layer) { return LineTableBase(g_snapshot, layer); }

// Returns 0 and leaves the destination untouched unless bit 15 of the value word is set; returns 1
// otherwise, even if the destination was too short for count entries.
uint32_t ReadSnapshotLayerValueD(const DisplaySnapshot& snapshot, uint32_t layer, rex::ByteView table,
                                 rex::MutableByteView destination, uint32_t count) {
  if ((ReadSetValue(snapshot, layer) & 0x8000) == 0) return 0;
  const int32_t base = LineTableBase(snapshot, layer);
  for (uint32_t k = 0; k < count && 2 * size_t{k} < destination.size(); ++k) {
    // The unsigned sum wraps and the mask keeps it within 512 entries, so a negative base counts
    // back from the end: a mode field of 2 gives base -2 and entries 510, 511, 0, 1.
    const uint32_t entry = (static_cast<uint32_t>(base) + k) & 0x1FF;
    // Copied as stored; entries past the table read 0, halfwords past the destination are dropped.
    destination.SetU8(2 * size_t{k}, table.U8(2 * entry));
    destination.SetU8(2 * size_t{k} + 1, table.U8(2 * entry + 1));
  }
  return 1;
}

uint32_t ReadSnapshotLayerValueD(uint32_t layer, rex::ByteView table, rex::MutableByteView destination,
                                 uint32_t count) {
  return ReadSnapshotLayerValueD(g_snapshot, layer, table, destination, count);
}

uint32_t ReadSnapshotLayerValueE(uint32_t layer) {
  // Needed because any other number would fall through to R2 below. Layers share registers in
  // pairs here, unlike in kLayerRegister.
  if (layer > 3) return 0;
  const uint32_t reg = (layer == 0 || layer == 2) ? 0 : 2;
  return (g_snapshot.LayerRegister(g_snapshot.ReadIndex(), reg) >> 15) & 1;
}

}  // namespace title::board
