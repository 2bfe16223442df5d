// zqr_launcher_cmd NAME ['JSON-ARGS']: runs one launcher command through the same
// dispatcher as the window and prints what the front end would receive:
//   event <name> <payload>   for each event, as it is sent
//   ok <json>                the command's value, or
//   error <text>             its failure text.
// After a successful launch_game it stays until the game has exited and its event is out.
// Exit status: 0 for a value, 1 for a failure text, 2 for a usage error.
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "launcher/args.h"
#include "launcher/launcher.h"

using namespace launcher;

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: %s NAME ['JSON-ARGS']\n", argv[0]);
    return 2;
  }
  const std::string name = argv[1];
  Json args = Json::object();
  if (argc == 3) {
    auto parsed = ParseArgsText(argv[2]);
    if (!parsed) {
      std::fprintf(stderr, "%s: the arguments are not one JSON value\n", argv[0]);
      return 2;
    }
    args = std::move(*parsed);
  }

  std::mutex mutex;
  std::condition_variable changed;
  bool game_ended = false;
  auto host = std::make_shared<SystemHost>([&](std::string_view event, const std::string& payload) {
    std::lock_guard lock(mutex);
    std::printf("event %.*s %s\n", static_cast<int>(event.size()), event.data(), payload.c_str());
    std::fflush(stdout);
    if (event == kGameStatusEvent && payload.rfind("{\"running\":false", 0) == 0) {
      game_ended = true;
      changed.notify_all();
    }
  });
  LauncherOptions options;
  options.development_build = ZQR_LAUNCHER_DEV_BUILD;
  options.releases_url = ZQR_LAUNCHER_RELEASES_URL;
  Launcher launcher(host, options);
  Reply reply = launcher.Call(name, args);
  {
    std::lock_guard lock(mutex);
    std::printf("%s %s\n", reply.ok ? "ok" : "error", reply.text.c_str());
    std::fflush(stdout);
  }
  if (reply.ok && name == "launch_game") {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return game_ended; });
  }
  return reply.ok ? 0 : 1;
}
