// Log lines of the main-CPU emulation, written to the runtime's log category "board.cpu".
// Everything the interpreter reports goes through LogCpu, which stands alone in cpu_log.cpp, so
// that a test program can link its own (testing/i960/cpu_log.h).
#pragma once

#include <fmt/format.h>

#include <string_view>

namespace title::board {

enum class CpuLogLevel : int { kError = 1, kWarning = 2, kInfo = 3, kDebug = 4 };

void LogCpu(CpuLogLevel level, std::string_view text);

template <class... Args>
void LogCpuF(CpuLogLevel level, fmt::format_string<Args...> format, Args&&... args) {
  LogCpu(level, fmt::format(format, std::forward<Args>(args)...));
}

}  // namespace title::board
