#include "testing/launcher/fuzz_scratch.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "testing/launcher/temp_tree.h"

namespace test::launcher {
namespace {

namespace fs = std::filesystem;

// A fuzz target's scratch folder goes with everything made in it, whether its holder ends with
// its scope or, as a fuzz target's does, as a static when the process exits.
TEST(LauncherFuzzScratch, IsRemovedWithWhatWasMadeInIt) {
  fs::path made;
  {
    FuzzScratchFolder scratch("zqr_scratch_test");
    made = scratch.path();
    WriteFile(scratch.path() / "app/_unpacked/default.xex", "x");
    fs::create_directories(scratch.path() / "mods/empty");
    fs::create_symlink("/", scratch.path() / "link");
    EXPECT_TRUE(fs::is_directory(made));
  }
  EXPECT_FALSE(fs::exists(fs::symlink_status(made)));

  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    static const FuzzScratchFolder scratch("zqr_scratch_test");
    WriteFile(scratch.path() / "settings/zqr_settings.json", "{}");
    const std::string text = scratch.path().string();
    if (write(pipe_fds[1], text.data(), text.size()) != static_cast<ssize_t>(text.size())) _exit(2);
    std::exit(0);
  }
  close(pipe_fds[1]);
  std::string path;
  char buf[256];
  for (ssize_t n; (n = read(pipe_fds[0], buf, sizeof buf)) > 0;) path.append(buf, static_cast<size_t>(n));
  close(pipe_fds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_FALSE(path.empty());
  EXPECT_FALSE(fs::exists(fs::symlink_status(path))) << path;
}

}  // namespace
}  // namespace test::launcher
