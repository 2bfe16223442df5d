// Random board regions and list tables through the geometry loads and the boot table job's
// body: every strip, stream and preload entry must be read inside the memory that holds it, and
// every build must end. Input: eight bytes of keys and choices, then the bytes that fill region
// 4, region 5, the preload list and the two tables in turn.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "rex/base/byte_order.h"
#include "rex/base/log.h"
#include "testing/kernel/kernel_fake.h"
#include "rex/memory/guest_arena.h"
#include "title/board/cpu/cpu_constants.h"
#include "title/board/cpu/regions.h"
#include "title/memory/memory_constants.h"
#include "title/memory/memory.h"
#include "title/display/display_list/display_list.h"

namespace {

using namespace title::display;

constexpr title::board::RegionDescriptor kRegions[7] = {
    {nullptr, 0, 0x10},       {nullptr, 0, 0x11},      {nullptr, 0, 0x12}, {nullptr, 0xE0400, 0x13},
    {nullptr, 0x2000, 0x14}, {nullptr, 0x2000, 0x15}, {nullptr, 0, 0x16},
};
constexpr title::memory::HeapDescriptor kHeaps[4] = {
    {0, 1u << 20, 32, "fuzz.system"},
    {2, 1u << 20, 32, title::memory::kWriteCombinedHeapName},
    {4, 1u << 20, 128, "fuzz.gpu"},
    {6, 48u << 20, 32, "fuzz.main"},
};

void Fill(rex::MutableByteView view, const uint8_t*& data, size_t& size) {
  const size_t n = std::min(view.size(), size);
  std::memcpy(view.data(), data, n);
  std::memset(view.data() + n, 0, view.size() - n);
  data += n;
  size -= n;
}

// Keys that mostly land in the regions and tables, sometimes anywhere.
uint32_t WordAddress(uint8_t choice, uint16_t low) {
  switch (choice & 3) {
    case 0: return 0x800000u + low % 0x900u;
    case 1: return 0x7F00u + low % 0x100u;
    case 2: return low;
    default: return static_cast<uint32_t>(low) << 12;
  }
}
uint32_t HalfwordAddress(uint8_t choice, uint16_t low) {
  switch (choice & 3) {
    case 0: return low % 0x1100u;
    case 1: return 0x800000u + low;
    case 2: return 0x400000u + low;
    default: return static_cast<uint32_t>(low) << 8;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static rex::memory::GuestArena* arena = [] {
    rex::log::SetConsoleEnabled(false);
    rex::log::SetThreshold(rex::log::Level::kOff);
    auto* a = new rex::memory::GuestArena();
    rex::memory::SetCurrentArena(a);
    rex::kernel::ResetKernelForTest();
    title::memory::SetHeapDescriptors(kHeaps);
    title::memory::InitMemoryManager();
    title::board::SetRegionDescriptors(kRegions);
    title::board::SetRegionServices(nullptr, nullptr);
    title::board::AllocateMemoryRegions();
    InitDisplayListSystem();
    return a;
  }();
  (void)arena;
  if (size < 8) return 0;
  const uint8_t* keys = data;
  data += 8;
  size -= 8;
  DisplayListWorkBuffer& work = *DisplayListWork();
  Fill(title::board::GetRegionBase(4), data, size);
  Fill(title::board::GetRegionBase(5), data, size);
  Fill(title::board::GetRegionBase(3).Sub(0xE0000), data, size);
  Fill(rex::MutableByteView(reinterpret_cast<uint8_t*>(work.listWordTable.data() + 0x7F00), 0x100 * 4), data, size);
  Fill(rex::MutableByteView(reinterpret_cast<uint8_t*>(work.listHalfwordTable.data()), 0x800), data, size);
  if ((keys[0] & 0x80) != 0) {
    DisplayListJobMain();
  } else {
    AllocateDisplayListAuxBuffers(work, false);
  }
  const PreparedKey key{WordAddress(keys[0], rex::LoadLe16(keys + 1)), HalfwordAddress(keys[3], rex::LoadLe16(keys + 4)),
                        HalfwordAddress(keys[6], static_cast<uint16_t>(keys[7] << 4))};
  LoadObjectGeometry(work, work.scratch, key, 0xFFFFFFFF);
  // What the conversion may rely on: every kept index lies inside its array.
  const PreparedGeometry& g = work.scratch;
  for (uint32_t i = 0; i < g.polygons.count; ++i) {
    const GeometryPolygon& p = g.polygons[i];
    if (p.cornerA >= g.positions.count || p.cornerB >= g.positions.count || p.cornerC >= g.positions.count ||
        p.cornerD >= g.positions.count || p.normalIndex >= std::max(g.normals.count, 1u) ||
        p.texCoordIndex >= std::max(g.texCoords.count, 1u)) {
      __builtin_trap();
    }
  }
  for (const PreparedEntry& e : work.preparedEntries) {
    for (uint32_t i = 0; i < e.geometry.polygons.count; ++i) {
      const GeometryPolygon& p = e.geometry.polygons[i];
      if (p.cornerA >= e.geometry.positions.count) __builtin_trap();
    }
  }
  return 0;
}
