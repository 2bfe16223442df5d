/*
 * Finds the game program and turns the player's settings into the arguments and environment it is
 * started with. The search first builds a full ordered list of paths without touching the disk,
 * then takes the first one that is a regular file, so the order of the list decides which of
 * several builds runs. Nothing is kept between calls.
 */
#include "launcher/game_launch.h"

#include <fmt/format.h>

namespace launcher {

std::vector<LocatedProgram> GameProgramCandidates(const std::optional<fs::path>& own_executable,
                                                  const std::optional<fs::path>& working_folder,
                                                  bool development_build) {
  std::vector<LocatedProgram> out;
  // Relative parts are appended as written, without normalising.
  auto add = [&](const fs::path& base, const char* rel, bool clearable) {
    fs::path p = base;
    if (rel[0]) p /= rel;
    out.push_back({p / kGameProgramName, clearable});
  };
  // A bare executable name without a folder adds no candidates.
  if (own_executable && own_executable->has_parent_path()) {
    const fs::path own_folder = own_executable->parent_path();
    add(own_folder, "", true);
    fs::path d = own_folder;
    for (int level = 0; level < 6; ++level) {
      add(d, "out/build/win-amd64/Release", true);
      add(d, "out/build/win-amd64/RelWithDebInfo", true);
      add(d, "out/build/linux-amd64/Release", true);
      add(d, "out/build/linux-amd64/Release/host", true);
      add(d, "out/build/mac-amd64/Release", true);
      // The parent of "/" is "/" itself, so without the comparison the root's five candidates
      // would repeat until the sixth level; a relative folder ends the walk when no parent is
      // left.
      if (!d.has_parent_path() || d.parent_path() == d) break;
      d = d.parent_path();
    }
  }
  // The working folder is searched only by development builds; its own folder is never
  // one whose caches the launcher clears.
  if (development_build && working_folder) {
    // When this is also the launcher's own folder, the clearable entry made for it above comes
    // first and is the one found.
    add(*working_folder, "", false);
    add(*working_folder, "out/build/win-amd64/Release", true);
    add(*working_folder, "out/build/win-amd64/RelWithDebInfo", true);
    add(*working_folder, "../out/build/win-amd64/Release", true);
    add(*working_folder, "../out/build/win-amd64/RelWithDebInfo", true);
  }
  return out;
}

std::optional<LocatedProgram> LocateGameExecutable(const std::optional<fs::path>& own_executable,
                                                   const std::optional<fs::path>& working_folder,
                                                   bool development_build) {
  for (auto& c : GameProgramCandidates(own_executable, working_folder, development_build)) {
    if (IsRegularFile(c.path)) return c;
  }
  return std::nullopt;
}

LaunchValues BuildLaunchValues(const AppSettings& s, const std::string& resolved_game_root,
                               const fs::path& app_data) {
  LaunchValues v;
  // The match is exact: "1080p" gives 1920 by 1080, while "1080P", "720p" or an unknown text keeps
  // the defaults of 1280 by 720.
  if (s.guestResolution == "1080p") {
    v.width = 1920;
    v.height = 1080;
  } else if (s.guestResolution == "480p") {
    v.width = 800;
    v.height = 480;
  }
  const char* force_1x = s.msaaMode == "1x" ? "1" : "0";
  // Letterboxing follows screenMode alone and the window's full screen follows windowFullscreen,
  // so a full-screen window can still be letterboxed. An empty or unknown mode is letterboxed.
  const bool letterbox = s.screenMode != "fullscreen";
  auto flag = [](bool b) { return b ? "true" : "false"; };
  v.args = {
      "--title.game_root=" + resolved_game_root,
      "--app.root=" + PathText(app_data),
      "--app.user_root=" + PathText(app_data / "user"),
      "--app.cache_root=" + PathText(app_data / "cache"),
      "--gpu.driver=vulkan",
      std::string("--gpu.xenos.present_letterbox=") + flag(letterbox),
      std::string("--ui.fullscreen=") + flag(s.windowFullscreen),
      "--ui.fullscreen_exclusive=false",
      "--log.level=error",
  };
  // The numbers are passed as decimal text and screenMode as it stands, known or not.
  v.env = {
      {"DISABLE_LAYER_NV_OPTIMUS_1", "1"},
      {"ZQR_GUEST_WIDTH", fmt::format("{}", v.width)},
      {"ZQR_GUEST_HEIGHT", fmt::format("{}", v.height)},
      {"ZQR_FORCE_1X_MSAA", force_1x},
      {"ZQR_SKIP_INTRO_LOGOS", s.skipIntroLogos ? "1" : "0"},
      {"ZQR_SCREEN_MODE", s.screenMode},
      {"ZQR_WINDOW_FULLSCREEN", s.windowFullscreen ? "1" : "0"},
  };
  return v;
}

std::string ExitMessage(int32_t code) {
  if (code == 0) return "Game exited cleanly.";
  return fmt::format("Game exited with code {}.", code);
}

}  // namespace launcher
