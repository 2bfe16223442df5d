// The launcher's command interface: the table of commands that the front end calls, the
// tasks that run them, the managed game state and the host services they rely on. No
// toolkit code here; the window shell and the command-line tool both drive this.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "launcher/outcome.h"

namespace launcher {

inline constexpr const char* kProductName = "Quorvane";
inline constexpr const char* kGameStatusEvent = "game-status";

using Json = nlohmann::ordered_json;

// What the launcher needs from the program around it.
class LauncherHost {
 public:
  virtual ~LauncherHost() = default;
  // The application data folder (not yet created), or the resolver's failure text.
  virtual Outcome<std::filesystem::path> AppDataFolder() = 0;
  // Sends an event to every listener of the front end; may be called from any thread.
  virtual void SendEvent(std::string_view name, const std::string& payload) = 0;
  virtual std::optional<std::filesystem::path> OwnExecutable() = 0;
  virtual std::optional<std::filesystem::path> WorkingFolder() = 0;
  // The program that opens folders and web addresses outside the launcher.
  virtual std::string OpenerProgram() { return "xdg-open"; }
};

// The host of a real run: the app data folder of FindAppDataFolder, /proc/self/exe, the working folder, and an event callback.
class SystemHost : public LauncherHost {
 public:
  using EventFn = std::function<void(std::string_view, const std::string&)>;
  explicit SystemHost(EventFn on_event) : on_event_(std::move(on_event)) {}
  Outcome<std::filesystem::path> AppDataFolder() override;
  void SendEvent(std::string_view name, const std::string& payload) override;
  std::optional<std::filesystem::path> OwnExecutable() override;
  std::optional<std::filesystem::path> WorkingFolder() override;

 private:
  EventFn on_event_;
};

struct LauncherOptions {
  bool development_build = false;
  std::string releases_url;
  unsigned worker_threads = 4;
  unsigned blocking_threads = 16;
};

// The answer to one command call: the compact JSON value, or the failure text.
struct Reply {
  bool ok = false;
  std::string text;
};
using ReplyFn = std::function<void(Reply)>;

class Launcher {
 public:
  Launcher(std::shared_ptr<LauncherHost> host, LauncherOptions options);
  ~Launcher();
  Launcher(const Launcher&) = delete;
  Launcher& operator=(const Launcher&) = delete;

  // Whether `name` is one of the eleven commands (exact, case-sensitive).
  static bool IsCommand(std::string_view name);

  // Starts the command as a task and returns at once; `reply` is called exactly once,
  // from a worker thread. An unknown name is answered "Command <name> not found".
  void DispatchCommand(const std::string& name, const Json& args, ReplyFn reply);

  // Runs one command and waits for its answer (the command-line tool and tests).
  Reply Call(const std::string& name, const Json& args);

  // A launch is under way or the game runs.
  bool LaunchInProgress() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace launcher
