/*
 * Builds the page table that routes bus accesses to plain memory, and lets callers replace single
 * pages. Its slots are called without a null check, so unanswered accesses go to handlers that do
 * nothing. Resetting rebuilds the whole table, which discards installed device windows; they must
 * be installed again after it.
 */
#include "title/board/bus/memory_bus.h"

#include "title/board/bus/board_memory.h"

namespace title::board {

// The destination keeps its old value, so a caller that needs a defined result must set it before
// the read.
void IgnoreBusRead8(uint8_t*, uint32_t) {}
void IgnoreBusWrite8(uint32_t, const uint8_t*) {}
void IgnoreBusRead16(uint16_t*, uint32_t) {}
void IgnoreBusWrite16(uint32_t, const uint32_t*) {}
void IgnoreBusAccess(uint32_t*, uint32_t) {}
void IgnoreBusAccess(uint32_t, const uint32_t*) {}

namespace {

// IgnoreBusAccess is overloaded on parameter order; the pointer type selects the read or the write
// form.
constexpr BusReadWordsFn kIgnoreRead = &IgnoreBusAccess;
constexpr BusWriteWordsFn kIgnoreWrite = &IgnoreBusAccess;

// The program ROM is read only: its write slots ignore the access.
constexpr BusPage kImagePage{&ReadImage8, &IgnoreBusWrite8, &ReadImage16, &IgnoreBusWrite16,
                             &ReadImage32, kIgnoreWrite, &ReadImage64, kIgnoreWrite,
                             &ReadImage96, kIgnoreWrite, &ReadImage128, kIgnoreWrite};
constexpr BusPage kLowRamPage{&ReadLowRam8, &WriteLowRam8, &ReadLowRam16, &WriteLowRam16,
                              &ReadLowRam32, &WriteLowRam32, &ReadLowRam64, &WriteLowRam64,
                              &ReadLowRam96, &WriteLowRam96, &ReadLowRam128, &WriteLowRam128};
constexpr BusPage kWorkRamPage{&CopyEmulatedByteInto, &WriteEmulatedByteFrom, &ReadWorkRam16,
                               &WriteWorkRam16, &ReadEmulatedWordInto, &WriteWorkRam32,
                               &ReadWorkRam64, &WriteWorkRam64, &ReadWorkRam96, &WriteWorkRam96,
                               &ReadWorkRam128, &WriteWorkRam128};

constexpr MemoryPageTableType DefaultPageTable() {
  MemoryPageTableType table{};
  for (auto& page : table) {
    page = BusPage{&IgnoreBusRead8, &IgnoreBusWrite8, &IgnoreBusRead16, &IgnoreBusWrite16,
                   kIgnoreRead, kIgnoreWrite, kIgnoreRead, kIgnoreWrite,
                   kIgnoreRead, kIgnoreWrite, kIgnoreRead, kIgnoreWrite};
  }
  // Page 1 stays ignored: the second half of the image block answers at 0x200000, not at 0x100000.
  table[0] = kImagePage;
  table[2] = kLowRamPage;
  table[5] = kWorkRamPage;
  return table;
}

}  // namespace

// Copied from page 1 because the default table gives it no memory; choose another page if that
// changes.
const BusPage kIgnoredBusPage = DefaultPageTable()[1];

// Constant-initialised: no constructor runs at start-up.
constinit MemoryPageTableType MemoryPageTable = DefaultPageTable();

void ResetMemoryPageTable() { MemoryPageTable = DefaultPageTable(); }

void SetBusPage(uint32_t page, const BusPage& handlers) {
  // A page number of 64 or more is dropped. The whole entry is replaced, so start from
  // kIgnoredBusPage to leave no slot null.
  if (page < kBusPageCount) MemoryPageTable[page] = handlers;
}

}  // namespace title::board
