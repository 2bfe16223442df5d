#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "rex/base/log.h"
#include "testing/alloc/failing_allocation.h"
#include "testing/display/display_list_fixture.h"
#include "testing/display/job_thread_control.h"
#include "testing/display/strip_builder.h"
#include "title/board/cpu/cpu_constants.h"
#include "title/board/cpu/regions.h"
#include "title/display/display.h"
#include "title/display/display_list/display_list.h"

namespace title::display {
namespace {

using test::display::StripRecord;
using test::display::StripWords;
using test::display::WriteRegionFiveHalfwords;
using test::display::WriteRegionFourWords;

constexpr board::RegionDescriptor kJobRegions[7] = {
    {nullptr, 0, 0x10}, {nullptr, 0, 0x11}, {nullptr, 0, 0x12}, {nullptr, 0x100000, 0x13},
    {nullptr, 0x4000, 0x14}, {nullptr, 0x4000, 0x15}, {nullptr, 0, 0x16},
};
constexpr uint32_t kListOffset = 0xE0000;  // 0x020E0000 in region 3

struct ListEntry {
  uint32_t texcoords, attributes, object;
};

class BootJobTest : public test::display::DisplayListTest {
 protected:
  void SetUp() override {
    DisplayListTest::SetUp();
    board::SetRegionDescriptors(kJobRegions);
    board::SetRegionServices(nullptr, nullptr);
    board::AllocateMemoryRegions();
    // Object A at word 0x800000: two quads over five positions, two of them equal; object B at
    // word 0x800100: one record without polygon.
    WriteRegionFiveHalfwords(0, {0, 0, 0, 0});
    StripRecord q1{.mode = 1, .link = 1, .first = {1, 0, 0}, .second = {2, 0, 0}};
    StripRecord q2{.mode = 1, .link = 1, .first = {0, 0, 0}, .second = {3, 0, 0}};
    WriteRegionFourWords(0, StripWords({0, 0, 0, 0, 1, 0}, {q1, q2}));
    WriteRegionFourWords(0x100, StripWords({0, 0, 0, 0, 1, 0}, {StripRecord{.mode = 1, .link = 0}}));
  }
  void TearDown() override {
    DestroyDisplayListSystem();  // waits for a job thread first
    FailDisplayListJobThreadForTest(false);
    board::SetRegionDescriptors(board::kRegionDescriptors);
    DisplayListTest::TearDown();
  }
  static void WriteList(const std::vector<ListEntry>& entries, uint32_t count_word = ~0u) {
    const rex::MutableByteView r = board::GetRegionBase(3);
    r.SetLe32(kListOffset, count_word != ~0u ? count_word : static_cast<uint32_t>(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i) {
      r.SetLe32(kListOffset + 4 + 16 * i, entries[i].texcoords);
      r.SetLe32(kListOffset + 8 + 16 * i, entries[i].attributes);
      r.SetLe32(kListOffset + 12 + 16 * i, entries[i].object);
      r.SetLe32(kListOffset + 16 + 16 * i, 0xFFFFFFFF);
    }
  }
  // The polls of one run, until the job reports the end (bounded).
  static std::vector<uint32_t> RunJob() {
    ResetDisplayListJob();
    std::vector<uint32_t> polls;
    for (int i = 0; i < 20000; ++i) {
      polls.push_back(PollDisplayListJob());
      if (polls.back() == 0) break;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return polls;
  }
  static const std::vector<PreparedEntry>& Table() { return Work().preparedEntries; }
};

TEST_F(BootJobTest, PollsReportTheRunOnARealThreadAndHoldOffFrames) {
  WriteList({{0, 0, 0x800000}});
  HoldDisplayListJobForTest(true);
  ResetDisplayListJob();
  EXPECT_EQ(PollDisplayListJob(), 1u);  // idle to starting
  EXPECT_EQ(PollDisplayListJob(), 1u);  // the thread starts, held
  for (int i = 0; i < 3; ++i) EXPECT_EQ(PollDisplayListJob(), 1u);
  EXPECT_EQ(DisplayListJobRunning().load(), 1u);
  // No frame runs meanwhile.
  test::display::PlaceFrame(test::display::ListAssembler().End(15), 0);
  test::display::HandOverFrame();
  EXPECT_TRUE(display_.calls.empty());
  HoldDisplayListJobForTest(false);
  std::vector<uint32_t> polls;
  for (int i = 0; i < 20000 && (polls.empty() || polls.back() != 0); ++i) {
    polls.push_back(PollDisplayListJob());
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  ASSERT_GE(polls.size(), 2u);
  EXPECT_EQ(polls.back(), 0u);
  EXPECT_EQ(PollDisplayListJob(), 0u);
  ASSERT_EQ(Table().size(), 1u);
  test::display::HandOverFrame();
  EXPECT_EQ(display_.handOvers.size(), 1u);
}

TEST_F(BootJobTest, AFailedThreadCreationEndsInTheSameStep) {
  WriteList({{0, 0, 0x800000}});
  FailDisplayListJobThreadForTest(true);
  EXPECT_EQ(RunJob(), (std::vector<uint32_t>{1, 1, 0}));
  EXPECT_EQ(DisplayListJobRunning().load(), 0u);
  EXPECT_TRUE(Table().empty());
  // Busy-less states answer 0 and do nothing.
  for (int32_t state : {1, 2, 3, 4, 5, 6, 10, -1}) {
    DisplayListJobRecord().state = state;
    EXPECT_EQ(PollDisplayListJob(), 0u) << state;
    EXPECT_EQ(DisplayListJobRecord().state, state);
  }
}

TEST_F(BootJobTest, TheTableIsSortedWeldedAndPackedAndARerunReplacesIt) {
  // Entry 0 invalid (object outside region 4); two entries with one key; B before A in the list.
  WriteList({{0, 0, 0x1000000}, {0, 0, 0x800000}, {0, 0, 0x800100}, {0, 0, 0x800000}, {0x800000, 0, 0x800000}});
  const std::vector<uint32_t> polls = RunJob();
  EXPECT_GE(polls.size(), 4u);
  EXPECT_EQ(polls.back(), 0u);
  ASSERT_EQ(Table().size(), 3u);
  EXPECT_EQ(Table()[0].key, (PreparedKey{0x800000, 0, 0}));
  EXPECT_EQ(Table()[1].key, (PreparedKey{0x800000, 0, 0}));
  EXPECT_EQ(Table()[2].key, (PreparedKey{0x800100, 0, 0}));
  // Source indices count the skipped entry; equal keys both stay, each with its own storage.
  EXPECT_EQ(Table()[0].geometry.sourceIndex + Table()[1].geometry.sourceIndex, 1u + 3u);
  EXPECT_EQ(Table()[2].geometry.sourceIndex, 2u);
  const PreparedGeometry& a = Table()[0].geometry;
  ASSERT_EQ(a.polygons.count, 2u);
  EXPECT_EQ(a.positions.count, 5u);  // six positions, (0, 0, 0) twice
  EXPECT_EQ(Table()[1].geometry.positions.start, a.positions.start + 5);
  EXPECT_EQ(Table()[1].geometry.polygons.start, a.polygons.start + 2);
  // An object without polygons keeps nothing.
  const PreparedGeometry& b = Table()[2].geometry;
  EXPECT_EQ(b.polygons.count + b.positions.count + b.normals.count + b.texCoords.count, 0u);
  EXPECT_EQ(Work().scratch.positions.start, a.positions.start + 10);
  EXPECT_EQ(Work().scratch.polygons.capacity, kLargeGeometryCapacity[kPolygonBuffer] - 4);

  // A draw of a prepared key converts the entry's geometry without decoding (the scratch stays).
  WriteList({{0, 0, 0x800100}});
  RunJob();
  ASSERT_EQ(Table().size(), 1u);
  EXPECT_EQ(Table()[0].key.objectWordAddress, 0x800100u);
}

TEST_F(BootJobTest, ARunThatRunsOutOfMemoryLeavesNoEntryOverFreedBuffers) {
  WriteList({{0, 0, 0x800000}, {0, 0, 0x800100}});
  const auto draw = [this] {
    display_.Clear();
    Run(test::display::ListAssembler().Translation(0, 0, 10).DrawObject(0, 0, 0x800000, 16).End(15));
    return display_.polygons.size();
  };
  RunJob();
  ASSERT_EQ(Table().size(), 2u);
  const size_t prepared = draw();
  ASSERT_GT(prepared, 0u);
  // The second run: on the job's thread the table's reservation and the first heap lock's
  // bookkeeping allocate; then the first run's buffers are released and the new ones made, and
  // the welder's first allocation fails.
  rex::log::ScopedCapture capture(rex::log::Level::kError);
  test::alloc::FailAllocationOffThisThread(2);
  const std::vector<uint32_t> polls = RunJob();
  EXPECT_FALSE(test::alloc::AllocationFailurePending());
  test::alloc::DisarmAllocationFailure();
  EXPECT_EQ(polls.back(), 0u);
  const std::vector<std::string> lines = capture.sink().Messages("display");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("ran out of memory; no object is prepared"), std::string::npos) << lines[0];
  EXPECT_TRUE(Table().empty());
  // A frame then decodes the object as it draws it, into the new buffers.
  EXPECT_EQ(draw(), prepared);
  EXPECT_EQ(capture.sink().Count("heap", rex::log::Level::kError), 0u);
}

TEST_F(BootJobTest, ListsWithoutEntriesOrWithoutValidOnes) {
  Work().preparedEntries.resize(1);  // what an earlier run left
  WriteList({}, 0);
  RunJob();
  EXPECT_EQ(Table().size(), 1u);  // count 0: nothing changes, no buffers
  EXPECT_EQ(Work().geometryBuffers, (std::array<uint32_t, kGeometryBufferCount>{}));
  // All entries invalid: the small buffers and an empty table.
  WriteList({{0x800000, 0, 0x800000}, {0, 0x800000, 0x800000}, {0, 0, 0x7FFFFF}});
  RunJob();
  EXPECT_TRUE(Table().empty());
  EXPECT_EQ(Work().scratch.polygons.capacity, kSmallGeometryCapacity[kPolygonBuffer]);
  // A count beyond the region reads only the entries that lie wholly inside it.
  WriteList({{0, 0, 0x800000}}, 0xFFFFFFFF);
  board::GetRegionBase(3).SetLe32(0x100000 - 8, 0x800000);  // the last entry's object word, cut off
  RunJob();
  EXPECT_EQ(Table().size(), 1u);
}

TEST_F(BootJobTest, AnUnmappedListChangesNothing) {
  constexpr board::RegionDescriptor kNoRegionThree[7] = {
      {nullptr, 0, 0x10}, {nullptr, 0, 0x11}, {nullptr, 0, 0x12}, {nullptr, 0, 0x13},
      {nullptr, 0x4000, 0x14}, {nullptr, 0x4000, 0x15}, {nullptr, 0, 0x16},
  };
  board::SetRegionDescriptors(kNoRegionThree);
  board::AllocateMemoryRegions();
  Work().preparedEntries.resize(2);
  const std::vector<uint32_t> polls = RunJob();
  EXPECT_EQ(polls.back(), 0u);
  EXPECT_EQ(Table().size(), 2u);
  EXPECT_EQ(Work().geometryBuffers, (std::array<uint32_t, kGeometryBufferCount>{}));
}

}  // namespace
}  // namespace title::display
