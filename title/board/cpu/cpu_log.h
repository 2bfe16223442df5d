// Log lines of the main-CPU emulation, written to the runtime's log category "board.cpu".
// Everything the interpreter reports goes through LogCpu; tests may capture the lines.
#pragma once

#include <fmt/format.h>

#include <string_view>

namespace title::board {

enum class CpuLogLevel : int { kError = 1, kWarning = 2, kInfo = 3, kDebug = 4 };

using CpuLogSink = void (*)(CpuLogLevel level, std::string_view text);

void LogCpu(CpuLogLevel level, std::string_view text);
// Replaces the sink (tests capture the lines); nullptr restores the runtime log.
void SetCpuLogSink(CpuLogSink sink);

template <class... Args>
void LogCpuF(CpuLogLevel level, fmt::format_string<Args...> format, Args&&... args) {
  LogCpu(level, fmt::format(format, std::forward<Args>(args)...));
}

}  // namespace title::board
