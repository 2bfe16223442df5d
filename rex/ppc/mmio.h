// Memory-mapped 64 KB windows of the guest address space, reached by translated code through
// MMIOLoad32 and MMIOStore32. Values cross as the guest sees them (big-endian words).
#pragma once

#include <cstdint>
#include <functional>

namespace rex::ppc {

inline constexpr uint32_t kMmioWindowSize = 0x10000;

struct MmioWindow {
  std::function<uint32_t(uint32_t offset)> load;
  std::function<void(uint32_t offset, uint32_t value)> store;
};

// Registers the window at base (64 KB aligned); a second registration replaces the first.
bool RegisterMmioWindow(uint32_t base, MmioWindow window);
void UnregisterMmioWindow(uint32_t base);
bool IsMmioWindow(uint32_t address);

// An access outside every registered window reads 0 and writes nothing (logged once per window).
uint32_t MMIOLoad32(uint32_t address);
void MMIOStore32(uint32_t address, uint32_t value);

}  // namespace rex::ppc
