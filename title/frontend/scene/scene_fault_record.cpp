// The record of the scene items whose faults were reported. This file holds nothing else, so a
// test program that links its own FirstSceneFaultReport (testing/frontend/scene_faults.h) never
// pulls it in.
#include <array>

#include "title/frontend/scene/scene_data.h"

namespace title::frontend {
namespace {
constinit std::array<uint32_t, 64> g_reported{};
constinit uint32_t g_reported_next = 0;
}  // namespace

bool FirstSceneFaultReport(uint32_t item) {
  for (uint32_t reported : g_reported)
    if (reported == item && reported != 0) return false;
  g_reported[g_reported_next++ % g_reported.size()] = item;
  return true;
}

}  // namespace title::frontend
