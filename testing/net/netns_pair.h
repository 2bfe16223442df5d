// Two network namespaces joined by one link, for tests that need real broadcasts and an
// impaired link. Names carry the test's process id ("zqrn<pid>a", "zqrn<pid>b"); the
// addresses are 198.18.0.1/24 and 198.18.0.2/24 (the benchmarking range), each side with its
// link up and a default route over it, so 255.255.255.255 leaves through the link.
//
// Plain pairs use a veth pair. With a delay, each namespace gets a tap on its own vde_switch
// and wirefilter joins the two switches (the kernel here has no netem). Loss is an nftables
// rule in each receiving namespace's input hook (`numgen random mod 100 < P drop`), not in the
// output hook, where the sender's own send would fail instead of the datagram being lost.
//
// Everything is removed by the destructor, and namespaces left by a test process that died are
// removed by the next pair made. Needs root, `ip`, `nft` and, for a delay, `vde_switch` and
// `wirefilter`.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "testing/net/net_test_util.h"

namespace test::net {

class NetnsPair {
 public:
  struct Options {
    int loss_percent = 0;  // per receiving side, UDP only
    int delay_ms = 0;      // one way
  };
  // "" when pairs can be made here, else the reason they cannot (for a skipped test).
  static std::string Unavailable(const Options& options);
  // nullptr with the reason on failure (nothing is left behind).
  static std::unique_ptr<NetnsPair> Create(const Options& options, std::string* error);
  ~NetnsPair();
  NetnsPair(const NetnsPair&) = delete;
  NetnsPair& operator=(const NetnsPair&) = delete;

  const std::string& Name(int side) const { return names_[side]; }
  uint32_t Address(int side) const { return side == 0 ? 0xC6120001u : 0xC6120002u; }
  std::string AddressText(int side) const { return side == 0 ? "198.18.0.1" : "198.18.0.2"; }
  // The side's end of the link, inside its namespace.
  const std::string& Link(int side) const { return links_[side]; }
  // The command line that runs `argv` inside the side's namespace.
  std::vector<std::string> Exec(int side, const std::vector<std::string>& argv) const;

 private:
  NetnsPair() = default;
  bool Run(const std::vector<std::string>& argv, std::string* error);
  void Remove();

  std::string names_[2];
  std::string links_[2];
  std::unique_ptr<TempDir> dir_;
  std::vector<std::string> pid_files_;
};

}  // namespace test::net
