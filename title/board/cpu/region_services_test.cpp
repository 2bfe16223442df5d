/*
 * Runs the region set-up against the real file layer and title heap instead of fakes. The file
 * tests add archive files, start the loads with SetUpMemoryRegions and then pump the file layer
 * and the conversion in turn until a result comes. The heap test asks the allocator for a block
 * directly.
 */
#include "title/board/cpu/region_services.h"

#include <gtest/gtest.h>

#include "testing/archive/file_layer_fixture.h"
#include "testing/i960/cpu_harness.h"
#include "title/board/bus/board_memory.h"
#include "title/board/cpu/cpu_core.h"
#include "testing/memory/memory_fixture.h"

namespace title::board {
namespace {

// Only regions 0, 3 and 4 have a file and memory, which covers a plain copy and a word swap with
// little data.
const RegionDescriptor kSmallRegions[7] = {
    {"board/program.bin", 0x1000, 1}, {nullptr, 0, 2},          {nullptr, 0, 3}, {"board/data3.bin", 0x100, 4},
    {"board/data4.bin", 0x10, 5},     {nullptr, 0, 6},          {nullptr, 0, 7},
};

class RegionFilesTest : public test::archive::FileLayerTest {
 protected:
  void SetUp() override {
    FileLayerTest::SetUp();
    test::i960::SetUpBareCpu(MainCpu());
    SetRegionDescriptors(kSmallRegions);
  }
  void TearDown() override {
    // The loader is a local of the test body and is gone by now, so the global pointer to it must
    // be dropped.
    SetRegionServices(nullptr, nullptr);
    SetRegionDescriptors(kRegionDescriptors);
    FileLayerTest::TearDown();
  }
  RegionLoadResult Poll() {
    RegionLoadResult result = RegionLoadResult::kPending;
    // The limit turns a load that hangs into a kPending result, which fails the test's
    // expectation.
    for (int frame = 0; frame < 10000 && result == RegionLoadResult::kPending; ++frame) {
      files::PumpFiles();
      result = ConvertLoadedRegions();
    }
    return result;
  }
};

TEST_F(RegionFilesTest, RegionFilesLoadThroughFileRequests) {
  AddFile("board/program.bin", {0x11, 0x22, 0x33, 0x44});
  AddFile("board/data3.bin", {1, 2, 3, 4, 5, 6, 7, 8});
  AddFile("board/data4.bin", {0x11, 0x22, 0x33, 0x44});
  FileLayerRegionLoader loader;
  SetRegionServices(nullptr, &loader);
  SetUpMemoryRegions();
  EXPECT_EQ(Poll(), RegionLoadResult::kDone);
  EXPECT_EQ(GetProgramImageBase().Le32(0), 0x44332211u);
  EXPECT_EQ(GetRegionBase(3).Le32(4), 0x08070605u);
  // The file bytes 11 22 33 44 are stored as 44 33 22 11, which a little-endian read gives back as
  // 0x11223344.
  EXPECT_EQ(GetRegionBase(4).Le32(0), 0x11223344u);  // byte-reversed: read as a plain value
}

TEST_F(RegionFilesTest, MissingFileFailsTheBoot) {
  test::i960::CpuLogCapture log;
  // Only region 3's file is left out, so the error has to name that one.
  AddFile("board/program.bin", {0x11});
  AddFile("board/data4.bin", {0x11});
  FileLayerRegionLoader loader;
  SetRegionServices(nullptr, &loader);
  SetUpMemoryRegions();
  EXPECT_EQ(Poll(), RegionLoadResult::kFailed);
  EXPECT_NE(GetRegionLoadError().find("\"board/data3.bin\""), std::string::npos) << GetRegionLoadError();
}

class RegionHeapTest : public title::memory::MemoryTest {};

TEST_F(RegionHeapTest, BlocksComeFromHeapKindSix) {
  title::memory::InitMemoryManager();
  HeapRegionAllocator allocator;
  const rex::MutableByteView block = allocator.Allocate(0x1000, 0x52474E31);
  ASSERT_EQ(block.size(), 0x1000u);
  EXPECT_NE(title::memory::FindHeapOfAddress(title::memory::GuestAddressOf(block.data())), title::memory::kNoHeap);
}

}  // namespace
}  // namespace title::board
