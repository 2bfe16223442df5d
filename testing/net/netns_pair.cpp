/*
 * Builds two network namespaces joined by a link, by running command line tools one after another.
 * Create checks the tools, clears leftovers, makes the namespaces, joins them by veth or by two
 * switches with a delaying wire, then sets addresses, routes and loss rules. The names and pid
 * files recorded along the way are what Remove works from, so an early return from Create is
 * undone by the destructor.
 */
#include "testing/net/netns_pair.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <thread>

#include <fmt/format.h>

namespace test::net {
namespace {

bool OnPath(const std::string& tool) {
  for (const char* dir : {"/usr/sbin", "/usr/bin", "/sbin", "/bin", "/usr/local/sbin", "/usr/local/bin"}) {
    if (::access((std::string(dir) + "/" + tool).c_str(), X_OK) == 0) return true;
  }
  return false;
}

void RemoveStalePairs() {
  std::string out;
  if (RunCommand({"ip", "netns", "list"}, &out) != 0) return;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    // "zqrn<pid>a" or "zqrn<pid>b", maybe followed by " (id: N)".
    std::string name = line.substr(0, line.find(' '));
    if (name.size() < 6 || name.rfind("zqrn", 0) != 0 || (name.back() != 'a' && name.back() != 'b')) continue;
    // For "zqrn1234a" this leaves "1234". At most nine digits are let through below, so stoi
    // cannot overflow an int.
    std::string digits = name.substr(4, name.size() - 5);
    if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) continue;
    int pid = std::stoi(digits);
    // Only ESRCH proves the owner is gone; a process that may not be signalled gives EPERM and
    // still exists.
    if (pid == ::getpid() || ::kill(pid, 0) == 0 || errno != ESRCH) continue;
    RunCommand({"ip", "netns", "del", name}, nullptr);
  }
}

}  // namespace

std::string NetnsPair::Unavailable(const Options& o) {
  if (::geteuid() != 0) return "network namespaces need root";
  for (const char* tool : {"ip", "nft"}) {
    if (!OnPath(tool)) return fmt::format("'{}' is not installed (iproute2, nftables)", tool);
  }
  if (o.delay_ms > 0) {
    for (const char* tool : {"vde_switch", "wirefilter"}) {
      if (!OnPath(tool)) return fmt::format("'{}' is not installed (vde2)", tool);
    }
  }
  return "";
}

bool NetnsPair::Run(const std::vector<std::string>& argv, std::string* error) {
  std::string out;
  if (RunCommand(argv, &out) == 0) return true;
  if (error) {
    std::string cmd;
    for (const auto& a : argv) cmd += (cmd.empty() ? "" : " ") + a;
    *error = fmt::format("'{}' failed: {}", cmd, out);
  }
  return false;
}

