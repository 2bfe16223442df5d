// Random bus accesses over the device windows (pages 26-29 and 49) and the coprocessor link
// (pages 8 and 9, with the real coprocessor behind them): each 9-byte record picks a page, a
// width and a direction, an address inside the page and a value. Every access must stay
// inside the windows' storage (clean under the address and undefined-behaviour checks).
#include <cstddef>
#include <cstdint>

#include "rex/base/byte_order.h"
#include "title/board/bus/memory_bus.h"
#include "title/board/copro/copro.h"
#include "title/board/devices/devices.h"
#include "title/board/link/link.h"

namespace {

bool g_ready = false;

void Access(uint8_t selector, uint32_t address_bits, uint32_t value) {
  using namespace title::board;
  static constexpr uint32_t kPages[] = {26, 27, 28, 29, 49, 8, 9, 8};
  const uint32_t page = kPages[selector & 7];
  // Addresses near the interesting ranges are more likely: half the time only the low 20 bits.
  const uint32_t span = page == 49 ? 0x0FFFFFFFu : 0xFFFFFu;
  uint32_t offset = address_bits & span;
  if (selector & 0x80) offset &= 0x1FFFFF;
  const uint32_t address = (page == 49 ? 0x10000000u : page << 20) + offset;
  uint32_t words[4] = {value, ~value, value ^ 0x5A5A5A5A, value + 1};
  uint8_t byte = static_cast<uint8_t>(value);
  uint16_t half = static_cast<uint16_t>(value);
  const uint32_t register_value = value;
  const bool write = (selector & 0x40) != 0;
  switch ((selector >> 3) & 7) {
    case 0: write ? BusWrite8(address, &byte) : BusRead8(&byte, address); break;
    case 1: write ? BusWrite16(address, &register_value) : BusRead16(&half, address); break;
    case 2: write ? BusWrite32(address, words) : BusRead32(words, address); break;
    case 3: write ? BusWrite64(address, words) : BusRead64(words, address); break;
    case 4: write ? BusWrite96(address, words) : BusRead96(words, address); break;
    case 5: write ? BusWrite128(address, words) : BusRead128(words, address); break;
    case 6: UpdateBoardInputPorts(); break;
    default: (void)ReadGeometryTable(value); break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace title::board;
  if (!g_ready) {
    ResetMemoryPageTable();
    InstallDeviceWindows();
    InstallCoproLinkWindows();
    SetUpCoprocessor();
    g_ready = true;
  }
  ResetIoPorts();
  ResetSoundBoardLink();
  ResetGeometryRam();
  ResetCoproLink();
  for (size_t i = 0; i + 9 <= size; i += 9)
    Access(data[i], rex::LoadLe32(data + i + 1), rex::LoadLe32(data + i + 5));
  return 0;
}
