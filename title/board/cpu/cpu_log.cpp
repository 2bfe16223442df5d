#include "title/board/cpu/cpu_log.h"

#include <cstdio>

namespace zqr::board {
namespace {

void StandardErrorSink(CpuLogLevel level, std::string_view text) {
  fmt::print(stderr, "[cpu:{}] {}\n", static_cast<int>(level), text);
}

CpuLogSink g_sink = &StandardErrorSink;

}  // namespace

void LogCpu(CpuLogLevel level, std::string_view text) { g_sink(level, text); }

void SetCpuLogSink(CpuLogSink sink) { g_sink = sink ? sink : &StandardErrorSink; }

}  // namespace zqr::board