std::unique_ptr<NetnsPair> NetnsPair::Create(const Options& o, std::string* error) {
  if (std::string why = Unavailable(o); !why.empty()) {
    if (error) *error = why;
    return nullptr;
  }
  RemoveStalePairs();
  std::unique_ptr<NetnsPair> p(new NetnsPair());
  int pid = ::getpid();
  p->names_[0] = fmt::format("zqrn{}a", pid);
  p->names_[1] = fmt::format("zqrn{}b", pid);
  // Interface names on Linux hold at most 15 characters; three letters and a seven-digit id take
  // 10.
  p->links_[0] = fmt::format("zqa{}", pid);
  p->links_[1] = fmt::format("zqb{}", pid);
  p->dir_ = std::make_unique<TempDir>();
  auto ok = [&](const std::vector<std::string>& argv) { return p->Run(argv, error); };

  for (int i = 0; i < 2; ++i) {
    if (!ok({"ip", "netns", "add", p->names_[i]})) {
      p->Remove();
      return nullptr;
    }
    if (!ok({"ip", "-n", p->names_[i], "link", "set", "lo", "up"})) return nullptr;
  }
  if (o.delay_ms <= 0) {
    if (!ok({"ip", "link", "add", p->links_[0], "netns", p->names_[0], "type", "veth", "peer", "name", p->links_[1],
             "netns", p->names_[1]})) {
      return nullptr;
    }
  } else {
    const std::string& dir = p->dir_->path();
    for (int i = 0; i < 2; ++i) {
      std::string sock = fmt::format("{}/s{}", dir, i);
      std::string pid_file = fmt::format("{}/s{}.pid", dir, i);
      // Recorded before the switch starts, so Remove can end it whichever later step fails.
      p->pid_files_.push_back(pid_file);
      // The switch runs inside the namespace so that its tap appears there. Its socket is reached
      // by path, which a network namespace does not confine, so wirefilter can join both from
      // outside.
      if (!ok({"ip", "netns", "exec", p->names_[i], "vde_switch", "--daemon", "--hub", "--tap", p->links_[i], "--sock",
               sock, "--pidfile", pid_file})) {
        return nullptr;
      }
    }
    std::string pid_file = dir + "/w.pid";
    p->pid_files_.push_back(pid_file);
    if (!ok({"wirefilter", "--daemon", "--pidfile", pid_file, "-v", dir + "/s0:" + dir + "/s1", "-d",
             std::to_string(o.delay_ms)})) {
      return nullptr;
    }
    // The taps appear once the switches run.
    for (int i = 0; i < 2; ++i) {
      bool up = false;
      // Up to 200 tries with 10 ms between them allow about two seconds, plus the time the
      // commands take.
      for (int tries = 0; tries < 200 && !up; ++tries) {
        up = RunCommand({"ip", "-n", p->names_[i], "link", "show", p->links_[i]}, nullptr) == 0;
        if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      if (!up) {
        if (error) *error = "the vde tap " + p->links_[i] + " did not appear";
        return nullptr;
      }
    }
  }
  for (int i = 0; i < 2; ++i) {
    const std::string& ns = p->names_[i];
    // The link must be up before the default route is added, as the kernel refuses a route over a
    // device that is down.
    if (!ok({"ip", "-n", ns, "addr", "add", p->AddressText(i) + "/24", "dev", p->links_[i]}) ||
        !ok({"ip", "-n", ns, "link", "set", p->links_[i], "up"}) ||
        !ok({"ip", "-n", ns, "route", "add", "default", "dev", p->links_[i]})) {
      return nullptr;
    }
    if (o.loss_percent > 0) {
      // numgen yields 0 to 99, so a loss of 5 drops the values 0 to 4.
      if (!ok({"ip", "netns", "exec", ns, "nft", "add table inet zqr_loss"}) ||
          !ok({"ip", "netns", "exec", ns, "nft",
               "add chain inet zqr_loss input { type filter hook input priority 0 ; policy accept ; }"}) ||
          !ok({"ip", "netns", "exec", ns, "nft",
               fmt::format("add rule inet zqr_loss input meta l4proto udp numgen random mod 100 < {} drop",
                           o.loss_percent)})) {
        return nullptr;
      }
    }
  }
  return p;
}

std::vector<std::string> NetnsPair::Exec(int side, const std::vector<std::string>& argv) const {
  std::vector<std::string> cmd{"ip", "netns", "exec", names_[side]};
  cmd.insert(cmd.end(), argv.begin(), argv.end());
  return cmd;
}

void NetnsPair::Remove() {
  // The switches and the filter are processes this pair started: end them by their ids.
  for (const auto& file : pid_files_) {
    std::ifstream in(file);
    int pid = 0;
    // Ids of 1 and below are refused: kill with 0 or -1 would reach a whole group or nearly every
    // process, and 1 is init.
    if (in >> pid && pid > 1) {
      ::kill(pid, SIGTERM);
      // The daemons are not direct children of this process, so they are probed with signal 0, for
      // about a second, instead of being waited for.
      for (int i = 0; i < 100 && ::kill(pid, 0) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (::kill(pid, 0) == 0) ::kill(pid, SIGKILL);
    }
  }
  pid_files_.clear();
  // The namespaces go after the processes, which would otherwise keep them alive. A name whose
  // namespace was never made only makes ip fail, and that result is ignored.
  for (const auto& name : names_) {
    if (!name.empty()) RunCommand({"ip", "netns", "del", name}, nullptr);
  }
}

NetnsPair::~NetnsPair() { Remove(); }

}  // namespace test::net
