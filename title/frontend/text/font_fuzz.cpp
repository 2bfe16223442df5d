// Fuzz target of the font file: any bytes as a font file over fresh faces, then the lookups over
// whatever the faces hold; and the same bytes as the font member of the title folder's font
// archive, read as a start reads it (the file opened through the file layer, polled and pumped
// to its end, then parsed). The load must end within a bounded number of polls, and leave the
// faces the direct parse gives: the file's when it is accepted, the built-in ones when not.
#include <cstddef>
#include <cstdint>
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
#include "testing/xam/fake_services.h"
#include "title/files/files.h"
#include "title/frontend/text/font.h"
#include "title/live/live.h"

namespace {

namespace files = title::files;
using title::frontend::FontSystem;

// The file layer over a scripted title folder, made at the first input.
struct Layer {
  Layer() {
    rex::log::SetConsoleEnabled(false);
    rex::log::SetThreshold(rex::log::Level::kOff);
    test::files::UseFileHeap(&heap);
    title::live::InstallLiveUpperCalls();
    title::live::ConstructStorageObjects();
    title::live::LoadEmbeddedArchive();
    files::AcquireFileSystem();
    files::StartFileSystem();
    files::SetDataFileNames(&test::archive::StandardDataFileNames());
  }
  // A failed read stops the file layer for good, as a disc error does: it is made again for the
  // next input.
  void Renew() {
    files::StopFileSystem();
    files::ReleaseFileSystemGuard();
    files::AcquireFileSystem();
    files::StartFileSystem();
  }
  // What the scripted folder keeps of an input goes with it, so that each input frees what it
  // allocates (the fuzzer's leak check looks at every input that does not).
  void Forget(const std::string& archive) {
    api.RemoveFile(archive);
    api.ClearLog();
    std::vector<std::string>().swap(api.opens);
    std::vector<std::string>().swap(api.finds);
  }
  rex::memory::ScopedGuestArena arena;
  test::xam::FakeServices services{test::xam::FakeServices::DefaultConfig(), false};
  test::archive::BumpFileHeap heap;
  rex::files::ScriptedFileApi api;
  rex::files::ScopedFileApi scoped{&api};
};

bool SameFaces(const FontSystem& a, const FontSystem& b) {
  for (int i = 0; i < 3; ++i) {
    const auto& x = a.faces[i];
    const auto& y = b.faces[i];
    if (x.scaleNumerator != y.scaleNumerator || x.scaleDenominator != y.scaleDenominator || x.columns != y.columns ||
        x.proportional != y.proportional || x.glyphs.size() != y.glyphs.size()) {
      return false;
    }
    for (size_t g = 0; g < x.glyphs.size(); ++g) {
      const auto& p = x.glyphs[g];
      const auto& q = y.glyphs[g];
      if (p.defined != q.defined || p.narrow != q.narrow || p.column != q.column || p.row != q.row ||
          p.leftOffset != q.leftOffset || p.advance != q.advance) {
        return false;
      }
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FontSystem direct;
  title::frontend::ConstructFontState(direct);
  (void)title::frontend::ApplyFontFile(direct, rex::ByteView(data, size));
  uint32_t sum = 0;
  for (const auto& face : direct.faces)
    for (uint32_t code : {0u, 0x41u, 0xE01Cu, 0xE033u, 0xFFFFu})
      sum += title::frontend::GetGlyphCell(face, static_cast<uint16_t>(code)).advance;

  // Never destroyed: the file layer, its heap and the guest arena stay up until the process ends
  // (nothing of them is outside the process).
  static Layer* layer = new Layer;
  const files::DataFileNames& names = files::CurrentDataFileNames();
  const std::string archive =
      std::string(files::kMainFileRoot) + files::kFileRootSeparator + names.fontArchivePrefix + names.fontArchiveName;
  layer->api.AddFile(archive,
                     test::archive::ArchiveBuilder().AddStored(names.fontMember, std::vector<uint8_t>(data, data + size)).Build());
  FontSystem loaded;
  title::frontend::ConstructFontState(loaded);
  title::frontend::OpenFontFile(loaded);
  int polls = 0;
  bool failed = false;
  for (;;) {
    failed = files::HasFileFailed(&loaded.request);  // the last poll closes the request
    if (!title::frontend::ParseFontFile(loaded)) break;
    if (++polls == 4000) __builtin_trap();  // a load that never ends
    files::PumpFiles();
  }
  if (loaded.loaded != 1 || !SameFaces(loaded, direct)) __builtin_trap();
  files::DestroyFileRequest(&loaded.request);
  files::DestroyFileRequest(&direct.request);
  files::ReleaseCachedArchive();
  files::PumpFiles();
  platform::xam::JoinPlatformThreads();
  if (failed) layer->Renew();
  layer->Forget(archive);
  return sum == 0xFFFFFFFFu ? 1 : 0;
}
