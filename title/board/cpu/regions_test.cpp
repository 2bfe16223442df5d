/*
 * Checks allocation, loading, byte-order conversion, address translation and the code range lookup
 * with hand-driven services. The fixture installs a fake loader and a recording allocator and runs
 * the set-up, which leaves the named regions busy. Each test then completes or fails files by hand
 * and calls the conversion itself, so no real file layer or timing is involved.
 */
#include "title/board/cpu/regions.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "testing/i960/cpu_harness.h"
#include "title/board/bus/board_memory.h"
#include "title/board/bus/memory_bus.h"
#include "title/board/cpu/cpu_core.h"
#include "title/board/cpu/reset.h"

namespace title::board {
namespace {

// File requests that the test completes or fails by hand.
class FakeLoader final : public RegionFileLoader {
 public:
  void Open(uint32_t region, const char* name, uint32_t flags) override {
    opened[region] = name;
    EXPECT_EQ(flags, 7u);
    // The region stays busy until the test calls Complete or sets the state itself.
    state[region] = RegionFileState::kBusy;
  }
  RegionFileState State(uint32_t region) const override {
    const auto it = state.find(region);
    return it == state.end() ? RegionFileState::kUnused : it->second;
  }
  rex::ByteView Data(uint32_t region) const override {
    if (State(region) != RegionFileState::kComplete) return {};
    return rex::ByteView(files.at(region));
  }
  // Only counts the call. The state and bytes stay, so a test can tell how often each region was
  // closed.
  void Close(uint32_t region) override { ++closed[region]; }

  void Complete(uint32_t region, std::vector<uint8_t> bytes) {
    files[region] = std::move(bytes);
    state[region] = RegionFileState::kComplete;
  }

  std::map<uint32_t, const char*> opened;
  std::map<uint32_t, RegionFileState> state;
  std::map<uint32_t, std::vector<uint8_t>> files;
  std::map<uint32_t, int> closed;
};

class RecordingAllocator final : public RegionAllocator {
 public:
  rex::MutableByteView Allocate(uint32_t size, uint32_t tag) override {
    tags.push_back(tag);
    blocks.emplace_back(size, 0xEE);  // not cleared by the heap: the set-up must clear it
    return {blocks.back().data(), size};
  }
  std::vector<uint32_t> tags;
  std::vector<std::vector<uint8_t>> blocks;
};

// Region 2 has neither file nor memory. The others are small, so addresses inside a window but
// past the region's end are easy to reach, and each tag differs to show which regions were
// allocated.
const RegionDescriptor kTestRegions[7] = {
    {"prog", 0x1000, 10}, {"one", 0x100, 11}, {nullptr, 0, 12},  {"three", 0x2000, 13},
    {"four", 0x10, 14},   {"five", 0x10, 15}, {"six", 0x8, 16},
};

class RegionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::i960::SetUpBareCpu(MainCpu());
    blocks.reserve(8);
    // One set-up asks for five blocks, so the outer vector does not reallocate while the regions
    // hold views into it.
    allocator.blocks.reserve(8);
    SetRegionDescriptors(kTestRegions);
    SetRegionServices(&allocator, &loader);
    SetUpMemoryRegions();
  }
  void TearDown() override {
    // The fixture's allocator and loader are about to be destroyed, so the globals must let go of
    // them first.
    SetRegionServices(nullptr, nullptr);
    SetRegionDescriptors(kRegionDescriptors);
    // The translation test installs bus windows, which must not remain for later tests.
    ResetMemoryPageTable();
  }
  // The files for regions 4 and 5 end in an incomplete word and halfword to exercise the dropped
  // tail.
  void CompleteAll() {
    loader.Complete(0, {0x11, 0x22, 0x33, 0x44});
    loader.Complete(1, {0x11, 0x22, 0x33, 0x44});
    loader.Complete(3, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88});
    loader.Complete(4, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA});  // 10 bytes
    loader.Complete(5, {0x11, 0x22, 0x33, 0x44, 0x55});                                // 5 bytes
    loader.Complete(6, {0x11, 0x22, 0x33, 0x44});
  }
  std::vector<int> blocks;
  RecordingAllocator allocator;
  FakeLoader loader;
};

