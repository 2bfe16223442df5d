/*
 * Checks the machine settings block from set-up through option access to the state reset, using a
 * fixed clock and a known set of title values. The block, run record and option table are globals
 * shared by the tests, so the fixture initialises them again before each one. Options are reached
 * by table position, and their writes are checked in the shared settings word, where each owns a
 * separate bit field. Tests that need other title values or another clock install them and then
 * repeat the initialisation or reset under test.
 */
#include "title/board/machine/machine.h"

#include <gtest/gtest.h>

#include <vector>

#include "testing/board/calendar_clock.h"
#include "testing/title_values/arcade_values.h"
#include "title/board/board.h"

namespace title::board {
namespace {

constexpr uint64_t kFixedTime = 1767225600;  // 2026-01-01 00:00 UTC

class SettingsBlockTest : public ::testing::Test {
 protected:
  // Clock and values are installed before InitMachineSettings, which reads both: the clock for the
  // run record's start time, the values for the binding.
  void SetUp() override {
    test::board::SetCalendarClock([] { return kFixedTime; });
    SetMachineTitleValues(&kStandard);
    InitMachineSettings();
  }
  // A test may have installed a values table from its own stack, so the pointer must be dropped
  // here before anything reads it again.
  void TearDown() override {
    test::board::SetCalendarClock(nullptr);
    SetMachineTitleValues(nullptr);
  }
  static constexpr const MachineTitleValues& kStandard = test::title_values::kStandardMachineValues;
  static MachineSettingsBlock& Block() { return GetMachineSettingsBlock(); }
  // Dereferences the table entry unchecked, so it is usable only after a binding.
  static SettingOption& Option(size_t position) { return *GetSettingOptionTable()[position]; }
};

TEST_F(SettingsBlockTest, BlockAfterSetUp) {
  const MachineSettingsBlock& b = Block();
  EXPECT_EQ(b.header, 0x09091412u);
  EXPECT_EQ(b.markerWord, 0xFFFFFFFFu);
  EXPECT_EQ(b.secondWord, 0u);
  EXPECT_EQ(b.state.header, 0x09081717u);
  EXPECT_EQ(b.state.size, 16692u);
  // Ties the size stored in the block to the real struct, so a changed member or added padding
  // shows up here.
  EXPECT_EQ(sizeof(b.state), 16692u);
  EXPECT_EQ(b.state.areaA, (std::array<uint8_t, 64>{}));
  EXPECT_EQ(b.state.areaC, (std::array<uint8_t, 12>{}));
  for (uint8_t byte : b.state.areaB) ASSERT_EQ(byte, 0);
  for (uint32_t i = 0; i < 3; ++i)
    EXPECT_EQ(b.state.records[i].words, (std::array<uint32_t, 8>{i, 0, 0, 0, 5999, 0, 5998, 0}));
  // The settings word holds each option's default in its field, nothing else.
  uint32_t expected = 0;
  // The lowest bit of each position's field under the standard values; another title may order the
  // fields differently.
  const unsigned shifts[7] = {30, 27, 22, 21, 19, 13, 11};
  for (size_t p = 0; p < 7; ++p) expected |= static_cast<uint32_t>(Option(p).defaultValue) << shifts[p];
  EXPECT_EQ(b.settingsWord, expected);
  // Written out as well, so that a changed default is caught even though the sum above would
  // follow it. Positions 0, 4 and 6 default to 0 and add nothing.
  EXPECT_EQ(b.settingsWord, (2u << 27) | (1u << 22) | (1u << 21) | (4u << 13));
  // The binding's values for positions 0, 2, 3, 4 and 6; 1 and 5 keep their own.
  struct Bound {
    int32_t def, lower, count;
  } bound[7] = {{0, 0, 3}, {kStandard.settingOptions[1].defaultValue, 0, 8}, {1, 0, 4}, {1, 0, 2}, {0, 0, 3},
                {kStandard.settingOptions[5].defaultValue, 0, 8}, {0, 0, 4}};
  for (size_t p = 0; p < 7; ++p) {
    EXPECT_EQ(Option(p).defaultValue, bound[p].def) << p;
    EXPECT_EQ(Option(p).lowerBound, bound[p].lower) << p;
    EXPECT_EQ(Option(p).valueCount, bound[p].count) << p;
    EXPECT_STREQ(Option(p).name, kStandard.settingOptions[p].name);
  }
  const MachineRunRecord& run = GetMachineRunRecord();
  EXPECT_EQ(run.startTime, kFixedTime);
  EXPECT_EQ(run.zero, 0u);
  EXPECT_EQ(run.flag, 1);
}

TEST_F(SettingsBlockTest, ClassesAndOwnValuesAreTheTitles) {
  // Another title's table: position 0 owns bits 11-12 and position 6 bits 30-31; positions 1
  // and 5 keep their own numbers, the binding overwrites those it fills whatever the title says.
  MachineTitleValues other = kStandard;
  // The three sevens must not survive: the binding replaces them with default 0, lower bound 0 and
  // count 3.
  other.settingOptions[0] = {SettingField::k11To12, 7, 7, 7, "first"};
  other.settingOptions[6] = {SettingField::k30To31, 7, 7, 7, "last"};
  // 0x1FD is cut to 0xFD, and its low three bits are 101, so the field receives 5 while
  // defaultValue itself keeps 0x1FD.
  other.settingOptions[1] = {SettingField::k27To29, 0x1FD, 1, 6, "own"};  // only the low byte resets
  SetMachineTitleValues(&other);
  InitMachineSettings();
  EXPECT_EQ(Option(0).defaultValue, 0);
  EXPECT_EQ(Option(0).valueCount, 3);
  EXPECT_STREQ(Option(0).name, "first");
  EXPECT_EQ(Option(1).defaultValue, 0x1FD);
  EXPECT_EQ(Option(1).lowerBound, 1);
  EXPECT_EQ(Option(1).valueCount, 6);
  EXPECT_EQ(Block().settingsWord, (5u << 27) | (1u << 22) | (1u << 21) | (4u << 13));
  // Both defaults are 0, so the word above can't show that the fields swapped places; these writes
  // do, as 3 lands in bits 11-12 and 2 in bits 30-31.
  Option(0).Set(3);
  Option(6).Set(2);
  EXPECT_EQ(Block().settingsWord & 0xC0001800u, (3u << 11) | (2u << 30));
}

TEST_F(SettingsBlockTest, EachOptionAtItsFieldsBounds) {
  struct Field {
    size_t position;
    uint32_t mask;
    uint32_t max;
  } fields[] = {{0, 0xC0000000, 3}, {1, 0x38000000, 7}, {2, 0x00C00000, 3}, {3, 0x00200000, 1},
                {4, 0x00180000, 3}, {5, 0x0000E000, 7}, {6, 0x00001800, 3}};
  for (const auto& f : fields) {
    SCOPED_TRACE(f.position);
    SettingOption& o = Option(f.position);
    // The neighbouring bits are all set and stay so.
    Block().settingsWord = ~f.mask;
    // With all bits outside the field set, filling the field must give all ones; a write that
    // disturbed a neighbour would leave a gap.
    o.Set(f.max);
    EXPECT_EQ(Block().settingsWord, 0xFFFFFFFFu);
    EXPECT_EQ(o.Get(), static_cast<int32_t>(f.max));
    o.Set(0);
    EXPECT_EQ(Block().settingsWord, ~f.mask);
    EXPECT_EQ(o.Get(), 0);
    // For the one-bit field this is Set(2), for a three-bit field Set(8); in both cases the bits
    // inside the field are 0.
    o.Set(f.max + 1);  // one past the field: masked to 0
    EXPECT_EQ(o.Get(), 0);
    o.Set(0x100 | f.max);  // only the low byte counts
    EXPECT_EQ(o.Get(), static_cast<int32_t>(f.max));
    EXPECT_EQ(Block().settingsWord, 0xFFFFFFFFu);
    // At the upper bound.
    EXPECT_EQ(o.Equals(f.max), 1u);
    EXPECT_EQ(o.Equals(0x100 | f.max), 1u);
    EXPECT_EQ(o.Equals(f.max - 1), 0u);
    EXPECT_EQ(o.LessThan(f.max), 0u);
    // Comparison arguments are cut to a byte but not to the field's width. At position 3 the
    // stored 1 is less than 2, although Set(2) would store 0.
    EXPECT_EQ(o.LessThan(f.max + 1), 1u);
    EXPECT_EQ(o.LessOrEqual(f.max), 1u);
    EXPECT_EQ(o.LessOrEqual(f.max - 1), 0u);
    EXPECT_EQ(o.GreaterThan(f.max - 1), 1u);
    EXPECT_EQ(o.GreaterThan(f.max), 0u);
    EXPECT_EQ(o.GreaterOrEqual(f.max), 1u);
    EXPECT_EQ(o.GreaterOrEqual(f.max + 1), 0u);
    // At the lower bound: comparisons are unsigned, so nothing is below 0.
    o.Set(0);
    EXPECT_EQ(o.Equals(0), 1u);
    EXPECT_EQ(o.LessThan(0), 0u);
    EXPECT_EQ(o.LessOrEqual(0), 1u);
    EXPECT_EQ(o.GreaterThan(0), 0u);
    EXPECT_EQ(o.GreaterOrEqual(0), 1u);
    // Separates unsigned from signed bytes: read as signed, 0xFF would be -1 and 0 would not be
    // less.
    EXPECT_EQ(o.LessThan(0xFF), 1u);
    EXPECT_EQ(o.GreaterOrEqual(0x100), 1u);  // 0x100 is 0 as a byte
    EXPECT_EQ(Block().settingsWord, ~f.mask);
  }
}

TEST_F(SettingsBlockTest, DescribedCases) {
  Block().settingsWord = 0;
  // 5 is binary 101 and the field has two bits, so 1 is stored.
  Option(0).Set(5);  // bits 30-31
  EXPECT_EQ(Block().settingsWord, 1u << 30);
  Option(3).Set(0x1FF);  // bit 21
  EXPECT_EQ(Block().settingsWord, (1u << 30) | (1u << 21));
  // 9 is binary 1001; the three-bit field keeps 001.
  Option(1).Set(9);  // bits 27-29
  EXPECT_EQ(Option(1).Get(), 1);
  Option(4).Set(2);  // bits 19-20
  const SettingOption& f = Option(4);
  EXPECT_EQ(f.Equals(2), 1u);
  EXPECT_EQ(f.LessThan(3), 1u);
  EXPECT_EQ(f.LessOrEqual(2), 1u);
  EXPECT_EQ(f.GreaterThan(2), 0u);
  EXPECT_EQ(f.GreaterOrEqual(1), 1u);
  EXPECT_EQ(f.GreaterOrEqual(3), 0u);
  EXPECT_EQ(f.Equals(0x102), 1u);
  EXPECT_EQ(Block().settingsWord, (1u << 30) | (1u << 27) | (1u << 21) | (2u << 19));
  // The reset through the table stores every default again.
  ResetOptionsToDefaults(GetSettingOptionTable());
  EXPECT_EQ(Block().settingsWord, (2u << 27) | (1u << 22) | (1u << 21) | (4u << 13));
}

TEST_F(SettingsBlockTest, MachineResetStartsTheStateAreasOver) {
  MachineSettingsBlock& b = Block();
  // Each area gets its own non-zero pattern, so a cleared area can be told from one left alone.
  b.state.areaA.fill(0xAA);
  b.state.areaB.fill(0xBB);
  b.state.areaC.fill(0xCC);
  for (auto& r : b.state.records) r.words.fill(0xDD);
  b.settingsWord = 0x12345678;
  b.markerWord = 0x0BADF00D;
  // Moving the clock by a minute shows that the reset takes a new start time instead of keeping
  // the one from SetUp.
  test::board::SetCalendarClock([] { return kFixedTime + 60; });
  ResetMachineStateBlock();
  EXPECT_EQ(b.state.areaC, (std::array<uint8_t, 12>{}));
  for (uint32_t i = 0; i < 3; ++i)
    EXPECT_EQ(b.state.records[i].words, (std::array<uint32_t, 8>{i, 0, 0, 0, 5999, 0, 5998, 0}));
  for (uint8_t byte : b.state.areaB) ASSERT_EQ(byte, 0);
  // areaA is the one state area the reset must preserve; InitStateSubBlock would clear it.
  for (uint8_t byte : b.state.areaA) ASSERT_EQ(byte, 0xAA);
  EXPECT_EQ(b.settingsWord, 0x12345678u);
  EXPECT_EQ(b.markerWord, 0x0BADF00Du);
  EXPECT_EQ(b.header, 0x09091412u);
  EXPECT_EQ(b.state.size, 16692u);
  EXPECT_EQ(GetMachineRunRecord().startTime, kFixedTime + 60);
  EXPECT_EQ(GetMachineRunRecord().flag, 1);
}

TEST_F(SettingsBlockTest, RunRecordFromTheSystemClock) {
  test::board::SetCalendarClock(nullptr);
  // Sevens in every member ensure the values checked below were written by ResetSessionRecord and
  // not left from SetUp.
  GetMachineRunRecord() = MachineRunRecord{7, 7, 7};
  ResetSessionRecord();
  // The real clock has no exact expected value, so the bound is 365 days before the fixed time; a
  // host clock set earlier than that fails the test.
  EXPECT_GT(GetMachineRunRecord().startTime, kFixedTime - 365 * 86400u);
  EXPECT_EQ(GetMachineRunRecord().zero, 0u);
  EXPECT_EQ(GetMachineRunRecord().flag, 1);
  FillDefaultRecords(nullptr);  // nothing to write into
}

}  // namespace
}  // namespace title::board
