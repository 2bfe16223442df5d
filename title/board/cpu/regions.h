// The board's seven emulated memory regions: allocation, loading through file requests,
// byte-order conversion, address translation, the region read window and the helpers
// through which the display-list processing reaches them.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "rex/base/byte_order.h"
#include "title/board/board.h"
#include "title/board/board_values.h"
#include "title/board/cpu/cpu_constants.h"

namespace title::board {

// Where region blocks come from: heap kind 6 with the region's tag and no alignment
// request. The block is not cleared by the allocator.
class RegionAllocator {
 public:
  virtual ~RegionAllocator() = default;
  virtual rex::MutableByteView Allocate(uint32_t size, uint32_t tag) = 0;
};

enum class RegionFileState { kUnused, kBusy, kComplete, kFailed };

// The file requests of the region loads, one per region.
class RegionFileLoader {
 public:
  virtual ~RegionFileLoader() = default;
  virtual void Open(uint32_t region, const char* name, uint32_t flags) = 0;
  virtual RegionFileState State(uint32_t region) const = 0;
  // The loaded bytes while the request is complete, else empty.
  virtual rex::ByteView Data(uint32_t region) const = 0;
  // Cancels the request and releases its buffer.
  virtual void Close(uint32_t region) = 0;
};

// The allocator and loader the region set-up uses (neither is owned). Without an allocator
// blocks come from the host heap.
void SetRegionServices(RegionAllocator* allocator, RegionFileLoader* loader);

// Descriptor i; 7 or more gives descriptor 0.
const RegionDescriptor& GetRegionDescriptor(uint32_t i);
// The block of region i (empty when it has none).
rex::MutableByteView GetRegionBase(uint32_t i);

void AllocateMemoryRegions();
void StartRegionLoads();
void SetUpMemoryRegions();

enum class RegionLoadResult : uint8_t { kPending = 0, kDone = 1, kFailed = 2 };
// Polled once per frame during boot. A region file that fails to load, or that is larger
// than its region, fails the boot (GetRegionLoadError names the file; the caller logs it)
// instead of being polled for ever.
RegionLoadResult ConvertLoadedRegions();
RegionLoadResult ForwardConvertLoadedRegions();
// The message of the last failed conversion.
const std::string& GetRegionLoadError();

// Location of an emulated address of a data region (region 1: 0x6400000-0x64FFFFF, region 2:
// 0x6C00000-0x6CFFFFF, region 3: 0x2000000-0x2FFFFFF): the rest of the region from there,
// or empty when no window holds the address or its region has no memory there.
rex::MutableByteView TranslateRegionAddress(uint32_t address, uint32_t size = 0);
// For a handler that reads a ROM region through its window; none in the title does.
rex::MutableByteView ForwardTranslateRegionAddress(uint32_t address, uint32_t size = 0);

// Region helpers; each returns the rest of its region from the location, empty beyond it. The
// ones the display-list processing reads are in title/board/board.h.
rex::MutableByteView GetRegionFourPointer(uint32_t offset);
rex::MutableByteView GetRegionFivePointer(uint32_t offset);
rex::MutableByteView HalfwordAddressToRegionFiveB(uint32_t halfword_address);

// For a hook that reaches the work RAM directly; none in the title does.
rex::MutableByteView GetWorkRam();
void SetCpuRunFlag(uint8_t value);

uint32_t LookupRangeTable(std::span<const CodeRange> table, uint32_t address, uint32_t* offset);
uint32_t FindCodeRangeEntry(uint32_t address, uint32_t* offset);

// Installs the region read window on pages 32-47 (region 3) and 48 (regions 1 and 2).
void InstallRegionWindows();

}  // namespace title::board
