// One complete save of a 4,220-byte save file through the content store on a temporary user
// root, as the title's save steps make it (mount the package for writing, one overlapped
// create-always write polled to its end, close, unmount), as a ratio against a baseline in the
// same run that writes the same bytes to a temporary file with write, fsync and rename, and
// syncs the folder; the two alternate. The sync dominates both. Every figure is a median of its
// runs (time_vs_write_fsync_rename = median of the store's runs / median of the baseline's).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <vector>

#include "platform/xam/content_store.h"
#include "platform/xam/xam.h"
#include "testing/xam/content_fixture.h"
#include "testing/xam/fake_services.h"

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

}  // namespace

BENCHMARK(BM_SaveThroughContentStore)->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK_MAIN();
