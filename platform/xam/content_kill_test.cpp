// A save that is killed at any moment leaves one whole save: a child process saves two
// different complete images in turn through the real store and file API; it is killed with
// SIGKILL after a seeded random delay, and each time the save file is byte for byte one of the
// two images, and the next mount removes what the killed write left and lists one save.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include "platform/xam/content_store.h"
#include "platform/xam/profile_file.h"
#include "rex/files/file_api.h"
#include "platform/xam/xam_constants.h"
#include "testing/xam/content_fixture.h"
#include "testing/xam/fake_services.h"

namespace platform::xam {
namespace {

namespace fs = std::filesystem;

constexpr int kRuns = 50;

// Starts the child (mode "alternate", or "first" held at `step`) with its standard output on a
// pipe; the pid and the pipe's read end.
pid_t StartChild(const std::string& root, int* out, const char* step = nullptr) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fds[1], STDOUT_FILENO);
    if (step != nullptr) {
      ::execl(ZQR_SAVE_CHILD_PATH, ZQR_SAVE_CHILD_PATH, "first", root.c_str(), step, static_cast<char*>(nullptr));
    } else {
      ::execl(ZQR_SAVE_CHILD_PATH, ZQR_SAVE_CHILD_PATH, "alternate", root.c_str(), static_cast<char*>(nullptr));
    }
    ::_exit(127);
  }
  ::close(fds[1]);
  *out = fds[0];
  return pid;
}

// Waits (bounded) for a line of the child.
bool WaitLine(int fd, const std::string& line) {
  std::string got;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char buf[64];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    got.append(buf, static_cast<size_t>(n));
    if (got.find(line + "\n") != std::string::npos) return true;
  }
  return false;
}
bool WaitReady(int fd) { return WaitLine(fd, "ready"); }

// Mounts through a request pumped to its end; its status.
uint32_t MountNow(test::xam::FakeServices& services, const XContentData& record, uint32_t flags) {
  XOverlapped ov;
  uint32_t r = MountContentPackage(0, "save", &record, flags, nullptr, nullptr, &ov);
  if (r != kErrorIoPending) return r;
  services.Pump();
  return GetAsyncResult(&ov, nullptr, 0);
}

// The packages the user's enumeration lists.
std::vector<XContentData> Listed() {
  uint32_t handle = 0;
  std::vector<XContentData> out;
  if (OpenContentEnumeration(0, kLocalStorageDevice, kContentTypeSavedGame, 0, 10, nullptr, &handle) != 0) return out;
  XContentData items[10];
  uint32_t count = 0;
  while (EnumerateItems(handle, items, sizeof items, &count, nullptr) == 0) out.insert(out.end(), items, items + count);
  CloseObjectHandle(handle);
  return out;
}

// One whole file through the mounted package's file API: written with create-always, or read.
bool WriteSaveFile(const std::vector<uint8_t>& bytes) {
  rex::files::FileApi& api = rex::files::CurrentFileApi();
  const rex::files::Handle h =
      api.OpenFileHandle("save:\\data.bin", rex::files::kGenericWrite, 0, rex::files::kCreateAlways, 0x40000080);
  if (h == rex::files::kInvalidHandle) return false;
  rex::files::Overlapped ov;
  uint32_t n = 0;
  bool ok = api.WriteFileData(h, bytes.data(), static_cast<uint32_t>(bytes.size()), &n, &ov);
  if (!ok && rex::files::FileApi::GetLastErrorCode() == rex::files::kErrorIoPending) {
    ok = api.GetAsyncFileResult(h, &ov, &n, true);
  }
  api.CloseObjectHandle(h);
  return ok && n == bytes.size();
}
std::vector<uint8_t> ReadSaveFile() {
  rex::files::FileApi& api = rex::files::CurrentFileApi();
  const rex::files::Handle h =
      api.OpenFileHandle("save:\\data.bin", rex::files::kGenericRead, 0, rex::files::kOpenExisting, 0x80);
  if (h == rex::files::kInvalidHandle) return {};
  uint64_t size = 0;
  std::vector<uint8_t> bytes;
  if (api.GetFileSize64(h, &size) && size < (1u << 20)) {
    bytes.resize(size);
    rex::files::Overlapped ov;
    uint32_t n = 0;
    bool ok = api.ReadFileData(h, bytes.data(), static_cast<uint32_t>(size), &n, &ov);
    if (!ok && rex::files::FileApi::GetLastErrorCode() == rex::files::kErrorIoPending) {
      ok = api.GetAsyncFileResult(h, &ov, &n, true);
    }
    if (!ok || n != size) bytes.clear();
  }
  api.CloseObjectHandle(h);
  return bytes;
}

