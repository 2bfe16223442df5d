// The file layer's streamed read of an archive member, the path the message and font files
// take: any bytes as the archive "f.farc" of the title folder, one member opened and pumped to
// its end, straight into its buffer or through the chunk ring. Whatever the archive holds, the
// request must end (complete or failed) within a bounded number of pumps, every copy must stay
// inside its buffers, and the layer must be usable for the next input.
//
// Input: byte 0 picks the member ("m", "z" or "pad"), the whole-archive mode and the chunk ring;
// bytes 1-2 the ring's chunk length; the rest is the archive.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "testing/files/file_heap.h"
#include "platform/xam/threads.h"
#include "rex/base/byte_order.h"
#include "rex/base/log.h"
#include "testing/files/scripted_file_api.h"
#include "rex/memory/guest_arena.h"
#include "testing/archive/bump_file_heap.h"
#include "testing/xam/fake_services.h"
#include "title/files/files.h"
#include "title/live/live.h"

namespace {

using namespace title::files;

struct Layer {
  Layer() {
    rex::log::SetConsoleEnabled(false);
    rex::log::SetThreshold(rex::log::Level::kOff);
    test::files::UseFileHeap(&heap);
    title::live::InstallLiveUpperCalls();
    title::live::ConstructStorageObjects();
    title::live::LoadEmbeddedArchive();
    AcquireFileSystem();
    StartFileSystem();
  }
  // A failed read stops the file layer for good, as a disc error does on the console; the
  // layer is made again so that the next input is read by a working one.
  void Renew() {
    StopFileSystem();
    ReleaseFileSystemGuard();
    AcquireFileSystem();
    StartFileSystem();
  }
  rex::memory::ScopedGuestArena arena;
  test::xam::FakeServices services{test::xam::FakeServices::DefaultConfig(), false};
  test::archive::BumpFileHeap heap;
  rex::files::ScriptedFileApi api;
  rex::files::ScopedFileApi scoped{&api};
};

struct Chunks {
  FileRequest* request;
  uint64_t delivered = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Layer* layer = new Layer;
  if (size < 3) return 0;
  const uint8_t choice = data[0];
  const uint32_t chunk = 512u + (rex::LoadLe16(data + 1) & 0x3FFFu);
  const std::string path = std::string(kMainFileRoot) + kFileRootSeparator + "f.farc";
  layer->api.ClearLog();
  layer->api.AddFile(path, std::vector<uint8_t>(data + 3, data + size));
  static const char* const kMembers[] = {"m", "z", "pad", "m"};

  FileRequest r;
  InitFileRequest(&r);
  Chunks chunks{&r};
  if ((choice & 0x10) != 0) {
    r.chunkCallback = [](void* context, uint8_t* bytes) {
      auto* c = static_cast<Chunks*>(context);
      // The ring hands over whole chunks of the request's length, inside its buffer.
      volatile uint8_t touch = bytes[0] ^ bytes[c->request->length - 1];
      (void)touch;
      c->delivered += c->request->length;
    };
    r.chunkContext = &chunks;
  }
  bool failed = false;
  if (OpenFile(&r, "f.farc", kMembers[choice & 3], 6, (choice >> 2) & 1)) {
    if ((choice & 0x10) != 0) r.requestedLength = chunk;
    int pumps = 0;
    while (IsFileBusy(&r) && !HasFileFailed(&r) && pumps < 4000) {
      PumpFiles();
      ++pumps;
    }
    if (pumps == 4000) __builtin_trap();  // a read that never ends
    failed = HasFileFailed(&r);
    if (!HasFileFailed(&r) && GetFileData(&r) != nullptr) {
      volatile uint8_t touch = GetFileSize(&r) != 0 ? GetFileData(&r)[GetFileSize(&r) - 1] : 0;
      (void)touch;
    }
    CloseFile(&r, 1);
  } else {
    failed = HasFileFailed(&r);
  }
  DestroyFileRequest(&r);
  ReleaseCachedArchive();
  PumpFiles();
  platform::xam::JoinPlatformThreads();
  if (failed) layer->Renew();
  return 0;
}
