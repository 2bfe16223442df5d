#include "title/base/outside_lifetime.h"

#include <mutex>
#include <set>
#include <string>

#include "rex/base/log.h"

namespace title::base {

// Weak, so that a test program can link the recording journal of testing/journal in its place.
[[gnu::weak]] uint32_t OutsideLifetime(std::string_view call, uint32_t neutral, std::string_view arguments) {
  static std::mutex mutex;
  static std::set<std::string, std::less<>> reported;
  {
    std::lock_guard lock(mutex);
    if (reported.contains(call)) return neutral;
    reported.emplace(call);
  }
  if (arguments.empty()) {
    rex::log::Error(rex::log::kTitle, "{} was called outside its object's lifetime and did nothing", call);
  } else {
    rex::log::Error(rex::log::kTitle, "{} ({}) was called outside its object's lifetime and did nothing", call, arguments);
  }
  return neutral;
}

}  // namespace title::base
