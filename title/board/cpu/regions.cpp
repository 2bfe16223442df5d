/*
 * Gives the board's seven regions their memory, fills them from files and maps emulated addresses
 * onto them. Services and descriptors are set first; SetUpMemoryRegions then allocates the blocks
 * and opens the files, and ConvertLoadedRegions is polled until it stops returning kPending. All
 * of this works on file-level state: the allocation stores a view per region, and the conversion,
 * the address helpers and the bus read window go through those views.
 */
#include "title/board/cpu/regions.h"

#include <memory>
#include <vector>

#include "rex/base/clamped_bytes.h"
#include "title/board/bus/board_memory.h"
#include "title/board/bus/memory_bus.h"
#include "title/board/cpu/cpu_log.h"

namespace title::board {
namespace {

// Blocks from the host heap, for builds without the title's heaps (tests, tools).
class HostRegionAllocator final : public RegionAllocator {
 public:
  rex::MutableByteView Allocate(uint32_t size, uint32_t) override {
    // When the vector grows it moves the owning pointers, not the bytes, so views handed out
    // earlier stay valid. Blocks are not freed one by one: another set-up adds new ones beside the
    // old.
    blocks_.push_back(std::make_unique<uint8_t[]>(size));
    return {blocks_.back().get(), size};
  }

