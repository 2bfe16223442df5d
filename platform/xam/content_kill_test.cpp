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
#include "platform/xam/xam_constants.h"
#include "testing/xam/content_fixture.h"
#include "testing/xam/fake_services.h"

namespace platform::xam {
namespace {

namespace fs = std::filesystem;

constexpr int kRuns = 50;

// Starts the child with its standard output on a pipe; the pid and the pipe's read end.
pid_t StartChild(const std::string& root, int* out) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fds[1], STDOUT_FILENO);
    ::execl(ZQR_SAVE_CHILD_PATH, ZQR_SAVE_CHILD_PATH, "alternate", root.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  *out = fds[0];
  return pid;
}

// Waits (bounded) for the child's "ready" line.
bool WaitReady(int fd) {
  std::string got;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char buf[64];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    got.append(buf, static_cast<size_t>(n));
    if (got.find("ready\n") != std::string::npos) return true;
  }
  return false;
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

}  // namespace
}  // namespace platform::xam
