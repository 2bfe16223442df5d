// The main CPU's log lines for tests. A test program that links testing_i960_cpu_log gets its
// title::board::LogCpu in place of the interpreter's own (title/board/cpu/cpu_log.cpp): each line
// goes to the sink set here, else to the runtime's log category "board.cpu" as there.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "title/board/cpu/cpu_log.h"

namespace test::i960 {

using CpuLogSink = void (*)(title::board::CpuLogLevel level, std::string_view text);
// Replaces the runtime log as the lines' sink (null: the runtime log again).
void SetCpuLogSink(CpuLogSink sink);

// Captures the CPU log lines while alive.
class CpuLogCapture {
 public:
  CpuLogCapture();
  ~CpuLogCapture();
  const std::vector<std::string>& lines() const;
};

}  // namespace test::i960
