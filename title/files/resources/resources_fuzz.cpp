// Feeds any bytes to the readers of the resource files: the first byte (modulo 8) picks one.
//   0: the resource definitions' parser; 1: the bank definitions'; 2: a bank image's relocation;
//   3 and 7: a group's record file.
//   4: the resource definitions as the boot loads them: the file data/resource.def of a scripted
//      title folder, read through the file layer into the resource tables, which must then
//      hold one group per definition.
//   5: a group's load: the definitions list group 3 ("fuzzed.farc", three records, no images);
//      the group archive holds the input's record file (its length in the two bytes after the
//      choice, little-endian) and, after it, its image archive. The load must end within a
//      bounded number of polls, and every record id then resolves to a record of the group or
//      to none.
//   6: a loaded block's relocation: a 32-bit big-endian item offset, then the block.
// A failed read stops the file layer for good, as on the console: it is made again for the next
// input.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/xam/threads.h"
#include "rex/base/byte_order.h"
#include "rex/base/log.h"
#include "rex/memory/guest_arena.h"
#include "testing/archive/bump_file_heap.h"
#include "testing/archive/resource_builders.h"
#include "testing/files/file_heap.h"
#include "testing/files/scripted_file_api.h"
#include "testing/xam/fake_services.h"
#include "title/files/files.h"
#include "title/files/resources/resources.h"
#include "title/live/live.h"

namespace {

using namespace title::files;

constexpr uint32_t kGroup = 3;
constexpr uint32_t kRecordIds[] = {1, 2, 3, 4};  // the three of the definition, and one more

std::string TitlePath(const std::string& name) { return std::string(kMainFileRoot) + kFileRootSeparator + name; }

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
    SetDataFileNames(&test::archive::StandardDataFileNames());
  }
  void EndInput() {
    ShutdownResourceTables();
    ReleaseCachedArchive();
    PumpFiles();
    platform::xam::JoinPlatformThreads();
    if (FileRequest probe; InitFileRequest(&probe), HasFileFailed(&probe)) {
      StopFileSystem();
      ReleaseFileSystemGuard();
      AcquireFileSystem();
      StartFileSystem();
    }
    api.RemoveFile(TitlePath(test::archive::StandardDataFileNames().definitions));
    api.RemoveFile(group_path);
    api.ClearLog();
    api.opens.clear();
  }
  rex::memory::ScopedGuestArena arena;
  test::xam::FakeServices services{test::xam::FakeServices::DefaultConfig(), false};
  test::archive::BumpFileHeap heap;
  rex::files::ScriptedFileApi api;
  rex::files::ScopedFileApi scoped{&api};
  const std::string group_path =
      TitlePath(std::string(test::archive::StandardDataFileNames().groupFolderPrefix) + "fuzzed.farc");
};

Layer& TheLayer() {
  static Layer* layer = new Layer;
  return *layer;
}

void LoadDefinitions(rex::ByteView file) {
  Layer& layer = TheLayer();
  layer.api.AddFile(TitlePath(test::archive::StandardDataFileNames().definitions),
                    std::vector<uint8_t>(file.data(), file.data() + file.size()));
  InitResourceTables();
  const ResourceTables& tables = GetResourceTables();
  if (GetResourceGroups().size() != tables.definitionsByIndex.size()) __builtin_trap();
  if (tables.definitionsById.size() != tables.definitionsByIndex.size()) __builtin_trap();
  layer.EndInput();
}

void LoadGroup(rex::ByteView input) {
  Layer& layer = TheLayer();
  if (input.size() < 2) return;
  const size_t split = std::min<size_t>(rex::LoadLe16(input.data()), input.size() - 2);
  const std::vector<uint8_t> records(input.data() + 2, input.data() + 2 + split);
  const std::vector<uint8_t> images(input.data() + 2 + split, input.data() + input.size());
  static const std::vector<uint8_t> definitions =
      test::archive::BuildDefinitionsFile({{kGroup, "fuzzed", "fuzzed.farc", {{3, "c"}, {1, "a"}, {2, "b"}}, {}}});
  layer.api.AddFile(TitlePath(test::archive::StandardDataFileNames().definitions), definitions);
  layer.api.AddFile(layer.group_path, test::archive::BuildGroupArchive(records, images));
  InitResourceTables();
  RequestResourceGroup(kGroup);
  for (int polls = 0; PollResourceGroup(kGroup) != 0; ++polls) {
    if (polls == 2000) __builtin_trap();  // a load that never ends
    PumpFiles();
  }
  const int32_t index = FindGroupIndex(kGroup);
  if (index < 0) __builtin_trap();
  const ResourceGroup& group = GetResourceGroups()[static_cast<size_t>(index)];
  const auto parsed = ParseRecordFile(rex::ByteView(records.data(), records.size()));
  if (!group.loadFailed && group.records.size() != (parsed ? parsed->size() : 0)) __builtin_trap();
  for (uint32_t id : kRecordIds) {
    const GroupRecord* r = FindGroupRecord(kGroup << 17 | id);
    if (r != nullptr && (r < group.records.data() || r >= group.records.data() + group.records.size())) __builtin_trap();
    (void)FindGroupItemTexture(kGroup << 17 | id);
  }
  ReleaseResourceGroup(kGroup);
  layer.EndInput();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  rex::ByteView file(data + 1, size - 1);
  switch (data[0] % 8) {
    case 0: {
      ResourceTables tables;
      ParseResourceDefinitions(file, &tables);
      break;
    }
    case 1: {
      BankRegistry registry;
      ParseBankDefinitions(file, &registry);
      break;
    }
    case 2: {
      std::vector<uint8_t> image(file.data(), file.data() + file.size());
      RelocateBankImage(rex::MutableByteView(image.data(), image.size()), 0x40000000u);
      break;
    }
    case 4:
      LoadDefinitions(file);
      break;
    case 5:
      LoadGroup(file);
      break;
    case 6: {
      if (file.size() < 4) break;
      const uint32_t item = file.Be32(0);
      std::vector<uint8_t> image(file.data() + 4, file.data() + file.size());
      const std::vector<uint8_t> before = image;
      const bool relocated = RelocateLoadedBlock(rex::MutableByteView(image.data(), image.size()), item, 0x40000000u);
      if (!relocated && image != before) __builtin_trap();  // a refused block is left as it was
      break;
    }
    default:
      ParseRecordFile(file);
      break;
  }
  return 0;
}
