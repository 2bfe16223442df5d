/*
 * Routes each log line of the processor to the sink a test has set, or to the runtime's log.
 * LogCpu checks g_sink on each call and maps the level and writes to the category when it is null.
 * CpuLogCapture makes CaptureLine the sink for its lifetime and gathers the texts.
 */
#include "testing/i960/cpu_log.h"

#include "rex/base/log.h"

namespace test::i960 {
namespace {

constexpr rex::log::LogCategory kBoardCpuLog{"board.cpu", "The arcade board's main CPU: the i960 interpreter"};

rex::log::Level ToRexLevel(title::board::CpuLogLevel level) {
  switch (level) {
    case title::board::CpuLogLevel::kError: return rex::log::Level::kError;
    case title::board::CpuLogLevel::kWarning: return rex::log::Level::kWarning;
    case title::board::CpuLogLevel::kInfo: return rex::log::Level::kInfo;
    case title::board::CpuLogLevel::kDebug: return rex::log::Level::kDebug;
  }
  // Reached by a value that no case lists, which then counts as an error.
  return rex::log::Level::kError;
}

CpuLogSink g_sink = nullptr;
std::vector<std::string>* g_lines = nullptr;

void CaptureLine(title::board::CpuLogLevel, std::string_view text) {
  if (g_lines) g_lines->emplace_back(text);
}

}  // namespace

void SetCpuLogSink(CpuLogSink sink) { g_sink = sink; }

CpuLogCapture::CpuLogCapture() {
  // Captures share this one list, so a new capture empties what an earlier one gathered.
  static std::vector<std::string> lines;
  lines.clear();
  g_lines = &lines;
  SetCpuLogSink(&CaptureLine);
}
CpuLogCapture::~CpuLogCapture() {
  SetCpuLogSink(nullptr);
  g_lines = nullptr;
}
const std::vector<std::string>& CpuLogCapture::lines() const { return *g_lines; }

}  // namespace test::i960

namespace title::board {

void LogCpu(CpuLogLevel level, std::string_view text) {
  if (test::i960::g_sink != nullptr) {
    test::i960::g_sink(level, text);
    return;
  }
  const rex::log::Level rex_level = test::i960::ToRexLevel(level);
  if (test::i960::kBoardCpuLog.IsEnabled(rex_level))
    rex::log::detail::WriteText(test::i960::kBoardCpuLog, rex_level, text);
}

}  // namespace title::board
