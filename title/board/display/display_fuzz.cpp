// Random bus accesses over the display windows (pages 16 and 24), with frame-end hand-overs
// and the readers in between: each 9-byte record picks a page, a width and a direction, an
// address inside the page and a value. Every access must stay inside the records (clean under
// the address and undefined-behaviour checks).
#include <cstddef>
#include <cstdint>

#include "rex/base/byte_order.h"
#include "title/board/bus/memory_bus.h"
#include "title/board/display/display_ram.h"
#include "title/display/display.h"

namespace {

bool g_ready = false;

void Access(uint8_t selector, uint32_t address_bits, uint32_t value) {
  using namespace title::board;
  const uint32_t page = (selector & 1) ? 24 : 16;
  uint32_t offset = address_bits & 0xFFFFF;
  if (selector & 0x80) offset &= 0x1FFFF;  // the busy low part of each page more often
  const uint32_t address = (page << 20) + offset;
  uint32_t words[4] = {value, ~value, value ^ 0x5A5A5A5A, value + 1};
  uint8_t byte = static_cast<uint8_t>(value);
  uint16_t half = static_cast<uint16_t>(value);
  const uint32_t register_value = value;
  const bool write = (selector & 0x40) != 0;
  switch ((selector >> 1) & 7) {
    case 0: write ? BusWrite8(address, &byte) : BusRead8(&byte, address); break;
    case 1: write ? BusWrite16(address, &register_value) : BusRead16(&half, address); break;
    case 2: write ? BusWrite32(address, words) : BusRead32(words, address); break;
    case 3: write ? BusWrite64(address, words) : BusRead64(words, address); break;
    case 4: write ? BusWrite96(address, words) : BusRead96(words, address); break;
    case 5: write ? BusWrite128(address, words) : BusRead128(words, address); break;
    case 6:
      SnapshotDisplayState();
      SetDisplayControlFlags(static_cast<int32_t>(value), static_cast<int32_t>(~value), 1, -1);
      break;
    default: {
      uint8_t out[64];
      (void)ReadSnapshotLayerValue(value & 7);
      (void)ReadSnapshotLayerValueB(value & 7);
      (void)ReadSnapshotLayerValueE(value & 7);
      (void)ReadSnapshotLayerValueD(value & 7, GetDisplaySnapshot().LineTableA(), rex::MutableByteView(out, sizeof out),
                                    (value >> 8) & 0xFF);
      FlushDisplayTableChanges();
      break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace title::board;
  if (!g_ready) {
    ResetMemoryPageTable();
    InstallBoardWindows();
    title::display::InstallBoardDisplayServices();  // the snapshot's ring and the flush are the tile renderer's
    g_ready = true;
  }
  for (size_t i = 0; i + 9 <= size; i += 9)
    Access(data[i], rex::LoadLe32(data + i + 1), rex::LoadLe32(data + i + 5));
  return 0;
}
