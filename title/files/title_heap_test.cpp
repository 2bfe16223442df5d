// The file layer over the title's own heaps: buffers and name copies come from heap kinds 6
// and 7 and go back when requests close.
#include <gtest/gtest.h>

#include "platform/xam/threads.h"
#include "testing/files/scripted_file_api.h"
#include "testing/archive/archive_builder.h"
#include "testing/memory/memory_fixture.h"
#include "title/files/files.h"
#include "title/live/live.h"

namespace title::files {
namespace {

using test::archive::ArchiveBuilder;
using test::archive::PatternBytes;

class TitleHeapTest : public title::core::MemoryTest {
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
  title::core::Heap* heap = title::core::GetHeap(6);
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
  EXPECT_EQ(title::core::FindHeapOfAddress(plain_address), title::core::FindHeapOfAddress(
      arena->ToGuest(member.fileName)));
  EXPECT_NE(title::core::FindHeapOfAddress(plain_address), title::core::kNoHeap);
  EXPECT_TRUE(std::equal(GetFileData(&member), GetFileData(&member) + 20000, PatternBytes(20000).begin()));
  DestroyFileRequest(&plain);
  DestroyFileRequest(&member);
  EXPECT_EQ(platform::xam::PlatformThreadCount(), 0u);  // no disc error was started
}

}  // namespace
}  // namespace title::files
