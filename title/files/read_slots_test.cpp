#include "title/files/read_slots.h"

#include <gtest/gtest.h>

#include "testing/archive/file_layer_fixture.h"

namespace title::files {
namespace {

using Outcome = rex::files::ScriptedFileApi::Outcome;

class ReadSlotsTest : public test::archive::FileLayerTest {};

TEST_F(ReadSlotsTest, EightSlotsWithPermanentIds) {
  EXPECT_EQ(api_.events_created, 8);
  AddFile("f", std::vector<uint8_t>(10));
  std::vector<uint32_t> ids;
  for (int i = 0; i < 8; ++i) ids.push_back(OpenSlotFile("game:\\f"));
  EXPECT_EQ(ids, (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  size_t opens = api_.opens.size();
  EXPECT_EQ(OpenSlotFile("game:\\f"), 0u);  // no platform call
  EXPECT_EQ(api_.opens.size(), opens);
  CloseSlotFile(5);
  CloseSlotFile(3);
  EXPECT_EQ(OpenSlotFile("game:\\f"), 3u);
  EXPECT_EQ(CollectOverlappedRead(0), kSlotComplete);
  uint8_t buf[2048];
  EXPECT_EQ(IssueOverlappedRead(9, 0, 2048, buf), 0u);
  EXPECT_EQ(SeekSlotFile(1, 0, 3), 0u);
  EXPECT_EQ(GetSlotFileInfo(1, nullptr), 1u);
  uint32_t size = 99;
  EXPECT_EQ(GetSlotFileSize(1, &size), 1u);
  EXPECT_EQ(size, 10u);
  EXPECT_EQ(GetSlotFileSize(5, &size), 0u);  // free slot
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(OpenSlotFile("game:\\missing"), 0u);
}

TEST_F(ReadSlotsTest, ReadCodesMapToSlotStates) {
  AddFile("f", std::vector<uint8_t>(3000, 1));
  uint32_t id = OpenSlotFile("game:\\f");
  ASSERT_NE(id, 0u);
  uint8_t buf[4096];
  // Pending for two polls, then complete with the bytes there are.
  api_.QueueRead({Outcome::kComplete, 2});
  ASSERT_EQ(IssueOverlappedRead(id, 0, 4096, buf), 1u);
  EXPECT_EQ(CollectOverlappedRead(id), kSlotPending);
  EXPECT_EQ(CollectOverlappedRead(id), kSlotPending);
  EXPECT_EQ(CollectOverlappedRead(id), kSlotComplete);
  EXPECT_EQ(FindReadSlot(id)->transferred, 3000u);
  EXPECT_EQ(FindReadSlot(id)->position, 3000u);
  // Past the end: 38 at issue counts as a complete read of 0 bytes...
  ASSERT_EQ(IssueOverlappedRead(id, 4096, 2048, buf), 1u);
  EXPECT_EQ(CollectOverlappedRead(id), kSlotComplete);
  EXPECT_EQ(FindReadSlot(id)->transferred, 0u);
  // ...but fails a blocking read.
  ASSERT_EQ(SeekSlotFile(id, 4096, 0), 1u);
  EXPECT_EQ(ReadSlotFileBlocking(id, 2048, buf), 0u);
  // A failed poll marks the slot failed; a failed issue leaves it pending.
  api_.QueueRead({Outcome::kError});
  ASSERT_EQ(IssueOverlappedRead(id, 0, 2048, buf), 1u);
  EXPECT_EQ(CollectOverlappedRead(id), kSlotFailed);
  api_.QueueRead({Outcome::kIssueError});
  EXPECT_EQ(IssueOverlappedRead(id, 0, 2048, buf), 0u);
  EXPECT_EQ(FindReadSlot(id)->state, kSlotPending);
  // A blocking read whose wait fails reports failure.
  ASSERT_EQ(SeekSlotFile(id, 0, 0), 1u);
  api_.QueueRead({Outcome::kError});
  EXPECT_EQ(ReadSlotFileBlocking(id, 2048, buf), 0u);
  ASSERT_EQ(SeekSlotFile(id, 0, 0), 1u);
  EXPECT_EQ(ReadSlotFileBlocking(id, 2048, buf), 1u);
  EXPECT_EQ(FindReadSlot(id)->position, 2048u);
}

}  // namespace
}  // namespace title::files
