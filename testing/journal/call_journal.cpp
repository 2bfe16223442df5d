#include "testing/journal/call_journal.h"

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>

#include <fmt/format.h>

#include "title/base/outside_lifetime.h"

namespace test::journal {
namespace {

struct JournalState {
  std::mutex mutex;
  std::vector<std::string> calls;
  std::map<std::string, uint32_t, std::less<>> fixed;
  std::map<std::string, std::deque<uint32_t>, std::less<>> queued;
};

JournalState& State() {
  static JournalState state;
  return state;
}

}  // namespace

// A test that runs many frames calls the fakes every frame: the journal keeps only the newest
// calls, so it cannot grow without end.
constexpr size_t kJournalLimit = 1u << 16;

void RecordCall(std::string_view name) {
  auto& s = State();
  std::lock_guard lock(s.mutex);
  if (s.calls.size() >= 2 * kJournalLimit) s.calls.erase(s.calls.begin(), s.calls.begin() + kJournalLimit);
  s.calls.emplace_back(name);
}

std::vector<std::string> Journal() {
  auto& s = State();
  std::lock_guard lock(s.mutex);
  return s.calls;
}

std::vector<std::string> JournalOf(std::initializer_list<std::string_view> prefixes) {
  std::vector<std::string> out;
  for (const std::string& call : Journal())
    for (std::string_view p : prefixes)
      if (std::string_view(call).substr(0, p.size()) == p) {
        out.push_back(call);
        break;
      }
  return out;
}

void ClearJournal() {
  auto& s = State();
  std::lock_guard lock(s.mutex);
  s.calls.clear();
}

size_t CallCount(std::string_view name) {
  auto& s = State();
  std::lock_guard lock(s.mutex);
  return static_cast<size_t>(std::count(s.calls.begin(), s.calls.end(), name));
}

void SetResult(std::string_view key, uint32_t value) {
  auto& s = State();
  std::lock_guard lock(s.mutex);
  s.fixed[std::string(key)] = value;
}

void QueueResults(std::string_view key, std::vector<uint32_t> values) {
  auto& s = State();
  std::lock_guard lock(s.mutex);
  auto& q = s.queued[std::string(key)];
  q.insert(q.end(), values.begin(), values.end());
}

uint32_t ResultOf(std::string_view key, uint32_t fallback) {
  auto& s = State();
  std::lock_guard lock(s.mutex);
  if (auto it = s.queued.find(key); it != s.queued.end() && !it->second.empty()) {
    uint32_t v = it->second.front();
    it->second.pop_front();
    return v;
  }
  if (auto it = s.fixed.find(key); it != s.fixed.end()) return it->second;
  return fallback;
}

void ResetJournal() {
  auto& s = State();
  std::lock_guard lock(s.mutex);
  s.calls.clear();
  s.fixed.clear();
  s.queued.clear();
}

}  // namespace test::journal

// In a program that links the journal, this takes the place of the title's report (a weak
// definition): the call is recorded, and answers what the test scripted for its name.
uint32_t title::base::OutsideLifetime(std::string_view call, uint32_t neutral, std::string_view arguments) {
  test::journal::RecordCall(arguments.empty() ? std::string(call) : fmt::format("{} {}", call, arguments));
  return test::journal::ResultOf(call, neutral);
}
