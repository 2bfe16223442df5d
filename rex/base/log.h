// Log categories, levels and sinks of the runtime. Messages are `{}`-style texts formatted
// with {fmt}. Nothing secret is ever passed to a log call.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

namespace rex::log {

// Higher is more severe: 3 information, 4 warning.
enum class Level : int {
  kTrace = 1,
  kDebug = 2,
  kInfo = 3,
  kWarning = 4,
  kError = 5,
  kCritical = 6,
  kOff = 7,
};

// Parses "trace", "debug", "info", "warning", "error", "critical", "off" or the digits 1-7.
bool ParseLevel(std::string_view text, Level* out);
std::string_view LevelName(Level level);

// The lowest level that is written; kInfo until set (by `--log.level`).
void SetThreshold(Level level);
Level GetThreshold();

// A log category: a constant name and description. Categories are plain constants, so any
// module may declare its own without start-up code.
struct LogCategory {
  const char* name;
  const char* description;
  bool IsEnabled(Level level) const;
};

struct Record {
  std::string category;
  Level level;
  std::string message;
};

class Sink {
 public:
  virtual ~Sink() = default;
  virtual void Write(const Record& record) = 0;
};

// Writes "[level] category: message" lines to standard error.
class ConsoleSink final : public Sink {
 public:
  void Write(const Record& record) override;
};

// Keeps every record, for tests.
class CaptureSink final : public Sink {
 public:
  void Write(const Record& record) override;
  std::vector<Record> Records() const;
  // Records of one category (and level, when given).
  std::vector<std::string> Messages(std::string_view category) const;
  size_t Count(std::string_view category, Level level) const;
  void Clear();

 private:
  mutable std::mutex mutex_;
  std::vector<Record> records_;
};

// Sinks receive every enabled record. The console sink is installed until a test replaces it.
void AddSink(std::shared_ptr<Sink> sink);
void RemoveSink(const std::shared_ptr<Sink>& sink);
void SetConsoleEnabled(bool enabled);

// Installs a capture sink (and silences the console) for its lifetime.
class ScopedCapture {
 public:
  explicit ScopedCapture(Level threshold = Level::kTrace);
  ~ScopedCapture();
  ScopedCapture(const ScopedCapture&) = delete;
  ScopedCapture& operator=(const ScopedCapture&) = delete;
  CaptureSink& sink() { return *sink_; }

 private:
  std::shared_ptr<CaptureSink> sink_;
  Level old_threshold_;
  bool old_console_;
};

namespace detail {
// Formats and writes one message; the caller has asked `IsEnabled` first.
void WriteArgs(const LogCategory& category, Level level, fmt::string_view format,
               fmt::format_args args);
void WriteText(const LogCategory& category, Level level, std::string_view text);
}  // namespace detail

template <typename... Args>
void Write(const LogCategory& category, Level level, fmt::format_string<Args...> format,
           Args&&... args) {
  if (!category.IsEnabled(level)) return;
  detail::WriteArgs(category, level, format, fmt::make_format_args(args...));
}

template <typename... Args>
void Trace(const LogCategory& c, fmt::format_string<Args...> f, Args&&... a) {
  Write(c, Level::kTrace, f, std::forward<Args>(a)...);
}
template <typename... Args>
void Debug(const LogCategory& c, fmt::format_string<Args...> f, Args&&... a) {
  Write(c, Level::kDebug, f, std::forward<Args>(a)...);
}
template <typename... Args>
void Info(const LogCategory& c, fmt::format_string<Args...> f, Args&&... a) {
  Write(c, Level::kInfo, f, std::forward<Args>(a)...);
}
template <typename... Args>
void Warning(const LogCategory& c, fmt::format_string<Args...> f, Args&&... a) {
  Write(c, Level::kWarning, f, std::forward<Args>(a)...);
}
template <typename... Args>
void Error(const LogCategory& c, fmt::format_string<Args...> f, Args&&... a) {
  Write(c, Level::kError, f, std::forward<Args>(a)...);
}

// The runtime's own categories.
inline constexpr LogCategory kCore{"core", "Core library, provider loading, settings and the app lifecycle"};
inline constexpr LogCategory kHid{"hid", "Pads, keyboard and pointer, and the hid modules"};
inline constexpr LogCategory kGpu{"gpu", "Graphics device, shaders and presentation"};
inline constexpr LogCategory kKernel{"kernel", "Kernel exports: memory, threads, objects and time"};
inline constexpr LogCategory kFs{"fs", "Files and the title folder"};
inline constexpr LogCategory kCpu{"cpu", "Guest code support: function lookup, traps and memory-mapped windows"};
inline constexpr LogCategory kTitle{"title", "The title's own messages"};
inline constexpr LogCategory kNet{"net", "Sockets, peer links, quality probes and online sessions"};

}  // namespace rex::log
