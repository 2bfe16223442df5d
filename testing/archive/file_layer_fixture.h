// A file layer for tests: a scratch guest arena, a bump heap, a scripted file API, and a
// started file system, torn down in reverse. Files are added under the main root.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/files/file_heap.h"
#include "platform/xam/threads.h"
#include "rex/base/log.h"
#include "testing/files/scripted_file_api.h"
#include "rex/memory/guest_arena.h"
#include "testing/archive/bump_file_heap.h"
#include "title/files/files.h"
#include "title/live/live.h"

namespace test::archive {

class FileLayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_heap_ = test::files::UseFileHeap(&heap_);
    platform::xam::JoinPlatformThreads();  // no disc-error thread of an earlier test left
    // The embedded archive as the start-up finds it (a binary without the section has none).
    title::live::InstallLiveUpperCalls();
    title::live::ConstructStorageObjects();
    title::live::LoadEmbeddedArchive();
    title::files::AcquireFileSystem();
    title::files::StartFileSystem();
  }
  void TearDown() override {
    title::files::ShutdownFileRequests();
    title::files::StopFileSystem();
    platform::xam::JoinPlatformThreads();
    title::files::ReleaseFileSystemGuard();
    title::live::DestroyStorageObjects();
    test::files::UseFileHeap(previous_heap_);
  }

  // Adds a file of the title folder: "data/x.bin" lives at "game:\data\x.bin".
  void AddFile(const std::string& name, std::vector<uint8_t> bytes) {
    api_.AddFile(std::string(title::files::kMainFileRoot) + title::files::kFileRootSeparator + name,
                 std::move(bytes));
  }
  title::files::FileSystem& fs() { return *title::files::GetFileSystem(); }
  // Pumps until the request is no longer busy (at most `limit` pumps); the pumps used.
  int PumpUntilDone(title::files::FileRequest* r, int limit = 10000) {
    int n = 0;
    while (title::files::IsFileBusy(r) && !title::files::HasFileFailed(r) && n < limit) {
      title::files::PumpFiles();
      ++n;
    }
    return n;
  }

  rex::log::ScopedCapture capture_{rex::log::Level::kInfo};
  rex::memory::ScopedGuestArena arena_;
  BumpFileHeap heap_;
  title::files::FileHeap* previous_heap_ = nullptr;
  rex::files::ScriptedFileApi api_;
  rex::files::ScopedFileApi scoped_api_{&api_};
};

}  // namespace test::archive
