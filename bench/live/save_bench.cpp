// One complete save of a 4,220-byte save file on a temporary user root, as a ratio against a
// baseline in the same run that writes the same bytes to a temporary file with write, fsync and
// rename, and syncs the folder; the two alternate. The sync dominates both. Two saves are
// measured: one interactive save of slot 0 through the save-data machine (the request, the
// overwrite question answered at once, the old package measured, the package mounted for
// writing, its thumbnail, the overlapped write, the close; the progress window's minimum time
// passes on the fake clock), and the store's part alone (mount the package for writing, one
// overlapped create-always write polled to its end, close, unmount). Every figure is a median
// of its runs (time_vs_write_fsync_rename = median of the save's runs / median of the
// baseline's).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <vector>

#include "platform/xam/content_store.h"
#include "platform/xam/xam.h"
#include "testing/kernel/kernel_fake.h"
#include "rex/memory/guest_arena.h"
#include "testing/live/live_records.h"
#include "testing/xam/content_fixture.h"
#include "testing/xam/fake_services.h"
#include "title/core/app/app.h"
#include "title/memory/memory.h"
#include "title/files/files.h"
#include "title/frontend/frontend.h"
#include "title/frontend/scene/scene_object.h"
#include "title/live/live.h"
#include "title/live/save_data/save_data.h"
#include "title/render/render.h"
#include "testing/journal/call_journal.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
using namespace platform::xam;

double Median(std::vector<double> runs) {
  if (runs.empty()) return 0;
  std::sort(runs.begin(), runs.end());
  const size_t n = runs.size();
  return n % 2 ? runs[n / 2] : (runs[n / 2 - 1] + runs[n / 2]) / 2;
}

const std::vector<uint8_t>& Image() {
  static const std::vector<uint8_t> image = test::xam::MakeSaveImage(3);
  return image;
}

