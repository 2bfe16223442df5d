// The board's memory bus. Every data access of the emulated i960 goes through one of the
// twelve bus operations below: the address picks one of 64 pages, the operation picks the
// handler slot of that page, and the handler decides what the address means (plain memory
// or a device window). Values travel between the CPU and the handlers as plain numbers in
// transfer buffers; the handlers convert to and from the bytes of emulated memory.
#pragma once

#include <array>
#include <cstdint>

namespace title::board {

// Transfer-buffer handlers. A read handler gets (destination, address), a write handler
// (address, source). Wide accesses carry 2, 3 or 4 consecutive 32-bit values; value k
// belongs to address + 4k. A read handler that does not answer stores nothing. A 16-bit write
// carries the whole 32-bit source value (for `stos` the whole register); the halfword is its
// low 16 bits, and only a window that needs the whole register looks at the rest.
using BusRead8Fn = void (*)(uint8_t* dst, uint32_t address);
using BusWrite8Fn = void (*)(uint32_t address, const uint8_t* src);
using BusRead16Fn = void (*)(uint16_t* dst, uint32_t address);
using BusWrite16Fn = void (*)(uint32_t address, const uint32_t* src);
using BusReadWordsFn = void (*)(uint32_t* dst, uint32_t address);
using BusWriteWordsFn = void (*)(uint32_t address, const uint32_t* src);

// The twelve handler slots of one page, in slot order 0-11 (slots 12-15 of the board's
// table are never used and are not kept).
struct BusPage {
  BusRead8Fn read8;          // slot 0
  BusWrite8Fn write8;        // slot 1
  BusRead16Fn read16;        // slot 2
  BusWrite16Fn write16;      // slot 3
  BusReadWordsFn read32;     // slot 4
  BusWriteWordsFn write32;   // slot 5
  BusReadWordsFn read64;     // slot 6
  BusWriteWordsFn write64;   // slot 7
  BusReadWordsFn read96;     // slot 8
  BusWriteWordsFn write96;   // slot 9
  BusReadWordsFn read128;    // slot 10
  BusWriteWordsFn write128;  // slot 11
  // Whether the page's word reads (read32) and word writes (write32) leave the processor
  // alone: they read and change none of its state (registers, controls, IP, timers,
  // interrupts, stop and halt), no page of this table and no memory the processor runs code
  // from. The processor's run loop makes such an access from inside a block as it stands,
  // without bringing its own fields up to date first or looking for changes after. Off unless
  // the page's installer says so.
  bool read32LeavesCpu = false;
  bool write32LeavesCpu = false;
};

inline constexpr uint32_t kBusPageCount = 64;

// Page rule: addresses below 0x3000000 have 1 MiB pages 0-47, every other address lies in
// one of the 256 MiB pages 48-63.
constexpr uint32_t BusPageOf(uint32_t address) {
  return address < 0x3000000u ? address >> 20 : 48u + (address >> 28);
}

using MemoryPageTableType = std::array<BusPage, kBusPageCount>;
extern MemoryPageTableType MemoryPageTable;

// The page whose every slot ignores the access.
extern const BusPage kIgnoredBusPage;
void IgnoreBusRead8(uint8_t* dst, uint32_t address);
void IgnoreBusWrite8(uint32_t address, const uint8_t* src);
void IgnoreBusRead16(uint16_t* dst, uint32_t address);
void IgnoreBusWrite16(uint32_t address, const uint32_t* src);
void IgnoreBusAccess(uint32_t* dst, uint32_t address);
void IgnoreBusAccess(uint32_t address, const uint32_t* src);

// Puts the board's plain memory handlers back into pages 0, 2 and 5 and the ignoring
// handlers everywhere else. Device windows install themselves afterwards.
void ResetMemoryPageTable();
// Installs the handlers of a device window (or a test double) on one page.
void SetBusPage(uint32_t page, const BusPage& handlers);

inline void BusRead8(uint8_t* dst, uint32_t a) { MemoryPageTable[BusPageOf(a)].read8(dst, a); }
inline void BusWrite8(uint32_t a, const uint8_t* src) { MemoryPageTable[BusPageOf(a)].write8(a, src); }
inline void BusRead16(uint16_t* dst, uint32_t a) { MemoryPageTable[BusPageOf(a)].read16(dst, a); }
inline void BusWrite16(uint32_t a, const uint32_t* src) { MemoryPageTable[BusPageOf(a)].write16(a, src); }
inline void BusRead32(uint32_t* dst, uint32_t a) { MemoryPageTable[BusPageOf(a)].read32(dst, a); }
inline void BusWrite32(uint32_t a, const uint32_t* src) { MemoryPageTable[BusPageOf(a)].write32(a, src); }
inline void BusRead64(uint32_t* dst, uint32_t a) { MemoryPageTable[BusPageOf(a)].read64(dst, a); }
inline void BusWrite64(uint32_t a, const uint32_t* src) { MemoryPageTable[BusPageOf(a)].write64(a, src); }
inline void BusRead96(uint32_t* dst, uint32_t a) { MemoryPageTable[BusPageOf(a)].read96(dst, a); }
inline void BusWrite96(uint32_t a, const uint32_t* src) { MemoryPageTable[BusPageOf(a)].write96(a, src); }
inline void BusRead128(uint32_t* dst, uint32_t a) { MemoryPageTable[BusPageOf(a)].read128(dst, a); }
inline void BusWrite128(uint32_t a, const uint32_t* src) { MemoryPageTable[BusPageOf(a)].write128(a, src); }

}  // namespace title::board
