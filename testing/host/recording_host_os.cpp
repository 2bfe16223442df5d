/*
 * Appends each timer-period and priority call to `calls` as text with its argument; a test sets
 * TimeBeginPeriod's result, while the other two report success.
 */
#include "testing/host/recording_host_os.h"

#include <fmt/format.h>

namespace host {

uint32_t RecordingHostOs::TimeBeginPeriod(uint32_t ms) {
  calls.push_back(fmt::format("timeBeginPeriod({})", ms));
  return begin_period_result;
}
uint32_t RecordingHostOs::TimeEndPeriod(uint32_t ms) {
  calls.push_back(fmt::format("timeEndPeriod({})", ms));
  return 0;
}
bool RecordingHostOs::SetPriorityClass(uint32_t priority_class) {
  calls.push_back(fmt::format("SetPriorityClass({:#x})", priority_class));
  return true;
}

}  // namespace host
