/*
 * Routes 32-bit loads and stores to callbacks: clearing the low 16 bits of the address gives the
 * window's base, and those bits become the offset. One mutex guards the windows and the bases
 * already warned about. Find copies the window out under it, so callbacks run unlocked and may
 * register or remove windows themselves.
 */
#include "rex/ppc/mmio.h"

#include <map>
#include <mutex>
#include <set>

#include "rex/base/log.h"

namespace rex::ppc {
namespace {

struct Windows {
  std::mutex mutex;
  std::map<uint32_t, MmioWindow> windows;
  std::set<uint32_t> warned;
};

Windows& Get() {
  static Windows w;
  return w;
}

bool Find(uint32_t address, MmioWindow* out) {
  auto& w = Get();
  std::lock_guard lock(w.mutex);
  auto it = w.windows.find(address & ~(kMmioWindowSize - 1));
  if (it == w.windows.end()) {
    if (w.warned.insert(address & ~(kMmioWindowSize - 1)).second) {
      log::Warning(log::kCpu, "access to unmapped memory-mapped window at {:#010x}", address);
    }
    return false;
  }
  *out = it->second;
  return true;
}

}  // namespace

bool RegisterMmioWindow(uint32_t base, MmioWindow window) {
  if (base & (kMmioWindowSize - 1)) return false;
  auto& w = Get();
  std::lock_guard lock(w.mutex);
  w.windows[base] = std::move(window);
  return true;
}

// An access that found the window before this call holds its own copy and can still run the
// callback afterwards.
void UnregisterMmioWindow(uint32_t base) {
  auto& w = Get();
  std::lock_guard lock(w.mutex);
  w.windows.erase(base);
}

bool IsMmioWindow(uint32_t address) {
  auto& w = Get();
  std::lock_guard lock(w.mutex);
  return w.windows.count(address & ~(kMmioWindowSize - 1)) != 0;
}

uint32_t MMIOLoad32(uint32_t address) {
  MmioWindow window;
  // A registered window may lack a load callback; it then reads 0 without a warning.
  if (!Find(address, &window) || !window.load) return 0;
  return window.load(address & (kMmioWindowSize - 1));
}

void MMIOStore32(uint32_t address, uint32_t value) {
  MmioWindow window;
  if (!Find(address, &window) || !window.store) return;
  window.store(address & (kMmioWindowSize - 1), value);
}

}  // namespace rex::ppc
