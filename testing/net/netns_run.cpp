// Runs one command beside a fresh pair of network namespaces and removes the pair afterwards:
//   zqr_netns_run [--loss P] [--delay MS] [--timeout S] -- COMMAND [ARGS...]
// The command runs in the runner's own namespace with the pair described in its environment:
//   ZQR_NETNS_A, ZQR_NETNS_B             the namespaces' names (for `ip netns exec`)
//   ZQR_NETNS_ADDR_A, ZQR_NETNS_ADDR_B   their addresses
//   ZQR_NETNS_LINK_A, ZQR_NETNS_LINK_B   their ends of the link (for `ip -n NS link set ...`)
// --loss drops P percent of the UDP datagrams each side receives, --delay holds each datagram MS
// milliseconds each way. The command runs in a process group of its own, and whatever it leaves
// running there is ended with it. Its exit code is the runner's (128 + N when signal N ended
// it). Where no pair can be made here the runner prints "skipped: " and the reason and exits
// with 77, the code test drivers take for a skip; bad arguments exit with 2, a pair that could
// not be made with 1. A command still running after --timeout seconds (default 300) is ended
// with its process group and the runner exits with 124; a SIGTERM, SIGINT or SIGHUP to the
// runner ends the command the same way. The pair is removed in every case.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "testing/net/netns_pair.h"

namespace test::net {
namespace {

constexpr int kSkipCode = 77;
constexpr int kUsageCode = 2;
constexpr int kOverstayCode = 124;
constexpr int kDefaultTimeoutSeconds = 300;
constexpr auto kGrace = std::chrono::seconds(3);  // from SIGTERM to SIGKILL
constexpr auto kPoll = std::chrono::milliseconds(20);

volatile sig_atomic_t g_stop_signal = 0;

void OnStopSignal(int signal) { g_stop_signal = signal; }

void InstallStopHandlers() {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal, &action, nullptr);
}

struct Arguments {
  NetnsPair::Options options;
  int timeout_seconds = kDefaultTimeoutSeconds;
  std::vector<std::string> command;
};

std::optional<int> ParseCount(std::string_view text, int low, int high) {
  int value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < low || value > high) return std::nullopt;
  return value;
}

// The arguments, or nullopt after printing what is wrong.
std::optional<Arguments> ParseArguments(int argc, char** argv) {
  Arguments args;
  int i = 1;
  while (i < argc) {
    std::string_view flag = argv[i];
    if (flag == "--") {
      ++i;
      break;
    }
    struct Bound {
      std::string_view name;
      int* target;
      int low, high;
    };
    const Bound bounds[] = {{"--loss", &args.options.loss_percent, 0, 100},
                            {"--delay", &args.options.delay_ms, 0, 10000},
                            {"--timeout", &args.timeout_seconds, 1, 3600}};
    const Bound* bound = nullptr;
    for (const Bound& b : bounds) {
      if (b.name == flag) bound = &b;
    }
    if (bound == nullptr) {
      std::fprintf(stderr, "zqr_netns_run: unknown option %s\n", argv[i]);
      return std::nullopt;
    }
    std::optional<int> value = i + 1 < argc ? ParseCount(argv[i + 1], bound->low, bound->high) : std::nullopt;
    if (!value) {
      std::fprintf(stderr, "zqr_netns_run: %s needs a whole number from %d to %d\n", argv[i], bound->low, bound->high);
      return std::nullopt;
    }
    *bound->target = *value;
    i += 2;
  }
  for (; i < argc; ++i) args.command.emplace_back(argv[i]);
  if (args.command.empty()) {
    std::fprintf(stderr, "zqr_netns_run: no command after --\n");
    return std::nullopt;
  }
  return args;
}

void ExportPair(const NetnsPair& pair) {
  const char* suffix[2] = {"A", "B"};
  for (int side = 0; side < 2; ++side) {
    std::string s = suffix[side];
    ::setenv(("ZQR_NETNS_" + s).c_str(), pair.Name(side).c_str(), 1);
    ::setenv(("ZQR_NETNS_ADDR_" + s).c_str(), pair.AddressText(side).c_str(), 1);
    ::setenv(("ZQR_NETNS_LINK_" + s).c_str(), pair.Link(side).c_str(), 1);
  }
}

// Starts the command in a process group of its own (so that ending it reaches whatever it
// started), its input from /dev/null. -1 when no process could be made.
pid_t StartCommand(const std::vector<std::string>& command) {
  std::vector<char*> argv;
  for (const auto& a : command) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::setpgid(0, 0);
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal, &action, nullptr);
    int in = ::open("/dev/null", O_RDONLY);
    if (in >= 0) {
      ::dup2(in, 0);
      ::close(in);
    }
    ::execvp(argv[0], argv.data());
    std::fprintf(stderr, "zqr_netns_run: cannot run %s\n", argv[0]);
    ::_exit(127);
  }
  if (pid > 0) ::setpgid(pid, pid);  // also here, so the group exists before any signal is sent
  return pid;
}

// Whether the command has ended. It is not collected yet, so its id (and its group's) stays
// reserved until Collect.
bool Ended(pid_t pid) {
  siginfo_t info{};
  if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) < 0) return errno != EINTR;
  return info.si_pid == pid;
}

// Ends whatever the ended command left in its group and returns the command's exit code.
int Collect(pid_t pid) {
  ::kill(-pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return 1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Ends the command's process group: SIGTERM, then SIGKILL after the grace time.
void EndCommand(pid_t pid) {
  ::kill(-pid, SIGTERM);
  auto end = std::chrono::steady_clock::now() + kGrace;
  while (!Ended(pid) && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(kPoll);
  ::kill(-pid, SIGKILL);
  Collect(pid);
}

int Run(int argc, char** argv) {
  std::optional<Arguments> args = ParseArguments(argc, argv);
  if (!args) {
    std::fprintf(stderr, "usage: zqr_netns_run [--loss P] [--delay MS] [--timeout S] -- COMMAND [ARGS...]\n");
    return kUsageCode;
  }
  if (std::string why = NetnsPair::Unavailable(args->options); !why.empty()) {
    std::printf("skipped: %s\n", why.c_str());
    return kSkipCode;
  }
  InstallStopHandlers();
  std::string error;
  std::unique_ptr<NetnsPair> pair = NetnsPair::Create(args->options, &error);
  if (!pair) {
    std::fprintf(stderr, "zqr_netns_run: no namespace pair: %s\n", error.c_str());
    return 1;
  }
  if (g_stop_signal != 0) return 128 + g_stop_signal;
  ExportPair(*pair);
  std::fflush(stdout);
  pid_t pid = StartCommand(args->command);
  if (pid < 0) {
    std::fprintf(stderr, "zqr_netns_run: cannot start a process\n");
    return 1;
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(args->timeout_seconds);
  while (true) {
    if (Ended(pid)) return Collect(pid);
    if (g_stop_signal != 0) {
      int signal = g_stop_signal;
      EndCommand(pid);
      return 128 + signal;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      std::fprintf(stderr, "zqr_netns_run: the command did not end within %d s; ended\n", args->timeout_seconds);
      EndCommand(pid);
      return kOverstayCode;
    }
    std::this_thread::sleep_for(kPoll);
  }
}

}  // namespace
}  // namespace test::net

int main(int argc, char** argv) { return test::net::Run(argc, argv); }