TEST(ContentKill, AKilledSaveLeavesOneWholeSave) {
  const uint32_t seed = static_cast<uint32_t>(std::random_device{}());
  SCOPED_TRACE(::testing::Message() << "seed " << seed);
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> delay_us(0, 20000);

  test::xam::FakeServices services;
  test::xam::TempContentStore temp("kill");
  const std::string root = temp.root().string();
  const std::vector<uint8_t> images[2] = {test::xam::MakeSaveImage(1), test::xam::MakeSaveImage(2)};
  const XContentData record = test::xam::MakeContentData("ZQRSAVEDATA");

  for (int run = 0; run < kRuns; ++run) {
    SCOPED_TRACE(run);
    int out = -1;
    const pid_t pid = StartChild(root, &out);
    ASSERT_GT(pid, 0);
    const bool ready = WaitReady(out);
    if (ready) std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(out);
    ASSERT_TRUE(ready) << "the child never finished its first save";
    ASSERT_TRUE(WIFSIGNALED(status));

    // The child's profile is the one kept in the user folder.
    if (run == 0) {
      auto file = ReadFileBounded(root + "/profile/identity", kProfileFileMaxSize);
      ASSERT_TRUE(file.has_value());
      auto identity = ParseIdentityFile(*file);
      ASSERT_TRUE(identity.has_value());
      services.SignIn(0, identity->xuid, identity->name);
    }
    uint64_t xuid = 0;
    ASSERT_EQ(QueryUserXuid(0, &xuid), 0u);
    const fs::path folder = temp.PackageFolder(xuid, "ZQRSAVEDATA");
    const std::vector<uint8_t> saved = test::xam::TempContentStore::ReadAll(folder / "data.bin");
    EXPECT_TRUE(saved == images[0] || saved == images[1]) << saved.size() << " bytes";
    EXPECT_TRUE(test::xam::IsSoundSaveImage(saved));

    // The next mount clears a half-written file; the device lists exactly one save.
    XOverlapped ov;
    ASSERT_EQ(MountContentPackage(0, "save", &record, kContentOpenExisting, nullptr, nullptr, &ov), kErrorIoPending);
    services.Pump();
    ASSERT_EQ(GetAsyncResult(&ov, nullptr, 0), 0u);
    EXPECT_EQ(test::xam::TempContentStore::Names(folder), (std::vector<std::string>{".package", "data.bin"}));
    EXPECT_EQ(UnmountContentPackage("save", nullptr), 0u);
    uint32_t handle = 0;
    ASSERT_EQ(OpenContentEnumeration(0, kLocalStorageDevice, kContentTypeSavedGame, 0, 10, nullptr, &handle), 0u);
    XContentData items[10];
    uint32_t count = 0;
    EXPECT_EQ(EnumerateItems(handle, items, sizeof items, &count, nullptr), 0u);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(EnumerateItems(handle, items, sizeof items, &count, nullptr), kErrorNoMoreItems);
    CloseObjectHandle(handle);
    if (::testing::Test::HasFailure()) break;
  }
}

// The first save killed at each of its steps: the next start finds no package, or one whole
// save; it saves as the title does (the listed package opened, else a new one made) and loads
// that save back. A save file found without its package's metadata is kept aside.
TEST(ContentKill, AFirstSaveKilledAtAnyStepIsRepairedByTheNextSave) {
  const std::vector<uint8_t> first = test::xam::MakeSaveImage(1), next = test::xam::MakeSaveImage(2);
  const XContentData record = test::xam::MakeContentData("ZQRSAVEDATA");
  struct Case {
    const char* step;
    bool whole;  // the killed save is complete and listed
    bool aside;  // its save file is kept aside by the next save
  } cases[] = {
      {"mounted", false, false}, {"thumbnail", false, false}, {"opened", false, false},
      {"written", false, false}, {"closed", false, true},     {"unmounted", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    test::xam::FakeServices services;
    test::xam::TempContentStore temp(std::string("first_") + c.step);
    const std::string root = temp.root().string();
    int out = -1;
    const pid_t pid = StartChild(root, &out, c.step);
    ASSERT_GT(pid, 0);
    const bool held = WaitLine(out, std::string("held at ") + c.step);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    ::close(out);
    ASSERT_TRUE(held) << "the child never reached its step";

    // The next start: the child's player signs in; the device lists the whole save or nothing.
    auto file = ReadFileBounded(root + "/profile/identity", kProfileFileMaxSize);
    ASSERT_TRUE(file.has_value());
    auto identity = ParseIdentityFile(*file);
    ASSERT_TRUE(identity.has_value());
    services.SignIn(0, identity->xuid, identity->name);
    const fs::path folder = temp.PackageFolder(identity->xuid, "ZQRSAVEDATA");
    const std::vector<XContentData> listed = Listed();
    ASSERT_EQ(listed.size(), c.whole ? 1u : 0u);
    if (c.whole) {
      ASSERT_EQ(MountNow(services, listed[0], kContentOpenExisting), 0u);
      EXPECT_EQ(ReadSaveFile(), first);
      EXPECT_EQ(UnmountContentPackage("save", nullptr), 0u);
    }

    // It saves and loads.
    ASSERT_EQ(MountNow(services, c.whole ? listed[0] : record, c.whole ? kContentOpenExisting : kContentCreateAlways),
              0u);
    ASSERT_TRUE(WriteSaveFile(next));
    ASSERT_EQ(UnmountContentPackage("save", nullptr), 0u);
    const std::vector<XContentData> now = Listed();
    ASSERT_EQ(now.size(), 1u);
    ASSERT_EQ(MountNow(services, now[0], kContentOpenExisting), 0u);
    EXPECT_EQ(ReadSaveFile(), next);
    EXPECT_EQ(UnmountContentPackage("save", nullptr), 0u);
    std::vector<std::string> names = {".package", ".thumbnail", "data.bin"};
    if (c.step == std::string("mounted")) names = {".package", "data.bin"};  // killed before its thumbnail
    if (c.aside) names.push_back("data.bin.bad");
    EXPECT_EQ(test::xam::TempContentStore::Names(folder), names);
    if (c.aside) {
      EXPECT_EQ(test::xam::TempContentStore::ReadAll(folder / "data.bin.bad"), first);
    }
  }
}

}  // namespace
}  // namespace platform::xam
