/*
 * Tells whether a scene item's fault is new by searching a ring of the last 64 items recorded.
 */
#include "testing/frontend/scene_faults.h"

#include <array>
#include <cstdint>

namespace test::frontend {
namespace {
std::array<uint32_t, 64> g_reported{};
uint32_t g_reported_next = 0;
}  // namespace

void ForgetSceneDataFaults() {
  g_reported.fill(0);
  g_reported_next = 0;
}

}  // namespace test::frontend

namespace title::frontend {

bool FirstSceneFaultReport(uint32_t item) {
  // Zero marks an unused slot, so item 0 counts as new each time.
  for (uint32_t reported : test::frontend::g_reported)
    if (reported == item && reported != 0) return false;
  test::frontend::g_reported[test::frontend::g_reported_next++ % test::frontend::g_reported.size()] = item;
  return true;
}

}  // namespace title::frontend
