// The namespace runner as its callers use it: the command sees the pair in its environment and
// can cut the link by the names it is given, the command's exit code comes back, and the pair is
// gone afterwards however the command ended (by itself, overstaying, or the runner stopped).
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "testing/net/net_test_util.h"
#include "testing/net/netns_pair.h"

namespace test::net {
namespace {

using namespace std::chrono_literals;

const std::string kRunner = ZQR_NETNS_RUN_PATH;

struct Outcome {
  int code = -1;
  std::string output;
};

Outcome RunRunner(std::vector<std::string> argv, std::chrono::milliseconds timeout = 60s) {
  argv.insert(argv.begin(), kRunner);
  Outcome o;
  o.code = RunCommand(argv, &o.output, timeout);
  return o;
}

// The namespace names a command printed as "names A B".
std::vector<std::string> NamesIn(const std::string& output) {
  std::istringstream in(output.substr(std::min(output.find("names "), output.size())));
  std::string word, a, b;
  if (!(in >> word >> a >> b)) return {};
  return {a, b};
}

bool NamespaceExists(const std::string& name) {
  std::string out;
  RunCommand({"ip", "netns", "list"}, &out);
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.substr(0, line.find(' ')) == name) return true;
  }
  return false;
}

void ExpectRemoved(const std::vector<std::string>& names, const std::string& output) {
  ASSERT_EQ(names.size(), 2u) << output;
  for (const auto& name : names) EXPECT_FALSE(NamespaceExists(name)) << name << " was left behind";
}

TEST(NetnsRun, RefusesBadArgumentsBeforeMakingAnything) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--"},
      {"--loss", "101", "--", "true"},
      {"--delay", "50ms", "--", "true"},
      {"--timeout", "0", "--", "true"},
      {"--loss"},
      {"--jitter", "5", "--", "true"},
  };
  for (const auto& args : cases) {
    Outcome o = RunRunner(args);
    EXPECT_EQ(o.code, 2) << o.output;
    EXPECT_NE(o.output.find("usage:"), std::string::npos) << o.output;
  }
}

TEST(NetnsRun, WithoutRootTheRunIsSkippedWithTheReason) {
  std::vector<std::string> argv = {kRunner, "--", "true"};
  if (::geteuid() == 0) {
    if (::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "setpriv is not installed";
    argv.insert(argv.begin(), {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  }
  std::string out;
  int code = RunCommand(argv, &out, 20s);
  if (code == 126 || code == 127) GTEST_SKIP() << "the runner cannot be run as another user here: " << out;
  EXPECT_EQ(code, 77) << out;
  EXPECT_NE(out.find("skipped: network namespaces need root"), std::string::npos) << out;
}

// Both sides reach each other (a refused connection to a closed port proves the other kernel
// answered), the link names cut the link, and the command's own exit code comes back.
class NetnsRunLinks : public ::testing::TestWithParam<NetnsPair::Options> {};

TEST_P(NetnsRunLinks, TheCommandReachesBothSidesCutsTheLinkAndItsExitCodeComesBack) {
  const NetnsPair::Options options = GetParam();
  if (std::string why = NetnsPair::Unavailable(options); !why.empty()) GTEST_SKIP() << why;
  const char* script = R"(set -e
echo "names $ZQR_NETNS_A $ZQR_NETNS_B"
reach() { timeout 3 ip netns exec "$1" bash -c "exec 3<>/dev/tcp/$2/9" 2>&1 | grep -q refused; }
reach "$ZQR_NETNS_A" "$ZQR_NETNS_ADDR_B"
reach "$ZQR_NETNS_B" "$ZQR_NETNS_ADDR_A"
ip -n "$ZQR_NETNS_A" link set "$ZQR_NETNS_LINK_A" down
if reach "$ZQR_NETNS_B" "$ZQR_NETNS_ADDR_A"; then echo "still reached after the cut"; exit 1; fi
exit 7)";
  Outcome o = RunRunner({"--loss", std::to_string(options.loss_percent), "--delay", std::to_string(options.delay_ms),
                         "--", "bash", "-c", script});
  EXPECT_EQ(o.code, 7) << o.output;
  ExpectRemoved(NamesIn(o.output), o.output);
}

INSTANTIATE_TEST_SUITE_P(Links, NetnsRunLinks,
                         ::testing::Values(NetnsPair::Options{0, 0}, NetnsPair::Options{5, 50}),
                         [](const auto& info) { return info.param.delay_ms > 0 ? "Impaired" : "Plain"; });

// A command that overstays its time, or a runner stopped by a signal, ends the command and what
// it started, and still removes the pair.
TEST(NetnsRun, AnOverstayingOrStoppedCommandIsEndedWithWhatItStartedAndThePairRemoved) {
  if (std::string why = NetnsPair::Unavailable({}); !why.empty()) GTEST_SKIP() << why;
  TempDir dir;
  const std::string pid_file = dir.path() + "/left";
  const std::string script =
      "echo \"names $ZQR_NETNS_A $ZQR_NETNS_B\"; ip netns exec \"$ZQR_NETNS_A\" sleep 60 & echo $! >" + pid_file +
      "; wait";
  struct Case {
    const char* name;
    bool signal;
    int code;
  };
  for (const Case& c : {Case{"overstay", false, 124}, Case{"SIGTERM", true, 128 + SIGTERM}}) {
    SCOPED_TRACE(c.name);
    ::unlink(pid_file.c_str());
    ChildProcess runner;
    std::string error;
    ASSERT_TRUE(runner.Start({kRunner, "--timeout", c.signal ? "60" : "1", "--", "bash", "-c", script}, &error))
        << error;
    if (c.signal) {
      for (int i = 0; i < 500 && ::access(pid_file.c_str(), F_OK) != 0; ++i) std::this_thread::sleep_for(20ms);
      std::this_thread::sleep_for(100ms);
      ::kill(runner.pid(), SIGTERM);
    }
    auto code = runner.Wait(20s);
    ASSERT_TRUE(code.has_value()) << "the runner did not end";
    EXPECT_EQ(*code, c.code) << runner.Output();
    std::string left;
    ASSERT_EQ(RunCommand({"cat", pid_file}, &left), 0);
    int pid = std::stoi(left);
    // Ended, it may stay a zombie for a moment before its new parent collects it.
    for (int i = 0; i < 100 && ::kill(pid, 0) == 0; ++i) std::this_thread::sleep_for(20ms);
    EXPECT_NE(::kill(pid, 0), 0) << "the command's child " << pid << " is still running";
    ExpectRemoved(NamesIn(runner.Output()), runner.Output());
  }
}

}  // namespace
}  // namespace test::net
