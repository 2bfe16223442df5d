// Helpers for network tests: free host ports, temporary folders and child processes with
// bounded waits.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace test::net {

// The first of `count` consecutive ports that are free right now for UDP and TCP on the
// any-address (tried at random in 20000-59999; 0 when none was found).
uint16_t FindFreePortBlock(int count);

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// A child process whose standard output and error go to a file. It runs with a home and XDG
// folders of its own (in a temporary folder removed with it), whatever the test's environment
// says.
class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();  // kills and reaps a child still running
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool Start(const std::vector<std::string>& argv, std::string* error);
  // The exit code (128 + signal when killed), or nullopt when still running after the timeout.
  std::optional<int> Wait(std::chrono::milliseconds timeout);
  void Kill();
  bool Running() const { return pid_ > 0 && !exit_code_; }
  int pid() const { return pid_; }
  std::string Output() const;

 private:
  int pid_ = -1;
  std::optional<int> exit_code_;
  std::string output_path_;
  std::unique_ptr<TempDir> home_;
};

// Runs a command to its end (at most `timeout`), returning its exit code (-1 on a time-out or
// when it could not start) and its output.
int RunCommand(const std::vector<std::string>& argv, std::string* output,
               std::chrono::milliseconds timeout = std::chrono::seconds(20));

// Parses "a=1 b=2" lines printed by the peer program: the value of `key`, or "".
std::string FieldOf(const std::string& output, const std::string& key);

}  // namespace test::net
