// The host's system clock as the date library reads it. This file holds nothing else, so a test
// program that links its own QuerySystemTime (testing/startup_checks/system_time.h) never pulls
// it in.
#include <chrono>
#include <ctime>

#include "title/startup_checks/datetime.h"

namespace title::startup_checks {

SystemTimeFields QuerySystemTime() {
  const auto now = std::chrono::system_clock::now();
  const int64_t ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  const int64_t secs = ms >= 0 ? ms / 1000 : (ms - 999) / 1000;
  const time_t t = static_cast<time_t>(secs);
  std::tm tm{};
  gmtime_r(&t, &tm);
  SystemTimeFields f{};
  f.year = static_cast<uint16_t>(tm.tm_year + 1900);
  f.month = static_cast<uint16_t>(tm.tm_mon + 1);
  f.day_of_week = static_cast<uint16_t>(tm.tm_wday);
  f.day = static_cast<uint16_t>(tm.tm_mday);
  f.hour = static_cast<uint16_t>(tm.tm_hour);
  f.minute = static_cast<uint16_t>(tm.tm_min);
  f.second = static_cast<uint16_t>(tm.tm_sec);
  f.milliseconds = static_cast<uint16_t>(ms - secs * 1000);
  return f;
}

}  // namespace title::startup_checks
