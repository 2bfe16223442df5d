#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "rex/base/log.h"
#include "testing/net/net_test_util.h"
#include "title/board/bus/board_memory.h"
#include "testing/memory/memory_fixture.h"
#include "title/net/match/match_frame_state.h"
#include "title/net/net.h"

namespace title::net {
namespace {

TEST(WorkRamRangeTest, ParsesRangesInsideTheWorkRamOnly) {
  struct Case {
    const char* text;
    bool ok;
    WorkRamRange range;
  };
  const Case cases[] = {
      {"0x580100:64", true, {0x580100, 64}},
      {"5242880:0x10", true, {0x500000, 16}},  // decimal address, hex length
      {"0X5FFFF0:16", true, {0x5FFFF0, 16}},   // the last bytes of the work RAM
      {"0x500000:0x100000", true, {0x500000, 0x100000}},
      {"0x5FFFF0:17", false, {}},   // one byte past the end
      {"0x4FFFFF:2", false, {}},    // starts before it
      {"0x600000:1", false, {}},    // after it
      {"0xFFFFFFFF:2", false, {}},  // address plus length wraps in 32 bits
      {"0x580100:0", false, {}},
      {"0x580100", false, {}},
      {"0x580100:", false, {}},
      {":16", false, {}},
      {"0x:16", false, {}},
      {"0x580100:16k", false, {}},
      {"-1:16", false, {}},
      {"0x580100:0x100000000", false, {}},  // length beyond 32 bits
      {"", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto range = ParseWorkRamRange(c.text);
    ASSERT_EQ(range.has_value(), c.ok) << (range ? "" : range.error().message);
    if (c.ok) {
      EXPECT_EQ(*range, c.range);
    } else {
      EXPECT_NE(range.error().message.find(c.text), std::string::npos) << range.error().message;
    }
  }
  EXPECT_NE(ParseWorkRamRange("0x400000:4").error().message.find("0x500000-0x5fffff"), std::string::npos);
}

TEST(WorkRamRangeTest, DigestIsFnv1aOverTheRangeBytes) {
  board::ClearWorkRam();
  // FNV-1a 64 of "a": the published test vector.
  board::WriteEmulatedByte(0x5FFFFF, 'a');
  EXPECT_EQ(HashWorkRam({0x5FFFFF, 1}), 0xAF63DC4C8601EC8Cull);
  EXPECT_EQ(HashWorkRam({0x5FFFFE, 1}), 0xAF63BD4C8601B7DFull);  // one zero byte
  // A range the parser would refuse hashes nothing, and reads nothing outside the block.
  EXPECT_EQ(HashWorkRam({0x5FFFFF, 2}), kFnvOffsetBasis);
  EXPECT_EQ(HashWorkRam({0x100, 4}), kFnvOffsetBasis);
  board::ClearWorkRam();
}

class MatchInputLogTest : public memory::MemoryTest {
 protected:
  void SetUp() override {
    memory::MemoryTest::SetUp();
    memory::InitMemoryManager();
    InstallBoardNetServices();
    InitBoardSessionGlobals();
    board::ClearWorkRam();
  }
  void TearDown() override {
    CloseMatchInputLog();
    SetMatchInputLogRam({});
    DestroyBoardSessionGlobals();
    board::ClearWorkRam();
    memory::MemoryTest::TearDown();
  }
  // Applies frames first .. first + count - 1 through the match task's sink.
  static void Apply(int32_t first, int32_t count) {
    MatchFrameState& s = *GetMatchFrameState();
    for (int32_t f = first; f < first + count; ++f) {
      s.appliedSink(s.appliedContext, AppliedFrame{f, {static_cast<uint8_t>(f), static_cast<uint8_t>(f >> 8)}});
    }
  }
  // The lines after the first, which must be the log's first line.
  static std::vector<std::string> Lines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    EXPECT_FALSE(lines.empty());
    if (lines.empty()) return lines;
    EXPECT_EQ(lines.front() + "\n", kInputLogFirstLine);
    lines.erase(lines.begin());
    return lines;
  }
  static std::string RamLine(int32_t frame, uint64_t digest) {
    char text[64];
    std::snprintf(text, sizeof text, "ram %d %016llx", frame, static_cast<unsigned long long>(digest));
    return text;
  }
  test::net::TempDir dir_;
};

// Every 600th applied frame is followed by the digest of the range as it is then, counted from
// the opening of the log (frame numbers start over with a restart, the count does not).
TEST_F(MatchInputLogTest, DigestLineAfterEverySixHundredAppliedFrames) {
  const std::string path = dir_.path() + "/inputs.log";
  const WorkRamRange range{0x580100, 64};
  auto capture = std::make_shared<rex::log::CaptureSink>();
  rex::log::AddSink(capture);
  SetMatchInputLogRam(range);
  ASSERT_TRUE(OpenMatchInputLog(path.c_str()));
  board::WriteEmulatedWord(0x580100, 0x12345678);
  Apply(0, 599);
  const uint64_t first = HashWorkRam(range);
  Apply(599, 1);
  board::WriteEmulatedWord(0x580104, 1);  // the state changes; so does the next digest
  board::WriteEmulatedWord(0x580140, 7);  // outside the range: the digest does not see it
  const uint64_t second = HashWorkRam(range);
  ASSERT_NE(first, second);
  Apply(600, 100);
  Apply(0, 500);  // a restart's frame numbers
  Apply(500, 1);
  CloseMatchInputLog();
  rex::log::RemoveSink(capture);
  // The log says how far the match has come at the same count.
  std::vector<std::string> counts;
  for (const std::string& m : capture->Messages("match"))
    if (m.find("match frames applied") != std::string::npos) counts.push_back(m.substr(0, m.find(' ')));
  EXPECT_EQ(counts, (std::vector<std::string>{"600", "1200"}));

  const auto lines = Lines(path);
  ASSERT_EQ(lines.size(), 1201u + 2u);
  std::vector<size_t> ram_lines;
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i].starts_with("ram ")) ram_lines.push_back(i);
  ASSERT_EQ(ram_lines.size(), 2u);
  EXPECT_EQ(ram_lines[0], 600u);
  EXPECT_EQ(lines[600], RamLine(599, first));
  EXPECT_EQ(lines[599].substr(0, 10), "599 57 02 ");
  EXPECT_EQ(ram_lines[1], 1201u);
  EXPECT_EQ(lines[1201], RamLine(499, second));

