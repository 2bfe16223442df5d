// Collision scenes written as the main CPU's program would write them: sphere centres into the
// shared RAM (big-endian words, through the harness), radii, contact groups, radius scales and
// the pair test's reverse-indexed tables into the data memory.
#pragma once

#include <cstdint>
#include <vector>

#include "testing/copro/copro_harness.h"
#include "title/board/copro/copro.h"

namespace test::copro {

using title::board::CoproPoint;

class SceneBuilder {
 public:
  explicit SceneBuilder(CoproHarness& harness) : h_(harness) {}

  // Sphere i of set s: centre (point i) and previous centre (point 32 + i), radius and group.
  SceneBuilder& Sphere(uint32_t set, uint32_t i, CoproPoint current, CoproPoint previous, float radius,
                       uint32_t group = 0);
  // Radius and group only (the centres come from the point store).
  SceneBuilder& SphereData(uint32_t set, uint32_t i, float radius, uint32_t group = 0);
  // The turned copies (points 64 + i and 96 + i), for tests that do not turn the sets.
  SceneBuilder& Turned(uint32_t set, uint32_t i, CoproPoint current, CoproPoint previous);
  SceneBuilder& RadiusScale(uint32_t set, float scale);
  // The pair test's tables for all 32 spheres of both sets: radii copied from the sets' radius
  // words, set-0 addresses of the scratch copies the pair command makes, set-1 offsets 3i.
  SceneBuilder& PairTables();
  SceneBuilder& Candidates(uint32_t i, uint32_t mask);

  // The words that store the centre of sphere i of the selected set through the current
  // matrix (the point store command and its four parameters).
  static std::vector<uint32_t> StoreCentre(uint32_t i, CoproPoint p);

  uint32_t Candidate(uint32_t i) const;
  uint32_t Refined(uint32_t i) const;
  uint32_t GroupRow(uint32_t w) const;

 private:
  CoproHarness& h_;
};

}  // namespace test::copro
