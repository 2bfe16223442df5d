#include "testing/startup_checks/system_time.h"

#include <chrono>
#include <ctime>

namespace test::startup_checks {
namespace {

title::startup_checks::SystemTimeFields (*g_query)() = nullptr;

title::startup_checks::SystemTimeFields HostSystemTime() {
  const auto now = std::chrono::system_clock::now();
  const int64_t ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  const int64_t secs = ms >= 0 ? ms / 1000 : (ms - 999) / 1000;
  const time_t t = static_cast<time_t>(secs);
  std::tm tm{};
  gmtime_r(&t, &tm);
  title::startup_checks::SystemTimeFields f{};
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

}  // namespace

void SetSystemTimeQuery(title::startup_checks::SystemTimeFields (*query)()) { g_query = query; }

}  // namespace test::startup_checks

namespace title::startup_checks {

SystemTimeFields QuerySystemTime() {
  return test::startup_checks::g_query != nullptr ? test::startup_checks::g_query()
                                                  : test::startup_checks::HostSystemTime();
}

}  // namespace title::startup_checks
