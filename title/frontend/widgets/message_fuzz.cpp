// Fuzz target of the message file: any bytes as the language's message file. Its check first:
// whatever it accepts, every text of the list starts inside the file and ends at a NUL before
// the file's end. Then the load the boot runs: the bytes as the member of the message archive of
// the title folder, read through the file layer, checked and installed in a block of the
// title's heap with its offsets relocated. A file the check accepts is installed, and each text
// of the table lies inside the block and ends there; one it refuses leaves no table; the load
// ends within a bounded number of polls, and the table is freed for the next input.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/xam/threads.h"
#include "rex/base/log.h"
#include "rex/memory/guest_arena.h"
#include "testing/archive/archive_builder.h"
#include "testing/archive/bump_file_heap.h"
#include "testing/archive/resource_builders.h"
#include "testing/files/file_heap.h"
#include "testing/files/scripted_file_api.h"
#include "testing/kernel/kernel_fake.h"
#include "testing/memory/fuzz_heaps.h"
#include "testing/xam/fake_services.h"
#include "title/memory/memory.h"
#include "title/files/files.h"
#include "title/frontend/widgets/widgets.h"
#include "title/live/live.h"

namespace {

using namespace title;

std::string TitlePath(const std::string& name) {
  return std::string(files::kMainFileRoot) + files::kFileRootSeparator + name;
}

struct Layer {
  Layer() {
    rex::log::SetConsoleEnabled(false);
    rex::log::SetThreshold(rex::log::Level::kOff);
    rex::kernel::ResetKernelForTest();
    memory::SetHeapDescriptors(test::memory::kFuzzHeaps);
    memory::InitMemoryManager();
    test::files::UseFileHeap(&heap);
    live::InstallLiveUpperCalls();
    live::ConstructStorageObjects();
    live::LoadEmbeddedArchive();
    files::AcquireFileSystem();
    files::StartFileSystem();
    files::SetDataFileNames(&test::archive::StandardDataFileNames());
    live::GetOnlineState().language_flag = 1;  // the texts of the other languages
    frontend::ConstructMessageTextRequest();
  }
  // A failed read stops the file layer for good, as a disc error does on the console; the
  // layer is made again so that the next input is read by a working one.
  void Renew() {
    files::StopFileSystem();
    files::ReleaseFileSystemGuard();
    files::AcquireFileSystem();
    files::StartFileSystem();
  }
  rex::memory::ScopedGuestArena arena;
  test::xam::FakeServices services{test::xam::FakeServices::DefaultConfig(), false};
  test::archive::BumpFileHeap heap;
  rex::files::ScriptedFileApi api;
  rex::files::ScopedFileApi scoped{&api};
};

void Load(Layer& layer, const uint8_t* data, size_t size, bool accepted, uint32_t count) {
  const std::string path = TitlePath(test::archive::StandardDataFileNames().messageArchive);
  test::archive::ArchiveBuilder archive;
  archive.AddStored(frontend::MessageMemberName(1), std::vector<uint8_t>(data, data + size));
  layer.api.AddFile(path, archive.Build());
  frontend::StartMessageTextLoad();
  for (int polls = 0; frontend::PollMessageTextLoad() != 0; ++polls) {
    if (polls == 2000) __builtin_trap();  // a load that never ends
    files::PumpFiles();
  }
  const uint32_t table = frontend::MessageTextTableAddress();
  if ((table != 0) != accepted) __builtin_trap();
  if (table != 0) {
    auto& arena = *rex::memory::CurrentArena();
    // Every id a text can have (ids from kNoTextId on have none).
    const uint32_t ids = std::min<uint32_t>(count + 1, frontend::kNoTextId);
    for (uint32_t i = 0; i < ids; ++i) {
      const char* text = frontend::GetMessageText(static_cast<int32_t>(i));
      // A text of the list lies in the block and ends inside it; past the list, the end word.
      if (text == nullptr) __builtin_trap();
      const uint32_t at = arena.ToGuest(text);
      if (at < table || at - table >= size) __builtin_trap();
      if (std::memchr(text, 0, size - (at - table)) == nullptr) __builtin_trap();
      if (i == count && at != table + 4 * count) __builtin_trap();
    }
  }
  frontend::FreeMessageTextTable();
  files::ReleaseCachedArchive();
  files::PumpFiles();
  platform::xam::JoinPlatformThreads();
  if (files::FileRequest probe; files::InitFileRequest(&probe), files::HasFileFailed(&probe)) layer.Renew();
  layer.api.RemoveFile(path);
  layer.api.ClearLog();
  layer.api.opens.clear();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Layer* layer = new Layer;
  const rex::ByteView file(data, size);
  const auto checked = frontend::CheckMessageFile(file);
  if (checked) {
    for (uint32_t i = 0; i < *checked; ++i) {
      const uint32_t offset = file.Be32(4 * size_t{i});
      if (offset >= size || std::memchr(data + offset, 0, size - offset) == nullptr) std::abort();
    }
    if (file.Be32(4 * size_t{*checked}) != 0) std::abort();
  }
  Load(*layer, data, size, checked.has_value(), checked ? *checked : 0);
  return 0;
}
