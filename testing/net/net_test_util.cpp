/*
 * Finds free ports, makes temporary folders and runs child processes for the tests. A child writes
 * to a temporary file, which Output reads back and FieldOf can search for a key. Kill only sends
 * the signal, so a Wait has to follow it to reap the process and learn how it ended. RunCommand
 * joins these steps for commands that run to their end.
 */
#include "testing/net/net_test_util.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string_view>
#include <thread>

extern char** environ;

namespace test::net {
namespace {

// Tests a port by binding it on the any-address and closing it at once, so the answer holds only
// for that moment. A failed socket call counts as not free.
bool PortFree(int type, uint16_t port) {
  int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

uint16_t FindFreePortBlock(int count) {
  std::mt19937 rng(static_cast<unsigned>(::getpid()) * 2654435761u ^
                   static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()));
  for (int attempt = 0; attempt < 200; ++attempt) {
    uint16_t base = static_cast<uint16_t>(20000 + rng() % 40000);
    bool ok = true;
    for (int i = 0; i < count && ok; ++i) {
      ok = PortFree(SOCK_DGRAM, static_cast<uint16_t>(base + i)) && PortFree(SOCK_STREAM, static_cast<uint16_t>(base + i));
    }
    if (ok) return base;
  }
  return 0;
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "zqr_net_XXXXXX").string();
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  // mkdtemp fills in the X characters in place; on failure path_ stays empty and the destructor
  // removes nothing.
  if (::mkdtemp(buf.data()) != nullptr) path_ = buf.data();
}

TempDir::~TempDir() {
  std::error_code ec;
  if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

ChildProcess::~ChildProcess() {
  if (Running()) {
    Kill();
    Wait(std::chrono::seconds(5));
  }
  if (!output_path_.empty()) ::unlink(output_path_.c_str());
}

bool ChildProcess::Start(const std::vector<std::string>& argv, std::string* error) {
  std::string pattern = (std::filesystem::temp_directory_path() / "zqr_child_XXXXXX").string();
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  int fd = ::mkstemp(buf.data());
  if (fd < 0) {
    if (error) *error = "no temporary file for the child's output";
    return false;
  }
  // Kept before the spawn so that the destructor deletes the file even when the child cannot be
  // started.
  output_path_ = buf.data();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Both streams share one file offset, so neither overwrites the other.
  posix_spawn_file_actions_adddup2(&actions, fd, 1);
  posix_spawn_file_actions_adddup2(&actions, fd, 2);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // The test's environment, but the home and XDG folders the child's own.
  home_ = std::make_unique<TempDir>();
  std::vector<std::string> own;
  for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"}) {
    const std::string folder = home_->path() + "/" + name;
    std::filesystem::create_directory(folder);
    own.push_back(std::string(name) + "=" + folder);
  }
  own.push_back("XDG_RUNTIME_DIR=" + home_->path());  // made with mode 0700
  std::vector<char*> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry(*e);
    const std::string_view name = entry.substr(0, entry.find('='));
    // Drops XDG_CACHE_HOME but keeps XDG_SESSION_TYPE, for example. Inherited entries have to go,
    // since a second entry of the same name would leave open which one the child reads.
    if (name != "HOME" && !(name.starts_with("XDG_") && (name.ends_with("_HOME") || name == "XDG_RUNTIME_DIR"))) {
      env.push_back(*e);
    }
  }
  // Pointers are taken only now that own is complete, as a push_back could move the strings.
  for (std::string& e : own) env.push_back(e.data());
  env.push_back(nullptr);
  pid_t pid = -1;
  // A name without a slash is looked up on PATH, and failure comes back as the return value, not
  // in errno.
  int r = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(fd);
  if (r != 0) {
    if (error) *error = "could not start " + argv[0];
    return false;
  }
  pid_ = pid;
  exit_code_.reset();
  return true;
}

// Polls without blocking, at least once even with a zero timeout. The result is stored because a
// process can be reaped only once; later calls return it, and Running turns false.
std::optional<int> ChildProcess::Wait(std::chrono::milliseconds timeout) {
  if (exit_code_) return exit_code_;
  if (pid_ <= 0) return -1;
  auto end = std::chrono::steady_clock::now() + timeout;
  while (true) {
    int status = 0;
    pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return exit_code_;
    }
    if (r < 0) {
      exit_code_ = -1;
      return exit_code_;
    }
    if (std::chrono::steady_clock::now() >= end) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Signals only a child not yet reaped, whose id cannot have passed to another process.
void ChildProcess::Kill() {
  if (Running()) ::kill(pid_, SIGKILL);
}

std::string ChildProcess::Output() const {
  std::ifstream in(output_path_);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

int RunCommand(const std::vector<std::string>& argv, std::string* output, std::chrono::milliseconds timeout) {
  ChildProcess p;
  std::string error;
  if (!p.Start(argv, &error)) {
    if (output) *output = error;
    return -1;
  }
  auto code = p.Wait(timeout);
  if (!code) {
    p.Kill();
    p.Wait(std::chrono::seconds(5));
  }
  if (output) *output = p.Output();
  return code ? *code : -1;
}

// A match counts only at the start of a word: for "port", the text "support=3 port=1000" gives
// "1000", because the first hit follows a letter.
std::string FieldOf(const std::string& output, const std::string& key) {
  std::string needle = key + "=";
  size_t at = 0;
  while ((at = output.find(needle, at)) != std::string::npos) {
    if (at == 0 || output[at - 1] == ' ' || output[at - 1] == '\n') {
      size_t start = at + needle.size();
      size_t end = output.find_first_of(" \n", start);
      return output.substr(start, end == std::string::npos ? std::string::npos : end - start);
    }
    at += needle.size();
  }
  return "";
}

}  // namespace test::net
