// platform_xam_save_child: a test program that saves through the local system services, the
// real content store and the POSIX file API in a user root, as the title's save steps do
// (mount the package for writing, write the save file with one overlapped create-always
// write, close it, unmount), pumping the platform as the title's frames would.
//
//   platform_xam_save_child alternate <user root>
//     saves the two images of test::xam::MakeSaveImage(1) and (2) in turn, for ever; prints
//     "ready" on its standard output once the first save is complete. The kill test ends it.
//   platform_xam_save_child first <user root> <step>
//     the first save of image 1, as the title makes it (the package, its thumbnail, the save
//     file), held at its fault point `step` (kSaveSteps): there the child prints "held at
//     <step>" and waits to be killed.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "platform/xam/content_store.h"
#include "platform/xam/local_services.h"
#include "platform/xam/xam.h"
#include "rex/base/settings.h"
#include "rex/files/file_api.h"
#include "rex/files/posix_file_api.h"
#include "testing/xam/content_fixture.h"
#include "testing/xam/installed_content_store.h"

namespace {

using namespace platform::xam;
namespace files = rex::files;

constexpr const char* kRoot = "save";
constexpr const char* kSaveFile = "save:\\data.bin";
constexpr const char* kPackageName = "ZQRSAVEDATA";

// Pumps until the request is over (bounded: a platform that never answers ends the program).
uint32_t Await(XOverlapped& ov) {
  for (int i = 0; i < 100000; ++i) {
    const uint32_t r = GetAsyncResult(&ov, nullptr, 0);
    if (r != kErrorIoIncomplete) return r;
    PumpServices();
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  std::fprintf(stderr, "a request never completed\n");
  std::exit(3);
}

// The fault point of the first save: the save is held at `step` when asked to be.
const char* g_hold_at = nullptr;
void FaultPoint(const char* step) {
  if (g_hold_at == nullptr || std::strcmp(g_hold_at, step) != 0) return;
  std::printf("held at %s\n", step);
  std::fflush(stdout);
  for (;;) ::pause();
}

bool SaveOnce(const std::vector<uint8_t>& image, bool thumbnail = false) {
  const XContentData record = test::xam::MakeContentData(kPackageName, u"Quorvane");
  XOverlapped ov;
  uint32_t r = MountContentPackage(0, kRoot, &record, kContentCreateAlways | kContentNoProfileTransfer, nullptr,
                                   nullptr, &ov);
  if (r == kErrorIoPending) r = Await(ov);
  if (r != 0) return false;
  FaultPoint("mounted");
  if (thumbnail) {
    const std::vector<uint8_t> picture(64, 0xA5);
    if (StoreContentThumbnail(0, &record, picture.data(), static_cast<uint32_t>(picture.size()), nullptr) != 0) {
      return false;
    }
    FaultPoint("thumbnail");
  }
  files::FileApi& api = files::CurrentFileApi();
  const files::Handle h =
      api.OpenFileHandle(kSaveFile, files::kGenericWrite, 0, files::kCreateAlways, 0x40000080);
  bool ok = h != files::kInvalidHandle;
  if (ok) {
    FaultPoint("opened");
    files::Overlapped fov;
    uint32_t n = 0;
    ok = api.WriteFileData(h, image.data(), static_cast<uint32_t>(image.size()), &n, &fov);
    if (!ok && files::FileApi::GetLastErrorCode() == files::kErrorIoPending) {
      ok = api.GetAsyncFileResult(h, &fov, &n, true);
    }
    ok = ok && n == image.size();
    FaultPoint("written");
    api.CloseObjectHandle(h);
    FaultPoint("closed");
  }
  XOverlapped close;
  UnmountContentPackage(kRoot, &close);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  const bool first = argc == 4 && std::strcmp(argv[1], "first") == 0;
  if (!first && (argc != 3 || std::strcmp(argv[1], "alternate") != 0)) {
    std::fprintf(stderr, "usage: platform_xam_save_child alternate <user root> | first <user root> <step>\n");
    return 2;
  }
  rex::SettingsRegistry settings;
  settings.SetText(rex::SettingLayer::kCommandLine, "app.user_root", argv[2]);
  std::unique_ptr<SystemServices> services = MakeLocalServices(&settings);
  InstallServices(services.get());
  files::PosixFileApi api;
  files::ScopedFileApi installed(&api);
  ContentStore store(argv[2], &api);
  test::xam::InstallContentStore(&store);

  const std::vector<uint8_t> images[2] = {test::xam::MakeSaveImage(1), test::xam::MakeSaveImage(2)};
  if (first) {
    g_hold_at = argv[3];
    if (!SaveOnce(images[0], true)) return 1;
    FaultPoint("unmounted");
    return 0;
  }
  for (uint64_t i = 0;; ++i) {
    if (!SaveOnce(images[i % 2])) {
      std::fprintf(stderr, "save %llu failed\n", static_cast<unsigned long long>(i));
      return 1;
    }
    if (i == 0) {
      std::printf("ready\n");
      std::fflush(stdout);
    }
  }
}
