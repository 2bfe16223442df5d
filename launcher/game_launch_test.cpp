/*
 * Checks the search order for the game program, the choice of the first usable file, and the
 * values made from the settings. The order test works on made-up paths and needs no files, while
 * the choice test builds a small tree in a temporary folder and removes its files one at a time to
 * uncover the next candidate.
 */
#include "launcher/game_launch.h"

#include <gtest/gtest.h>

#include "testing/launcher/temp_tree.h"

namespace launcher {
namespace {

TEST(LauncherGameProgram, CandidatesInSearchOrder) {
  auto c = GameProgramCandidates(fs::path("/opt/a/b/launcher"), fs::path("/work"), true);
  std::vector<std::string> paths;
  for (auto& p : c) paths.push_back(p.path.string());
  // Own folder, then five build folders for each of /opt/a/b, /opt/a, /opt and / (the
  // walk stops at the root), then the working folder's candidates.
  ASSERT_EQ(paths.size(), 1u + 4 * 5 + 5);
  // Index 0 is the launcher's own folder, 1 to 5 belong to /opt/a/b, 6 to 10 to /opt/a, 11 to 15
  // to /opt, 16 to 20 to the root and 21 to 25 to the working folder.
  EXPECT_EQ(paths[0], "/opt/a/b/zqr_vexo");
  EXPECT_EQ(paths[1], "/opt/a/b/out/build/win-amd64/Release/zqr_vexo");
  EXPECT_EQ(paths[3], "/opt/a/b/out/build/linux-amd64/Release/zqr_vexo");
  EXPECT_EQ(paths[4], "/opt/a/b/out/build/linux-amd64/Release/host/zqr_vexo");
  EXPECT_EQ(paths[6], "/opt/a/out/build/win-amd64/Release/zqr_vexo");
  EXPECT_EQ(paths[16], "/out/build/win-amd64/Release/zqr_vexo");
  EXPECT_EQ(paths[21], "/work/zqr_vexo");
  // The ".." stays in the path, since candidates are not normalised.
  EXPECT_EQ(paths[24], "/work/../out/build/win-amd64/Release/zqr_vexo");
  EXPECT_FALSE(c[21].clearable_folder);  // the bare working folder is never cleared
  EXPECT_TRUE(c[0].clearable_folder);

  // A deep launcher folder is searched six levels up at most; release builds ignore the
  // working folder.
  auto deep = GameProgramCandidates(fs::path("/1/2/3/4/5/6/7/l"), fs::path("/work"), false);
  EXPECT_EQ(deep.size(), 1u + 6 * 5);
  // The six levels run from /1/2/3/4/5/6/7 up to /1/2, so /1 and the root are not reached.
  EXPECT_EQ(deep.back().path, "/1/2/out/build/mac-amd64/Release/zqr_vexo");
  EXPECT_TRUE(GameProgramCandidates(std::nullopt, std::nullopt, true).empty());
}

TEST(LauncherGameProgram, LocateTakesTheFirstRegularFile) {
  test::launcher::TempDir t;
  fs::create_directories(t / "l/zqr_vexo");  // a folder of that name is not taken
  test::launcher::WriteFile(t / "out/build/linux-amd64/Release/host/zqr_vexo", "");
  test::launcher::WriteFile(t / "l/out/build/mac-amd64/Release/zqr_vexo", "");
  // The launcher file itself is not made: the search uses just the folder part of its path.
  auto found = LocateGameExecutable(t / "l/launcher", std::nullopt, false);
  ASSERT_TRUE(found);
  // The launcher's own folder is level 0, so its last build folder still comes before every build
  // folder of the parent.
  EXPECT_EQ(found->path, t / "l/out/build/mac-amd64/Release/zqr_vexo");
  fs::remove(t / "l/out/build/mac-amd64/Release/zqr_vexo");
  found = LocateGameExecutable(t / "l/launcher", std::nullopt, false);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->path, t / "out/build/linux-amd64/Release/host/zqr_vexo");
  fs::remove(t / "out/build/linux-amd64/Release/host/zqr_vexo");
  // The folder l/zqr_vexo still stands here and is still not taken for the program.
  EXPECT_FALSE(LocateGameExecutable(t / "l/launcher", std::nullopt, false));
}

TEST(LauncherGameProgram, LaunchValuesFromTheSettings) {
  struct Case {
    const char* resolution;
    const char* msaa;
    const char* screen;
    bool windowFullscreen;
    bool skipLogos;
    const char* width;
    const char* height;
    const char* force1x;
    const char* letterbox;
  };
  // The rows with "1X", "1080P" and "Fullscreen" pin down that case counts; the first and third
  // rows share a full-screen window but differ in letterboxing, which shows the two are
  // independent.
  const std::vector<Case> cases = {
      {"1080p", "1x", "fullscreen", true, true, "1920", "1080", "1", "false"},
      {"480p", "game", "original", false, false, "800", "480", "0", "true"},
      {"720p", "1X", "wide16_9", true, true, "1280", "720", "0", "true"},
      {"1080P", "", "Fullscreen", true, true, "1280", "720", "0", "true"},
      {"4K", "1x", "", false, true, "1280", "720", "1", "true"},
  };
  for (const auto& c : cases) {
    AppSettings s;
    s.guestResolution = c.resolution;
    s.msaaMode = c.msaa;
    s.screenMode = c.screen;
    s.windowFullscreen = c.windowFullscreen;
    s.skipIntroLogos = c.skipLogos;
    LaunchValues v = BuildLaunchValues(s, "/games/q", "/data/app");
    // The sizes are asserted before the indexing below, so a shorter list ends the test instead of
    // being read past its end.
    ASSERT_EQ(v.args.size(), 9u);
    EXPECT_EQ(v.args[0], "--title.game_root=/games/q");
    EXPECT_EQ(v.args[3], "--app.cache_root=/data/app/cache");
    EXPECT_EQ(v.args[5], std::string("--gpu.xenos.present_letterbox=") + c.letterbox) << c.screen;
    EXPECT_EQ(v.args[6], std::string("--ui.fullscreen=") + (c.windowFullscreen ? "true" : "false"));
    ASSERT_EQ(v.env.size(), 7u);
    EXPECT_EQ(v.env[1].second, c.width) << c.resolution;
    EXPECT_EQ(v.env[2].second, c.height) << c.resolution;
    EXPECT_EQ(v.env[3].second, c.force1x) << c.msaa;
    EXPECT_EQ(v.env[4].second, c.skipLogos ? "1" : "0");
    // Even the empty and the unknown screen modes reach the game unchanged.
    EXPECT_EQ(v.env[5].second, c.screen);
    EXPECT_EQ(v.env[6].second, c.windowFullscreen ? "1" : "0");
  }
  EXPECT_EQ(ExitMessage(0), "Game exited cleanly.");
  EXPECT_EQ(ExitMessage(-1), "Game exited with code -1.");
}

}  // namespace
}  // namespace launcher
