// Starting other programs: the game (watched until it exits) and the outside openers
// (started and reaped without waiting).
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

#include "launcher/fs_util.h"

namespace launcher {

struct SpawnRequest {
  std::string program;                 // a path, or a bare name looked up in PATH
  std::vector<std::string> args;       // without the program name
  std::vector<std::pair<std::string, std::string>> env;  // set on top of the inherited ones
  std::string working_folder;          // empty: inherit
  bool new_session = false;
  bool search_path = false;
};

// Starts the program directly (no shell) with only the standard three descriptors
// inherited. The failure text is the system's, or says which value holds a NUL byte.
Outcome<pid_t> SpawnProcess(const SpawnRequest& request);

// Starts a program and reaps it in the background once it ends (no zombie).
Outcome<pid_t> SpawnDetached(const SpawnRequest& request);

// Waits for the child to end. Normal exit gives its code; death by signal N gives
// 128 + N. The failure text is the system's.
Outcome<int> WaitForExit(pid_t pid);

}  // namespace launcher
