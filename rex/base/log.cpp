/*
 * Filters, formats and hands out log records. The header's templates ask IsEnabled against one
 * process-wide threshold, WriteArgs then formats the text, and WriteText builds a Record that goes
 * first to the console, when that is on, and then to the sinks in the order they were added. The
 * threshold and the console switch are atomics read without a lock, while the sink list has a
 * mutex of its own. ScopedCapture changes this shared state for its lifetime and then puts it
 * back.
 */
#include "rex/base/log.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

namespace rex::log {
namespace {

std::atomic<int> g_threshold{static_cast<int>(Level::kInfo)};
std::atomic<bool> g_console{true};

struct SinkList {
  std::mutex mutex;
  std::vector<std::shared_ptr<Sink>> sinks;
};

// Built on first use, so a log call made while another file's globals are being constructed still
// finds a ready list.
SinkList& Sinks() {
  static SinkList list;
  return list;
}

ConsoleSink& Console() {
  static ConsoleSink sink;
  return sink;
}

}  // namespace

bool ParseLevel(std::string_view text, Level* out) {
  static constexpr std::pair<std::string_view, Level> kNames[] = {
      {"trace", Level::kTrace},     {"debug", Level::kDebug}, {"info", Level::kInfo},
      {"warning", Level::kWarning}, {"warn", Level::kWarning}, {"error", Level::kError},
      {"critical", Level::kCritical}, {"off", Level::kOff},
  };
  for (const auto& [name, level] : kNames) {
    if (text == name) {
      *out = level;
      return true;
    }
  }
  // The digit is the enum's own value: '4' - '0' is 4, kWarning. "0", "8" and "12" fail here and
  // leave *out untouched.
  if (text.size() == 1 && text[0] >= '1' && text[0] <= '7') {
    *out = static_cast<Level>(text[0] - '0');
    return true;
  }
  return false;
}

std::string_view LevelName(Level level) {
  switch (level) {
    case Level::kTrace: return "trace";
    case Level::kDebug: return "debug";
    case Level::kInfo: return "info";
    case Level::kWarning: return "warning";
    case Level::kError: return "error";
    case Level::kCritical: return "critical";
    case Level::kOff: return "off";
  }
  return "?";
}

void SetThreshold(Level level) { g_threshold.store(static_cast<int>(level), std::memory_order_relaxed); }
Level GetThreshold() { return static_cast<Level>(g_threshold.load(std::memory_order_relaxed)); }

// kOff is 7, above the other levels, so by number alone a message at kOff would pass any
// threshold; the first test refuses it.
bool LogCategory::IsEnabled(Level level) const {
  return level != Level::kOff && static_cast<int>(level) >= g_threshold.load(std::memory_order_relaxed);
}

void ConsoleSink::Write(const Record& record) {
  std::string line = fmt::format("[{}] {}: {}\n", LevelName(record.level), record.category, record.message);
  std::fwrite(line.data(), 1, line.size(), stderr);
}

void CaptureSink::Write(const Record& record) {
  std::lock_guard lock(mutex_);
  records_.push_back(record);
}

std::vector<Record> CaptureSink::Records() const {
  std::lock_guard lock(mutex_);
  return records_;
}

std::vector<std::string> CaptureSink::Messages(std::string_view category) const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& r : records_) {
    if (r.category == category) out.push_back(r.message);
  }
  return out;
}

size_t CaptureSink::Count(std::string_view category, Level level) const {
  std::lock_guard lock(mutex_);
  return static_cast<size_t>(std::count_if(records_.begin(), records_.end(), [&](const Record& r) {
    return r.category == category && r.level == level;
  }));
}

void CaptureSink::Clear() {
  std::lock_guard lock(mutex_);
  records_.clear();
}

void AddSink(std::shared_ptr<Sink> sink) {
  auto& list = Sinks();
  std::lock_guard lock(list.mutex);
  list.sinks.push_back(std::move(sink));
}

void RemoveSink(const std::shared_ptr<Sink>& sink) {
  auto& list = Sinks();
  std::lock_guard lock(list.mutex);
  // Drops each entry holding this pointer, so a sink added twice goes in one call and one not in
  // the list changes nothing.
  std::erase(list.sinks, sink);
}

void SetConsoleEnabled(bool enabled) { g_console.store(enabled); }

ScopedCapture::ScopedCapture(Level threshold)
    : sink_(std::make_shared<CaptureSink>()), old_threshold_(GetThreshold()), old_console_(g_console.load()) {
  SetThreshold(threshold);
  SetConsoleEnabled(false);
  AddSink(sink_);
}

ScopedCapture::~ScopedCapture() {
  RemoveSink(sink_);
  SetConsoleEnabled(old_console_);
  SetThreshold(old_threshold_);
}

namespace detail {

void WriteText(const LogCategory& category, Level level, std::string_view text) {
  Record record{category.name, level, std::string(text)};
  if (g_console.load(std::memory_order_relaxed)) Console().Write(record);
  auto& list = Sinks();
  // The lock is held while the sinks write, so a sink's Write must not log an enabled message or
  // add or remove sinks: that would lock the same mutex twice.
  std::lock_guard lock(list.mutex);
  for (const auto& sink : list.sinks) sink->Write(record);
}

void WriteArgs(const LogCategory& category, Level level, fmt::string_view format, fmt::format_args args) {
  std::string text;
  try {
    text = fmt::vformat(format, args);
  } catch (const fmt::format_error& e) {
    // A format that does not fit its arguments becomes the message itself, so the exception does
    // not reach the code that logs.
    text = fmt::format("(bad log format: {})", e.what());
  }
  WriteText(category, level, text);
}

}  // namespace detail
}  // namespace rex::log
