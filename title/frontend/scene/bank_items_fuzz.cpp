// The bank item lookup on arbitrary bank files: the input is the bank file of bank 7, loaded
// through the file layer and the bank registry as the boot loads it, then every item id of the
// bank's definition is resolved, through the bank table and as a scene item. An address handed
// out must lie inside the bank's block, whatever the file's header and item table claim.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "testing/files/file_heap.h"
#include "platform/xam/threads.h"
#include "rex/base/log.h"
#include "testing/files/scripted_file_api.h"
#include "testing/kernel/kernel_fake.h"
#include "rex/memory/guest_arena.h"
#include "testing/archive/bump_file_heap.h"
#include "testing/archive/resource_builders.h"
#include "testing/xam/fake_services.h"
#include "title/memory/memory.h"
#include "title/files/files.h"
#include "title/files/resources/resources.h"
#include "title/frontend/scene/scene_data.h"
#include "title/live/live.h"

namespace {

using namespace title::files;

constexpr uint32_t kBank = 7;
constexpr uint32_t kItems = 8;
constexpr title::memory::HeapDescriptor kHeaps[4] = {
    {0, 1u << 20, 32, "fuzz.system"},
    {2, 1u << 20, 32, title::memory::kWriteCombinedHeapName},
    {4, 1u << 20, 128, "fuzz.gpu"},
    {6, 8u << 20, 32, "fuzz.main"},
};

std::string TitlePath(const std::string& name) { return std::string(kMainFileRoot) + kFileRootSeparator + name; }

struct Layer {
  Layer() {
    rex::log::SetConsoleEnabled(false);
    rex::log::SetThreshold(rex::log::Level::kOff);
    rex::kernel::ResetKernelForTest();
    title::memory::SetHeapDescriptors(kHeaps);
    title::memory::InitMemoryManager();
    test::files::UseFileHeap(&heap);
    title::live::InstallLiveUpperCalls();
    title::live::ConstructStorageObjects();
    title::live::LoadEmbeddedArchive();
    AcquireFileSystem();
    StartFileSystem();
    SetDataFileNames(&test::archive::StandardDataFileNames());
    test::archive::NameTable items;
    for (uint32_t i = 0; i < kItems; ++i) items.push_back({i + 1, std::string(1, static_cast<char>('a' + i))});
    api.AddFile(TitlePath(test::archive::StandardDataFileNames().bankDefinitions),
                test::archive::BuildBankDefinitionsFile({{kBank, "fuzzed", "fuzzed", 1, items}}));
    BuildBankRegistry();
  }
  // A failed read stops the file layer for good, as a disc error does on the console; the
  // layer is made again so that the next input is loaded by a working one.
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Layer* layer = new Layer;
  const std::string path = TitlePath(std::string(test::archive::StandardDataFileNames().bankFolderPrefix) + "fuzzed");
  layer->api.AddFile(path, test::archive::BuildBankArchive(std::vector<uint8_t>(data, data + size)));
  StartBankLoad(kBank);
  for (int pumps = 0; PollBankLoad(kBank) != 0; ++pumps) {
    if (pumps == 2000) __builtin_trap();  // a load that never ends
    PumpFiles();
  }
  const int32_t index = FindBankIndex(kBank);
  if (index >= 0) {
    const ResourceBank& bank = GetBankTable()[static_cast<size_t>(index)];
    for (uint32_t i = 0; i <= kItems; ++i) {
      const uint32_t id = kBank << 16 | (i + 1);
      const uint32_t address = ResolveBankItem(id);
      if (address != 0 && (address < bank.image() || address - bank.image() >= bank.image_size())) __builtin_trap();
      (void)title::frontend::ResolveSceneItem(id);
    }
  }
  ReleaseBank(kBank);
  PumpFiles();
  platform::xam::JoinPlatformThreads();
  // What the input left is given back before it ends: memory still held when an input ends
  // makes libFuzzer scan the whole heap for leaks after every input.
  if (FileRequest probe; InitFileRequest(&probe), HasFileFailed(&probe)) layer->Renew();
  layer->api.RemoveFile(path);
  layer->api.ClearLog();
  return 0;
}
