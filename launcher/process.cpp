/*
 * Starts child programs through posix_spawn and turns their end into one number. SpawnProcess
 * returns a pid that the caller must hand to WaitForExit, or the ended child stays a zombie.
 * SpawnDetached makes that call itself on a background thread, so its pid must not be waited for
 * again.
 */
#include "launcher/process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <thread>

#include <fmt/format.h>

extern char** environ;

namespace launcher {
namespace {

// The spawn calls take C strings, which end at the first NUL: "a\0b" would reach the child as "a".
bool HasNul(const std::string& s) { return s.find('\0') != std::string::npos; }

}  // namespace

Outcome<pid_t> SpawnProcess(const SpawnRequest& r) {
  if (HasNul(r.program) || HasNul(r.working_folder)) {
    return Failure{"the program path holds a NUL byte"};
  }
  for (size_t i = 0; i < r.args.size(); ++i) {
    if (HasNul(r.args[i])) return Failure{fmt::format("argument {} holds a NUL byte", i + 1)};
  }
  std::set<std::string> replaced;
  for (const auto& [name, value] : r.env) {
    // An entry is passed as name=value, so a '=' inside the name would move the split.
    if (HasNul(name) || name.find('=') != std::string::npos || name.empty()) {
      return Failure{"an environment variable name is malformed"};
    }
    if (HasNul(value)) {
      return Failure{fmt::format("the value of {} holds a NUL byte", name)};
    }
    replaced.insert(name);
  }
  std::vector<std::string> env_store;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry = *e;
    size_t eq = entry.find('=');
    std::string name(entry.substr(0, eq));
    // Inherited entries that the request sets again are left out, so the child does not see both
    // values.
    if (!replaced.count(name)) env_store.emplace_back(entry);
  }
  for (const auto& [name, value] : r.env) env_store.push_back(name + "=" + value);

  // These arrays borrow their pointers from `r` and env_store. env_store must be complete before
  // they are taken, since growing it can move the strings.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(r.program.c_str()));
  for (const auto& a : r.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& e : env_store) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!r.working_folder.empty()) {
    posix_spawn_file_actions_addchdir_np(&actions, r.working_folder.c_str());
  }
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // The child starts with no signal blocked and default handling, whatever this process has set
  // for itself.
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (r.new_session) flags |= POSIX_SPAWN_SETSID;
  posix_spawnattr_setflags(&attr, flags);
  sigset_t empty, all;
  sigemptyset(&empty);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &empty);
  posix_spawnattr_setsigdefault(&attr, &all);
  pid_t pid = 0;
  int rc = r.search_path ? posix_spawnp(&pid, r.program.c_str(), &actions, &attr, argv.data(),
                                        envp.data())
                         : posix_spawn(&pid, r.program.c_str(), &actions, &attr, argv.data(),
                                       envp.data());
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number instead of setting errno.
  if (rc != 0) return Failure{OsErrorText(rc)};
  return pid;
}

Outcome<pid_t> SpawnDetached(const SpawnRequest& request) {
  auto pid = SpawnProcess(request);
  if (pid) {
    pid_t child = *pid;
    std::thread([child] { (void)WaitForExit(child); }).detach();
  }
  return pid;
}

Outcome<int> WaitForExit(pid_t pid) {
  int status = 0;
  // A signal handled here can interrupt the wait, which is then simply repeated.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return Failure{OsErrorText(errno)};
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // Death by SIGKILL (9) gives 137.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return status;
}

}  // namespace launcher
