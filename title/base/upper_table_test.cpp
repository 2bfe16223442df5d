// The slot lists of the tables of calls up: a list is held to its record at compile time, and
// the check names each empty slot with its table.
#include "title/base/upper_table.h"

#include <gtest/gtest.h>

namespace title::base {
namespace {

struct ThreeSlots {
  int (*first)() = nullptr;
  void (*second)(int) = nullptr;
  bool (*third)(const char*) = nullptr;
};

int One() { return 1; }
bool Yes(const char*) { return true; }

constexpr UpperSlot<ThreeSlots> kEvery[] = {ZQR_UPPER_SLOT(ThreeSlots, first), ZQR_UPPER_SLOT(ThreeSlots, second),
                                            ZQR_UPPER_SLOT(ThreeSlots, third)};
constexpr UpperSlot<ThreeSlots> kOneMissing[] = {ZQR_UPPER_SLOT(ThreeSlots, first), ZQR_UPPER_SLOT(ThreeSlots, third)};
constexpr UpperSlot<ThreeSlots> kOneTwice[] = {ZQR_UPPER_SLOT(ThreeSlots, first), ZQR_UPPER_SLOT(ThreeSlots, third),
                                               ZQR_UPPER_SLOT(ThreeSlots, first)};
// In another order the list is as good.
constexpr UpperSlot<ThreeSlots> kReordered[] = {ZQR_UPPER_SLOT(ThreeSlots, third), ZQR_UPPER_SLOT(ThreeSlots, first),
                                                ZQR_UPPER_SLOT(ThreeSlots, second)};
static_assert(NamesEverySlot<ThreeSlots>(kEvery));
static_assert(NamesEverySlot<ThreeSlots>(kReordered));
static_assert(!NamesEverySlot<ThreeSlots>(kOneMissing));
static_assert(!NamesEverySlot<ThreeSlots>(kOneTwice));

TEST(UpperTableTest, NamesEachEmptySlotWithItsTable) {
  std::vector<std::string> unfilled;
  const ThreeSlots whole{.first = One, .second = [](int) {}, .third = Yes};
  AddUnfilledSlots("ThreeSlots", &whole, kEvery, unfilled);
  EXPECT_TRUE(unfilled.empty());
  const ThreeSlots partial{.first = One};
  AddUnfilledSlots("ThreeSlots", &partial, kEvery, unfilled);
  EXPECT_EQ(unfilled, (std::vector<std::string>{"ThreeSlots.second", "ThreeSlots.third"}));
  unfilled.clear();
  AddUnfilledSlots<ThreeSlots>("ThreeSlots", nullptr, kEvery, unfilled);  // not installed
  EXPECT_EQ(unfilled, (std::vector<std::string>{"ThreeSlots.first", "ThreeSlots.second", "ThreeSlots.third"}));
}

}  // namespace
}  // namespace title::base
