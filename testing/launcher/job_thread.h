// The thread that runs a launcher's background jobs, for a launcher made with one blocking
// thread (LauncherOptions::blocking_threads = 1): the thread that lists the folder a validation
// measures. `game` is a folder holding default.xex.
#pragma once

#include <filesystem>
#include <thread>

#include "launcher/launcher.h"
#include "testing/launcher/fault_injection.h"

namespace test::launcher {

inline std::thread::id JobThread(::launcher::Launcher& launcher, const std::filesystem::path& game) {
  std::thread::id seen;
  FaultScope watch(OsFault{.call = OsCall::kOpenFolder, .path = game, .nth = 1,
                           .then = [&seen] { seen = std::this_thread::get_id(); }});
  launcher.Call("validate_game_dir", ::launcher::Json{{"path", game.string()}});
  return seen;
}

}  // namespace test::launcher
