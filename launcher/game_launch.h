// Finding the game program and turning the settings into its command line and
// environment.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "launcher/fs_util.h"
#include "launcher/records.h"

namespace launcher {

inline constexpr const char* kGameProgramName = "zqr_vexo";

inline constexpr const char* kAlreadyStartingText = "Quorvane is already starting or running.";
inline constexpr const char* kAlreadyRunningText = "Quorvane is already running.";
inline constexpr const char* kInvalidDataText =
    "Game data folder is missing or invalid. Please select your _unpacked folder in "
    "Settings \u2192 Data.";
inline constexpr const char* kNotLocatedText =
    "Could not locate zqr_vexo. Build the Linux Release target (cmake --build --preset "
    "linux-amd64-release) or place zqr_vexo beside the launcher.";

struct LocatedProgram {
  fs::path path;
  // Whether the folder that holds it is the launcher's own folder or a build folder, so
  // that clearing the caches may empty the cache folders beside it.
  bool clearable_folder = false;
};

// The candidate paths in search order, each with whether its folder is clearable.
std::vector<LocatedProgram> GameProgramCandidates(const std::optional<fs::path>& own_executable,
                                                  const std::optional<fs::path>& working_folder,
                                                  bool development_build);

// The first candidate that is an existing regular file (links followed).
std::optional<LocatedProgram> LocateGameExecutable(
    const std::optional<fs::path>& own_executable, const std::optional<fs::path>& working_folder,
    bool development_build);

struct LaunchValues {
  int width = 1280;
  int height = 720;
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> env;
};

LaunchValues BuildLaunchValues(const AppSettings& settings, const std::string& resolved_game_root,
                               const fs::path& app_data);

// "Game exited cleanly." or "Game exited with code N.".
std::string ExitMessage(int32_t code);

}  // namespace launcher
