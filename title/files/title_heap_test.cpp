// The file layer over the title's own heaps: buffers and name copies come from heap kinds 6
// and 7 and go back when requests close.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "platform/xam/threads.h"
#include "rex/base/log.h"
#include "rex/files/posix_file_api.h"
#include "testing/files/scripted_file_api.h"
#include "testing/archive/archive_builder.h"
#include "testing/memory/memory_fixture.h"
#include "title/files/files.h"
#include "title/live/live.h"

namespace title::files {
namespace {

using test::archive::ArchiveBuilder;
using test::archive::PatternBytes;

class TitleHeapTest : public title::memory::MemoryTest {
 protected:
  void SetUp() override {
    MemoryTest::SetUp();
    platform::xam::JoinPlatformThreads();
    AcquireFileSystem();
    StartFileSystem();
  }
  void TearDown() override {
    ShutdownFileRequests();
    StopFileSystem();
    ReleaseFileSystemGuard();
    MemoryTest::TearDown();
  }
  rex::files::ScriptedFileApi api_;
  rex::files::ScopedFileApi scoped_{&api_};
};

TEST_F(TitleHeapTest, RequestsLiveInTheTitleHeaps) {
  api_.AddFile("game:\\plain.bin", PatternBytes(5000));
  api_.AddFile("game:\\g.farc", ArchiveBuilder().AddGzip("m", PatternBytes(20000)).Build());
  title::memory::Heap* heap = title::memory::GetHeap(6);
  ASSERT_NE(heap, nullptr);
  FileRequest plain, member;
  InitFileRequest(&plain);
  InitFileRequest(&member);
  ASSERT_TRUE(OpenFileByName(&plain, "plain.bin", 6));
  ASSERT_TRUE(OpenFile(&member, "g.farc", "m", 7, 1));
  LoadFileNow(&plain);
  LoadFileNow(&member);
  ASSERT_EQ(GetFileSize(&plain), 5000u);
  ASSERT_EQ(GetFileSize(&member), 20000u);
  rex::memory::GuestArena* arena = rex::memory::CurrentArena();
  uint32_t plain_address = arena->ToGuest(GetFileData(&plain));
  EXPECT_EQ(title::memory::FindHeapOfAddress(plain_address), title::memory::FindHeapOfAddress(
      arena->ToGuest(member.fileName)));
  EXPECT_NE(title::memory::FindHeapOfAddress(plain_address), title::memory::kNoHeap);
  EXPECT_TRUE(std::equal(GetFileData(&member), GetFileData(&member) + 20000, PatternBytes(20000).begin()));
  DestroyFileRequest(&plain);
  DestroyFileRequest(&member);
  EXPECT_EQ(platform::xam::PlatformThreadCount(), 0u);  // no disc error was started
}

// A file larger than the heap it is read into can ever hold (sparse files of the title folder:
// one past the 4 MB heap of kind 6, one of 3 GiB) is refused at its first step, with a line that
// names it and its size, instead of being asked of the heaps until the wait limit.
TEST_F(TitleHeapTest, AFileLargerThanItsHeapIsRefusedAtOnce) {
  namespace fs = std::filesystem;
  const fs::path root = fs::temp_directory_path() / ("zqr_title_heap_" + std::to_string(::getpid()));
  fs::create_directories(root);
  rex::files::PosixFileApi posix;
  posix.MapDevice("game", root.string());
  rex::files::ScopedFileApi scoped(&posix);
  for (const uint64_t size : {uint64_t{5} << 20, uint64_t{3} << 30}) {
    SCOPED_TRACE(size);
    { std::ofstream(root / "big.bin", std::ios::binary | std::ios::trunc); }
    fs::resize_file(root / "big.bin", size);
    rex::log::ScopedCapture capture(rex::log::Level::kInfo);
    FileRequest r;
    InitFileRequest(&r);
    ASSERT_TRUE(OpenFileByName(&r, "big.bin", 6));
    int pumps = 0;
    while (IsFileBusy(&r) && !HasFileFailed(&r) && pumps < 1000) {
      PumpFiles();
      ++pumps;
    }
    EXPECT_TRUE(HasFileFailed(&r));
    EXPECT_LT(pumps, 5);
    const std::string line = fmt::format("\"big.bin\" is too large to read ({} bytes): the heap it is read into holds {} bytes",
                                         size, title::memory::GetHeap(6)->GetHeapSize());
    const std::vector<std::string> lines = capture.sink().Messages("fs");
    EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
    DestroyFileRequest(&r);
    // A failed read stops the file layer: it is made again for the next file.
    ShutdownFileRequests();
    StopFileSystem();
    platform::xam::JoinPlatformThreads();
    ReleaseFileSystemGuard();
    AcquireFileSystem();
    StartFileSystem();
  }
  fs::remove_all(root);
}

}  // namespace
}  // namespace title::files