TEST_F(RegionsTest, AllocationLoadAndByteOrderConversion) {
  // Tags 10 and 12 are absent: region 0 uses the board's program image and region 2 has size 0.
  EXPECT_EQ(allocator.tags, (std::vector<uint32_t>{11, 13, 14, 15, 16}));
  EXPECT_EQ(GetRegionBase(0).data(), GetProgramImageBase().data());
  EXPECT_EQ(GetRegionBase(2).size(), 0u);
  // The allocator hands out blocks full of 0xEE, so a zero in the last byte shows that the set-up
  // cleared the whole block.
  EXPECT_EQ(GetRegionBase(3).U8(0x1FFF), 0);  // zero-filled
  EXPECT_EQ(loader.opened.size(), 6u);
  EXPECT_STREQ(loader.opened[3], "three");

  EXPECT_EQ(ConvertLoadedRegions(), RegionLoadResult::kPending);
  CompleteAll();
  // One busy file must hold back the conversion even though the other five are complete.
  loader.state[5] = RegionFileState::kBusy;
  EXPECT_EQ(ConvertLoadedRegions(), RegionLoadResult::kPending);
  loader.Complete(5, {0x11, 0x22, 0x33, 0x44, 0x55});
  EXPECT_EQ(ForwardConvertLoadedRegions(), RegionLoadResult::kDone);

  auto bytes = [](rex::ByteView v, size_t n) { return std::vector<uint8_t>(v.data(), v.data() + n); };
  EXPECT_EQ(bytes(GetRegionBase(0), 4), (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44}));
  EXPECT_EQ(bytes(GetRegionBase(1), 4), (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44}));
  // Two words are swapped; 0x99 and 0xAA, the ninth and tenth bytes, are not stored.
  EXPECT_EQ(bytes(GetRegionBase(4), 12),
            (std::vector<uint8_t>{0x44, 0x33, 0x22, 0x11, 0x88, 0x77, 0x66, 0x55, 0, 0, 0, 0}));
  // Two halfwords are swapped and the lone 0x55 is left out.
  EXPECT_EQ(bytes(GetRegionBase(5), 6), (std::vector<uint8_t>{0x22, 0x11, 0x44, 0x33, 0, 0}));
  EXPECT_EQ(bytes(GetRegionBase(6), 4), (std::vector<uint8_t>{0x44, 0x33, 0x22, 0x11}));
  // Region 2 is closed too, although it was not opened; a loader has to accept that.
  for (uint32_t i = 0; i < 7; ++i) EXPECT_EQ(loader.closed[i], 1) << i;
}

TEST_F(RegionsTest, FailedOrOversizedFileFailsTheBootNamingIt) {
  test::i960::CpuLogCapture log;
  CompleteAll();
  loader.state[3] = RegionFileState::kFailed;
  EXPECT_EQ(ConvertLoadedRegions(), RegionLoadResult::kFailed);
  EXPECT_NE(GetRegionLoadError().find("\"three\""), std::string::npos);
  // 0x2001 is 8193, one byte more than region 3 holds.
  loader.Complete(3, std::vector<uint8_t>(0x2001, 1));
  EXPECT_EQ(ConvertLoadedRegions(), RegionLoadResult::kFailed);
  EXPECT_NE(GetRegionLoadError().find("\"three\" is 8193 bytes"), std::string::npos);
  EXPECT_EQ(GetRegionBase(3).U8(0), 0);  // nothing copied
  // Requests stay open after a failure, which is what lets the second conversion above look at the
  // replaced file.
  EXPECT_TRUE(loader.closed.empty());
  EXPECT_TRUE(log.lines().empty());  // the caller reports it
}

