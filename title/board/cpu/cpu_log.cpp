// The main CPU's log lines. This file holds nothing else, so a test program that links its own
// LogCpu (testing/i960/cpu_log.h) never pulls it in.
#include "title/board/cpu/cpu_log.h"

#include "rex/base/log.h"

namespace title::board {
namespace {

// The interpreter's log category.
constexpr rex::log::LogCategory kBoardCpuLog{"board.cpu", "The arcade board's main CPU: the i960 interpreter"};

rex::log::Level ToRexLevel(CpuLogLevel level) {
  switch (level) {
    case CpuLogLevel::kError: return rex::log::Level::kError;
    case CpuLogLevel::kWarning: return rex::log::Level::kWarning;
    case CpuLogLevel::kInfo: return rex::log::Level::kInfo;
    case CpuLogLevel::kDebug: return rex::log::Level::kDebug;
  }
  return rex::log::Level::kError;
}

}  // namespace

void LogCpu(CpuLogLevel level, std::string_view text) {
  const rex::log::Level rex_level = ToRexLevel(level);
  if (kBoardCpuLog.IsEnabled(rex_level)) rex::log::detail::WriteText(kBoardCpuLog, rex_level, text);
}

}  // namespace title::board