 private:
  std::vector<std::unique_ptr<uint8_t[]>> blocks_;
};

HostRegionAllocator& HostAllocator() {
  static HostRegionAllocator allocator;
  return allocator;
}

RegionAllocator* g_allocator = nullptr;
RegionFileLoader* g_loader = nullptr;
std::array<RegionDescriptor, kRegionCount> g_descriptors = {
    kRegionDescriptors[0], kRegionDescriptors[1], kRegionDescriptors[2], kRegionDescriptors[3],
    kRegionDescriptors[4], kRegionDescriptors[5], kRegionDescriptors[6]};
// Views only; the memory belongs to the allocator or, for region 0, to the board.
std::array<rex::MutableByteView, kRegionCount> g_region_base{};
std::string g_load_error;
uint8_t g_cpu_run_flag = 0;
std::span<const CodeRange> g_code_ranges;

struct RegionWindow {
  uint32_t region;
  uint32_t start;
  uint32_t end;  // exclusive
};
// Regions 4 and 5 have no window here and are reached by offset through the helpers below.
constexpr RegionWindow kRegionWindows[] = {
    {1, 0x6400000, 0x6500000},
    {2, 0x6C00000, 0x6D00000},
    {3, 0x2000000, 0x3000000},
};

// The caller reports the failure (the boot ends with one line naming the file).
RegionLoadResult Fail(std::string message) {
  g_load_error = std::move(message);
  return RegionLoadResult::kFailed;
}

// Region read window: the region's bytes in i960 order, clamped to the region; an address
// that translates to nothing leaves the destination alone.
void RegionRead8(uint8_t* dst, uint32_t a) {
  const auto p = TranslateRegionAddress(a, 1);
  if (p.size()) *dst = p.U8(0);
}
void RegionRead16(uint16_t* dst, uint32_t a) {
  const auto p = TranslateRegionAddress(a, 2);
  if (p.size()) *dst = static_cast<uint16_t>(rex::LoadLeClamped(p, 0, 2));
}
// N is the number of 32-bit words, 1 to 4 for the bus's 32- to 128-bit reads. When the address has
// no memory, none of the N words is written.
template <uint32_t N>
void RegionReadWords(uint32_t* dst, uint32_t a) {
  const auto p = TranslateRegionAddress(a, 4 * N);
  if (!p.size()) return;
  for (uint32_t k = 0; k < N; ++k) dst[k] = rex::LoadLeClamped(p, 4 * k, 4);
}

}  // namespace

void SetRegionServices(RegionAllocator* allocator, RegionFileLoader* loader) {
  g_allocator = allocator;
  g_loader = loader;
}

void SetRegionDescriptors(std::span<const RegionDescriptor, kRegionCount> descriptors) {
  for (uint32_t i = 0; i < kRegionCount; ++i) g_descriptors[i] = descriptors[i];
}

const RegionDescriptor& GetRegionDescriptor(uint32_t i) { return g_descriptors[i < kRegionCount ? i : 0]; }

rex::MutableByteView GetRegionBase(uint32_t i) { return i < kRegionCount ? g_region_base[i] : rex::MutableByteView{}; }

void AllocateMemoryRegions() {
  RegionAllocator& allocator = g_allocator ? *g_allocator : HostAllocator();
  for (uint32_t i = 0; i < kRegionCount; ++i) {
    const RegionDescriptor& d = g_descriptors[i];
    if (i == 0) {
      // The program image is the board's own block; a larger descriptor size is cut to it.
      const rex::MutableByteView image = GetProgramImageBase();
      g_region_base[0] = image.Sub(0, d.size);
    } else if (d.size == 0) {
      g_region_base[i] = {};
    } else {
      rex::MutableByteView block = allocator.Allocate(d.size, d.tag);
      // A block that is too short counts as no block. The region stays empty, and a non-empty file
      // for it later fails the size check in ConvertLoadedRegions.
      if (block.size() < d.size) {
        LogCpuF(CpuLogLevel::kError, "memory region {} ({} bytes) could not be allocated", i, d.size);
        block = {};
      }
      // Files may be shorter than their region, and the part they don't fill has to read as zero.
      block.Fill(0, 0, block.size());
      g_region_base[i] = block;
    }
  }
}

void StartRegionLoads() {
  // Without a loader this does nothing; ConvertLoadedRegions reports the failure when it is
  // polled.
  if (!g_loader) return;
  for (uint32_t i = 0; i < kRegionCount; ++i) {
    if (g_descriptors[i].name) g_loader->Open(i, g_descriptors[i].name, kRegionOpenFlags);
  }
}

void SetUpMemoryRegions() {
  g_load_error.clear();
  AllocateMemoryRegions();
  StartRegionLoads();
}

// Works in three passes: wait until no file is busy, check them all, then copy. Since the checks
// come before the first write, a failure leaves the regions unchanged and the requests open. Stop
// polling after kDone: the file layer's loader then reports its closed requests as kUnused, which
// would count as a failed load.
RegionLoadResult ConvertLoadedRegions() {
  if (!g_loader) return Fail("memory regions: no file layer to load the region files");
  for (uint32_t i = 0; i < kRegionCount; ++i) {
    if (g_descriptors[i].name && g_loader->State(i) == RegionFileState::kBusy) return RegionLoadResult::kPending;
  }
  for (uint32_t i = 0; i < kRegionCount; ++i) {
    const RegionDescriptor& d = g_descriptors[i];
    if (!d.name) continue;
    const RegionFileState state = g_loader->State(i);
    if (state != RegionFileState::kComplete) {
      return Fail(fmt::format("memory region file \"{}\" could not be loaded", d.name));
    }
    const size_t n = g_loader->Data(i).size();
    // A file of exactly the region's size is accepted.
    if (n > g_region_base[i].size()) {
      return Fail(fmt::format("memory region file \"{}\" is {} bytes, larger than its region ({} bytes)",
                              d.name, n, g_region_base[i].size()));
    }
  }
  for (uint32_t i = 0; i < kRegionCount; ++i) {
    if (!g_descriptors[i].name) continue;
    const rex::ByteView src = g_loader->Data(i);
    const rex::MutableByteView dst = g_region_base[i];
    const size_t n = src.size();
    // Regions 0 to 3 keep the file's byte order, region 5 has its halfwords swapped, and regions 4
    // and 6 their 32-bit words.
    if (i <= 3) {
      dst.Write(0, src.data(), n);
    } else if (i == 5) {
      // An odd last byte is dropped: of 5 bytes, 4 are converted and the fifth place stays zero.
      for (size_t k = 0; k + 2 <= n; k += 2) dst.SetLe16(k, rex::LoadBe16(src.data() + k));
    } else {
      // An incomplete last word is dropped: a 10-byte file gives two words, and its last two bytes
      // are not stored.
      for (size_t k = 0; k + 4 <= n; k += 4) dst.SetLe32(k, rex::LoadBe32(src.data() + k));
    }
  }
  for (uint32_t i = 0; i < kRegionCount; ++i) g_loader->Close(i);
  return RegionLoadResult::kDone;
}

RegionLoadResult ForwardConvertLoadedRegions() { return ConvertLoadedRegions(); }

const std::string& GetRegionLoadError() { return g_load_error; }

// The size is ignored, so the view can be shorter than the access and the caller must clamp its
// reads.
rex::MutableByteView TranslateRegionAddress(uint32_t address, uint32_t) {
  for (const RegionWindow& w : kRegionWindows) {
    if (address >= w.start && address < w.end) {
      // The region's block, limited to its window.
      const rex::MutableByteView base = g_region_base[w.region].Sub(0, w.end - w.start);
      // An address inside the window but past a smaller region gives an empty view: with 0x100
      // bytes in region 1, 0x64000FF has one byte left and 0x6400100 none.
      return base.Sub(address - w.start);
    }
  }
  return {};
}

rex::MutableByteView ForwardTranslateRegionAddress(uint32_t address, uint32_t size) {
  return TranslateRegionAddress(address, size);
}

rex::MutableByteView GetRegionFourPointer(uint32_t offset) { return g_region_base[4].Sub(offset); }
rex::MutableByteView GetRegionFivePointer(uint32_t offset) { return g_region_base[5].Sub(offset); }

// Word 0x800002 is byte offset 8. An address below 0x800000 wraps to a huge offset, as 0x7FFFFF
// does to 0xFFFFFFFC, and so ends beyond the region.
rex::MutableByteView WordAddressToRegionFour(uint32_t x) { return GetRegionFourPointer((x - 0x800000u) * 4u); }

rex::MutableByteView HalfwordAddressToRegionFive(uint32_t x) {
  // Addresses from 0x400000 up fold onto those 0x200000 lower: 0x400003 becomes 0x200003, byte
  // offset 0x400006.
  if (x >= 0x400000u) x -= 0x200000u;
  return GetRegionFivePointer(2u * x);
}
rex::MutableByteView HalfwordAddressToRegionFiveB(uint32_t x) { return HalfwordAddressToRegionFive(x); }

rex::MutableByteView GetRegionPointerAt20E0000() {
  const rex::MutableByteView p = TranslateRegionAddress(0x20E0000);
  // Skips the word that ReadRegionWordAt20E0000 reads.
  return p.size() ? p.Sub(4) : rex::MutableByteView{};
}

uint32_t ReadRegionWordAt20E0000() { return TranslateRegionAddress(0x20E0000).Le32(0); }

rex::MutableByteView GetWorkRam() { return GetWorkRamBase(); }
void SetCpuRunFlag(uint8_t value) { g_cpu_run_flag = value; }

// The table must be sorted by start. The walk ends at a zero value or at the first start above the
// address, and the last pair passed wins: with {0x1000, 7} and {0x2000, 9}, 0x2010 gives 9 and
// offset 0x10. Below the first start the result is 0 and the offset is the address itself.
uint32_t LookupRangeTable(std::span<const CodeRange> table, uint32_t address, uint32_t* offset) {
  uint32_t value = 0;
  uint32_t start = 0;
  for (const CodeRange& pair : table) {
    if (pair.value == 0 || pair.start > address) break;
    start = pair.start;
    value = pair.value;
  }
  *offset = address - start;
  return value;
}

// Keeps a view, not a copy, so the table must outlive the lookups.
void SetCodeRangeTable(std::span<const CodeRange> table) { g_code_ranges = table; }

uint32_t FindCodeRangeEntry(uint32_t address, uint32_t* offset) {
  return LookupRangeTable(g_code_ranges, address, offset);
}

void InstallRegionWindows() {
  const BusPage page{&RegionRead8, &IgnoreBusWrite8, &RegionRead16, &IgnoreBusWrite16,
                     &RegionReadWords<1>, &IgnoreBusAccess, &RegionReadWords<2>, &IgnoreBusAccess,
                     &RegionReadWords<3>, &IgnoreBusAccess, &RegionReadWords<4>, &IgnoreBusAccess};
  // One set of handlers serves all these pages because each read finds its region from the
  // address.
  for (uint32_t p = 32; p <= 48; ++p) SetBusPage(p, page);
}

}  // namespace title::board
