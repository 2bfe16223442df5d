/*
 * Turns sphere numbers into word addresses and writes through the harness, keeping no scene of its
 * own. In shared memory a set is four runs of 32 three-word points: current, previous, turned
 * current and turned previous, at words 0, 96, 192 and 288 from its base. PairTables must follow
 * the calls that set radii, because it reads them back.
 */
#include "testing/copro/scene_builder.h"

#include "title/board/copro/copro_constants.h"
#include "testing/copro/copro_numbers.h"

namespace test::copro {

using namespace title::board;

namespace {
// Pass set as 0 or 1: here any nonzero value picks the second table, but the data memory offsets
// grow by 0x100 * set.
uint32_t SetBase(uint32_t set) { return set ? kPointTable1 : kPointTable0; }
}  // namespace

SceneBuilder& SceneBuilder::Sphere(uint32_t set, uint32_t i, CoproPoint current, CoproPoint previous,
                                   float radius, uint32_t group) {
  const uint32_t base = SetBase(set);
  // Keep i below 32: sphere 5 fills words 15 to 17 and 111 to 113, while i = 32 would land on word
  // 96, the previous centre of sphere 0.
  h_.SetSharedFloat(base + 3 * i, current.x);
  h_.SetSharedFloat(base + 3 * i + 1, current.y);
  h_.SetSharedFloat(base + 3 * i + 2, current.z);
  h_.SetSharedFloat(base + 96 + 3 * i, previous.x);
  h_.SetSharedFloat(base + 96 + 3 * i + 1, previous.y);
  h_.SetSharedFloat(base + 96 + 3 * i + 2, previous.z);
  return SphereData(set, i, radius, group);
}

SceneBuilder& SceneBuilder::SphereData(uint32_t set, uint32_t i, float radius, uint32_t group) {
  h_.SetDataFloat(kSphereRadiusWord + 0x100 * set + i, radius);
  h_.SetData(kContactGroupWord + 0x100 * set + i, group);
  return *this;
}

SceneBuilder& SceneBuilder::Turned(uint32_t set, uint32_t i, CoproPoint current, CoproPoint previous) {
  const uint32_t base = SetBase(set) + 192;
  h_.SetSharedFloat(base + 3 * i, current.x);
  h_.SetSharedFloat(base + 3 * i + 1, current.y);
  h_.SetSharedFloat(base + 3 * i + 2, current.z);
  h_.SetSharedFloat(base + 96 + 3 * i, previous.x);
  h_.SetSharedFloat(base + 96 + 3 * i + 1, previous.y);
  h_.SetSharedFloat(base + 96 + 3 * i + 2, previous.z);
  return *this;
}

SceneBuilder& SceneBuilder::RadiusScale(uint32_t set, float scale) {
  h_.SetDataFloat(kRadiusScaleWord + 0x100 * set, scale);
  return *this;
}

SceneBuilder& SceneBuilder::PairTables() {
  for (uint32_t n = 0; n < 32; ++n) {
    // Sphere 0 goes to entry 32 and sphere 31 to entry 1; the index never reaches entry 0.
    h_.SetData(kPairRadiiSet0Word + 32 - n, h_.Data(kSphereRadiusWord + n));
    h_.SetData(kPairAddressSet0Word + 32 - n, kCoproAddressBase + kSweepStartCellsWord + 3 * n);
    h_.SetData(kPairRadiiSet1Word + 32 - n, h_.Data(kSphereRadiusWord + 0x100 + n));
    h_.SetData(kPairOffsetSet1Word + 32 - n, 3 * n);
  }
  return *this;
}

SceneBuilder& SceneBuilder::Candidates(uint32_t i, uint32_t mask) {
  h_.SetShared(kCandidateTableWord + i, mask);
  return *this;
}

std::vector<uint32_t> SceneBuilder::StoreCentre(uint32_t i, CoproPoint p) {
  // The last word is a word offset, not a sphere number: sphere 5 gives 15.
  return {kCoproStorePointCommand, F(p.x), F(p.y), F(p.z), 3 * i};
}

uint32_t SceneBuilder::Candidate(uint32_t i) const { return h_.Shared(kCandidateTableWord + i); }
uint32_t SceneBuilder::Refined(uint32_t i) const { return h_.Shared(kRefinedCandidateTableWord + i); }
uint32_t SceneBuilder::GroupRow(uint32_t w) const { return h_.Shared(kGroupContactTableWord + w); }

}  // namespace test::copro