TEST_F(RegionsTest, TranslationHelpersAndRegionWindow) {
  CompleteAll();
  ASSERT_EQ(ConvertLoadedRegions(), RegionLoadResult::kDone);
  // An offset of SIZE_MAX marks an address that must give an empty view; the region number is then
  // not used.
  struct Case { uint32_t address; uint32_t region; size_t offset; };
  const Case cases[] = {
      {0x6400000, 1, 0}, {0x64000FF, 1, 0xFF}, {0x6400100, 1, SIZE_MAX},  // past region 1's size
      {0x64FFFFF, 1, SIZE_MAX}, {0x6500000, 0, SIZE_MAX}, {0x6C00000, 2, SIZE_MAX},  // region 2: no memory
      {0x2000000, 3, 0}, {0x2001FFF, 3, 0x1FFF}, {0x3000000, 0, SIZE_MAX}, {0x1FFFFFF, 0, SIZE_MAX},
  };
  for (const auto& c : cases) {
    const auto p = TranslateRegionAddress(c.address);
    if (c.offset == SIZE_MAX) {
      EXPECT_EQ(p.size(), 0u) << std::hex << c.address;
    } else {
      EXPECT_EQ(p.data(), GetRegionBase(c.region).data() + c.offset) << std::hex << c.address;
    }
  }
  EXPECT_EQ(WordAddressToRegionFour(0x800002).data(), GetRegionBase(4).data() + 8);
  EXPECT_EQ(WordAddressToRegionFour(0x800010).size(), 0u);  // beyond the 16-byte region
  // One word below the base wraps to offset 0xFFFFFFFC instead of reaching memory before the
  // region.
  EXPECT_EQ(WordAddressToRegionFour(0x7FFFFF).size(), 0u);
  EXPECT_EQ(HalfwordAddressToRegionFive(0x400003).data(), HalfwordAddressToRegionFiveB(0x200003).data());
  EXPECT_EQ(HalfwordAddressToRegionFive(3).data(), GetRegionBase(5).data() + 6);
  // The highest address that is not folded: its offset, 0x7FFFFE, lies far beyond the 16-byte
  // region.
  EXPECT_EQ(HalfwordAddressToRegionFive(0x3FFFFF).size(), 0u);
  EXPECT_EQ(GetRegionFivePointer(0x10).size(), 0u);
  EXPECT_EQ(GetRegionFourPointer(4).size(), 12u);

  // The read window serves regions 1-3 in i960 order, clamped to the region; an address with
  // no memory stores nothing.
  InstallCpuBusWindows();
  // The starting values differ from the expected ones, so a read that stores nothing would show.
  uint32_t pair[2] = {9, 9};
  BusRead64(pair, 0x2000000);
  EXPECT_EQ(pair[0], 0x44332211u);
  EXPECT_EQ(pair[1], 0x88776655u);
  uint32_t word = 7;
  BusRead32(&word, 0x6C00000);
  EXPECT_EQ(word, 7u);
  // Two bytes before the end of region 3: the two inside are zero, and the two past the end read
  // as zero as well. The 7 is overwritten, unlike in the read above.
  BusRead32(&word, 0x2001FFE);
  EXPECT_EQ(word, 0u);
  const uint32_t value = 0x12345678;
  BusWrite32(0x2000000, &value);  // regions are read only
  EXPECT_EQ(GetRegionBase(3).Le32(0), 0x44332211u);
  EXPECT_EQ(ReadRegionWordAt20E0000(), 0u);   // region 3 is too small for 0x20E0000
  EXPECT_EQ(GetRegionPointerAt20E0000().size(), 0u);
}

TEST(RegionDescriptorTest, OutOfRangeIndexGivesDescriptorZero) {
  // Addresses are compared, so this proves the same entry is returned and not merely an equal one.
  EXPECT_EQ(&GetRegionDescriptor(7), &GetRegionDescriptor(0));
  EXPECT_EQ(&GetRegionDescriptor(100), &GetRegionDescriptor(0));
  // Relies on the default descriptors being in place, which is why the fixture puts them back.
  EXPECT_EQ(GetRegionDescriptor(3).size, kRegionDescriptors[3].size);
}

TEST(CodeRangeTest, LookupTable) {
  const CodeRange table[] = {{0x1000, 7}, {0x2000, 9}, {0, 0}};
  uint32_t offset = 0;
  EXPECT_EQ(LookupRangeTable(table, 0x2010, &offset), 9u);
  EXPECT_EQ(offset, 0x10u);
  // The last address of the first range, one below the next start.
  EXPECT_EQ(LookupRangeTable(table, 0x1FFF, &offset), 7u);
  EXPECT_EQ(offset, 0xFFFu);
  EXPECT_EQ(LookupRangeTable(table, 0x2000, &offset), 9u);  // a range's first address is its own
  EXPECT_EQ(offset, 0u);
  EXPECT_EQ(LookupRangeTable(table, 0x1000, &offset), 7u);
  EXPECT_EQ(offset, 0u);
  EXPECT_EQ(LookupRangeTable(table, 0x0800, &offset), 0u);
  EXPECT_EQ(offset, 0x800u);
  // A table without its end pair stops at its last entry.
  const CodeRange open_table[] = {{0x1000, 7}, {0x2000, 9}};
  SetCodeRangeTable(open_table);
  // The last range has no upper limit, so even the highest address belongs to the entry at 0x2000.
  EXPECT_EQ(FindCodeRangeEntry(0xFFFFFFFF, &offset), 9u);
  // Drops the view of the local table before it goes out of scope; with no table the lookup gives
  // 0 and the whole address as offset.
  SetCodeRangeTable({});
  EXPECT_EQ(FindCodeRangeEntry(0x1234, &offset), 0u);
  EXPECT_EQ(offset, 0x1234u);
}

}  // namespace
}  // namespace title::board