// write, fsync, rename and the folder's fsync, as a careful writer does by hand.
double DirectSave(const fs::path& folder) {
  const std::string temp = (folder / "data.bin.tmp").string();
  const std::string final_path = (folder / "data.bin").string();
  const auto t0 = Clock::now();
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  size_t done = 0;
  while (fd >= 0 && done < Image().size()) {
    const ssize_t w = ::write(fd, Image().data() + done, Image().size() - done);
    if (w <= 0) break;
    done += static_cast<size_t>(w);
  }
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
  ::rename(temp.c_str(), final_path.c_str());
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// The save through the store: the request polled and the platform pumped as frames would.
double StoreSave(test::xam::FakeServices& services) {
  const XContentData record = test::xam::MakeContentData("ZQRSAVEDATA", u"Quorvane");
  const auto t0 = Clock::now();
  XOverlapped ov;
  uint32_t r = MountContentPackage(0, "save", &record, kContentCreateAlways | kContentNoProfileTransfer, nullptr,
                                   nullptr, &ov);
  if (r == kErrorIoPending) {
    while ((r = GetAsyncResult(&ov, nullptr, 0)) == kErrorIoIncomplete) services.Pump();
  }
  rex::files::FileApi& api = rex::files::CurrentFileApi();
  const rex::files::Handle h =
      api.OpenFileHandle("save:\\data.bin", rex::files::kGenericWrite, 0, rex::files::kCreateAlways, 0x40000080);
  rex::files::Overlapped fov;
  uint32_t n = 0;
  bool ok = api.WriteFileData(h, Image().data(), static_cast<uint32_t>(Image().size()), &n, &fov);
  if (!ok && rex::files::FileApi::GetLastErrorCode() == rex::files::kErrorIoPending) {
    // Polled as the title's frames poll it (without the frames' pauses).
    while (!(ok = api.GetAsyncFileResult(h, &fov, &n, false)) &&
           rex::files::FileApi::GetLastErrorCode() == rex::files::kErrorIoIncomplete) {
    }
  }
  api.CloseObjectHandle(h);
  UnmountContentPackage("save", &ov);
  const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  return r == 0 && ok ? seconds : -1;
}

// Each iteration saves once through the store and once by hand, in turn, so both see the same
// state of the device.
void BM_SaveThroughContentStore(benchmark::State& state) {
  test::xam::FakeServices services;
  services.SignIn(0, 0x0009000000000C03ull, "Bench");
  test::xam::TempContentStore temp("bench");
  const fs::path direct = temp.root() / "direct";
  fs::create_directories(direct);
  StoreSave(services);
  DirectSave(direct);
  std::vector<double> store_runs, direct_runs;
  for (auto _ : state) {
    const double s = StoreSave(services);
    if (s < 0) {
      state.SkipWithError("the save failed");
      break;
    }
    store_runs.push_back(s);
    direct_runs.push_back(DirectSave(direct));
  }
  state.counters["store_median_ms"] = Median(store_runs) * 1000;
  state.counters["direct_median_ms"] = Median(direct_runs) * 1000;
  state.counters["time_vs_write_fsync_rename"] = Median(store_runs) / Median(direct_runs);
}

// The title's state for the save-data machine: small heaps, the task manager, the Live state,
// the file system with the program's data files, the storage state and the save context, user
// 0 signed in and the local device chosen.
class MachineWorld {
 public:
  MachineWorld() {
    using namespace title;
    rex::kernel::ResetKernelForTest();
    memory::ResetMemoryManager();
    render::ResetRenderAllocator();
    memory::SetHeapDescriptors(kHeaps);
    memory::InitMemoryManager();
    test::journal::ResetJournal();
    base::AcquireTaskManager();
    base::InitFrameTiming();
    test::live::ResetLiveState();
    live::ConstructMessageBoxTask();
    live::ConstructSignInCheckTask();
    services_.emplace();
    temp_.emplace("bench_machine");
    temp_->files().MapDevice("zqr", ZQR_SAVE_SCREENS_DIR);
    files::AcquireFileSystem();
    files::StartFileSystem();
    frontend::BuildSceneRegistry();
    services_->SignIn(0, 0x0009000000000C04ull, "Bench");
    services_->dialogs().auto_answer = MessageBoxAnswer{};  // the first button: yes
    live::InitSigninNotifications(1, 1, 0, 1);
    live::RefreshSigninState();
    live::InstallLiveUpperCalls();
    live::ConstructStorageObjects();
    live::ConstructSaveContextObject();
    live::ConstructSaveDataRequestTask();
    live::StorageState& s = live::GetStorageState();
    for (live::StorageSlot& slot : s.slots) live::InitStorageSlot(slot);
    s.slot_user[0] = 0;
    s.slot_user[1] = -1;
    live::StartBackupCheck(0);
    ok_ = Run() && live::SaveContextObject()->succeeded == 1;
  }
  ~MachineWorld() {
    using namespace title;
    live::DestroySaveDataRequestTask();
    live::DestroySaveContextObject();
    live::DestroyStorageObjects();
    frontend::DestroySceneRegistry();
    files::ShutdownFileRequests();
    files::StopFileSystem();
    files::ReleaseFileSystemGuard();
    temp_.reset();
    while (base::TaskManagerUseCount() > 0) base::ReleaseTaskManager();
    live::DestroySignInCheckTask();
    live::DestroyMessageBoxTask();
    services_.reset();
    test::live::ResetLiveState();
    test::journal::ResetJournal();
    memory::ResetMemoryManager();
    rex::kernel::ResetKernelForTest();
  }

  bool ok() const { return ok_; }
  const fs::path& root() const { return temp_->root(); }

  // One interactive save of slot 0, frame by frame; its seconds, or -1 when it failed.
  double Save() {
    using namespace title;
    live::StorageSlot& slot = live::GetStorageState().slots[0];
    slot.SetOption(3, slot.Option(3) + 1);  // every save writes other bytes
    const auto t0 = Clock::now();
    live::RequestSlotSave(0, 0);
    const bool done = Run();
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    return done && live::SaveContextObject()->succeeded == 1 ? seconds : -1;
  }

 private:
  static constexpr title::memory::HeapDescriptor kHeaps[4] = {
      {0, 1u << 20, 32, "bench.system"},
      {2, 4u << 20, 32, title::memory::kWriteCombinedHeapName},
      {4, 1u << 20, 128, "bench.gpu"},
      {6, 4u << 20, 32, "bench.main"},
  };

  // Frames until the request has ended (bounded): each is a second on the fake clock, so the
  // progress window's minimum time is over after a few; the window opens and closes at once.
  bool Run() {
    using namespace title;
    frontend::MenuWindow& window = frontend::SaveProgressWindow();
    for (int frame = 0; frame < 200000; ++frame) {
      if (window.state == frontend::kWindowOpening) window.state = frontend::kWindowOpen;
      if (window.state == frontend::kWindowClosing) frontend::ResetWindow(window);
      services_->AdvanceMs(1000);
      live::PumpConsoleServices();
      live::LastSigninNotificationResult() = live::HandleSigninNotifications();
      files::PumpFiles();
      base::RunTasks();
      if (live::IsSaveDataTaskIdle() != 0) return true;
    }
    return false;
  }

  rex::memory::ScopedGuestArena arena_;
  std::optional<test::xam::FakeServices> services_;
  std::optional<test::xam::TempContentStore> temp_;
  bool ok_ = false;
};

// Each iteration saves once through the machine and once by hand, in turn.
void BM_SaveThroughSaveDataMachine(benchmark::State& state) {
  MachineWorld world;
  if (!world.ok()) {
    state.SkipWithError("no device was chosen");
    return;
  }
  const fs::path direct = world.root() / "direct";
  fs::create_directories(direct);
  world.Save();  // the package made once; every measured save replaces it
  DirectSave(direct);
  std::vector<double> machine_runs, direct_runs;
  for (auto _ : state) {
    const double s = world.Save();
    if (s < 0) {
      state.SkipWithError("the save failed");
      break;
    }
    machine_runs.push_back(s);
    direct_runs.push_back(DirectSave(direct));
  }
  state.counters["machine_median_ms"] = Median(machine_runs) * 1000;
  state.counters["direct_median_ms"] = Median(direct_runs) * 1000;
  state.counters["time_vs_write_fsync_rename"] = Median(machine_runs) / Median(direct_runs);
}

}  // namespace

BENCHMARK(BM_SaveThroughSaveDataMachine)->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_SaveThroughContentStore)->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK_MAIN();
