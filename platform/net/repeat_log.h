// A limiter for the log lines that outside traffic can cause (an oversized datagram, a stray
// connection to the link port): of one kind from one sender, one line goes out per second; the
// repeats in between are counted and the next line that goes out carries their count, so that
// a flood from one sender cannot fill the log and a second sender is still heard.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>

namespace platform::net {

// Ours: one line per kind and sender per window; at most this many senders are told apart,
// the others share one count.
inline constexpr uint32_t kRepeatLogWindowMs = 1000;
inline constexpr size_t kRepeatLogSenders = 64;

class RepeatLog {
 public:
  // nullopt: hold the line back (it is counted). Otherwise the line goes out, and the value is
  // the number of lines of this kind and sender held back since the last one.
  std::optional<uint64_t> Admit(uint32_t kind, uint32_t sender_ip, uint32_t now_ms);

 private:
  struct Entry {
    uint32_t last_ms = 0;
    uint64_t held = 0;
  };
  std::map<std::pair<uint32_t, uint32_t>, Entry> entries_;
};

// The tail of a line let through: empty, or " (N more like it since the last line)".
std::string RepeatNote(uint64_t held);

}  // namespace platform::net