  // Opened again, the count starts over; without a range there are no digests.
  ASSERT_TRUE(OpenMatchInputLog(path.c_str()));
  Apply(0, 600);
  CloseMatchInputLog();
  EXPECT_EQ(Lines(path).size(), 601u);
  SetMatchInputLogRam({});
  ASSERT_TRUE(OpenMatchInputLog(path.c_str()));
  Apply(0, 1200);
  CloseMatchInputLog();
  EXPECT_EQ(Lines(path).size(), 1200u);
}

// A log that cannot be written at all (a full disk, a device that takes nothing) is found at
// its open, which writes its first line: the open fails with one error line saying why.
TEST_F(MatchInputLogTest, ALogThatTakesNothingIsRefusedAtItsOpen) {
  auto capture = std::make_shared<rex::log::CaptureSink>();
  rex::log::AddSink(capture);
  EXPECT_FALSE(OpenMatchInputLog("/dev/full"));
  Apply(0, 10);
  EXPECT_TRUE(CloseMatchInputLog()) << "nothing was open, nothing was lost";
  rex::log::RemoveSink(capture);
  size_t lines = 0;
  for (const std::string& m : capture->Messages("match"))
    lines += m.find("the applied-input log /dev/full cannot be written: No space left on device") != std::string::npos;
  EXPECT_EQ(lines, 1u);
}

// A log whose writes fail later (the disk fills during the match) says so in one error line at
// the first frame it cannot write, writes no more, and its close tells the caller that the log
// was lost. The file-size limit stands in for the full disk.
TEST_F(MatchInputLogTest, ALogThatCannotBeWrittenSaysSoOnceAndItsCloseTellsIt) {
  auto capture = std::make_shared<rex::log::CaptureSink>();
  rex::log::AddSink(capture);
  const std::string full = dir_.path() + "/full.log";
  ASSERT_TRUE(OpenMatchInputLog(full.c_str()));
  rlimit old_limit{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  void (*old_handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit = old_limit;
  limit.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  Apply(0, 700);
  const bool kept = CloseMatchInputLog();
  setrlimit(RLIMIT_FSIZE, &old_limit);
  std::signal(SIGXFSZ, old_handler);
  rex::log::RemoveSink(capture);
  size_t lines = 0;
  for (const std::string& m : capture->Messages("match"))
    lines += m.find("the applied-input log " + full + " could not be written: File too large") != std::string::npos;
  EXPECT_EQ(lines, 1u);
  EXPECT_FALSE(kept);
  EXPECT_LT(Lines(full).size(), 700u);
  // A log that was written whole closes as kept.
  const std::string path = dir_.path() + "/inputs.log";
  ASSERT_TRUE(OpenMatchInputLog(path.c_str()));
  Apply(0, 3);
  EXPECT_TRUE(CloseMatchInputLog());
  EXPECT_EQ(Lines(path).size(), 3u);
}

}  // namespace
}  // namespace title::net
