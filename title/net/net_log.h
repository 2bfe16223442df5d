// The log category of the title's network code, and a limiter for the lines that outside
// data can cause (a stray datagram, a malformed peer message): those go out at debug level,
// at most a few per second, so that a flood cannot fill the log.
#pragma once

#include <cstdint>

#include "rex/base/log.h"
#include "rex/kernel/kernel.h"

namespace title::net {

inline constexpr rex::log::LogCategory kNetLog{"match", "Matchmaking, the lobby and the match transport"};

// Ours: at most this many rate-limited lines per window; the rest are counted and reported
// with the next line that is let through.
inline constexpr uint32_t kRateLimitLines = 8;
inline constexpr uint32_t kRateLimitWindowMs = 1000;

// One limiter per kind of message; used on the title's thread only.
class RateLimitedLog {
 public:
  template <class... Args>
  void Debug(fmt::format_string<Args...> format, Args&&... args) {
    if (!kNetLog.IsEnabled(rex::log::Level::kDebug)) return;
    const uint32_t now = rex::kernel::KeQueryTickCountMs();
    if (lines_ == 0 || now - window_start_ > kRateLimitWindowMs) {
      window_start_ = now;
      lines_ = 0;
    }
    if (lines_ >= kRateLimitLines) {
      ++suppressed_;
      return;
    }
    ++lines_;
    if (suppressed_ != 0) {
      rex::log::Debug(kNetLog, "({} similar lines dropped)", suppressed_);
      suppressed_ = 0;
    }
    rex::log::Debug(kNetLog, format, std::forward<Args>(args)...);
  }

 private:
  uint32_t window_start_ = 0;
  uint32_t lines_ = 0;
  uint64_t suppressed_ = 0;
};

}  // namespace title::net
