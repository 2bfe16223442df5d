/*
 * Keeps the recorded names in one process-wide list, in call order, behind a mutex that each
 * public function holds while it touches the list.
 */
#include "title/core/stubs/stub_journal.h"

#include <algorithm>
#include <mutex>

namespace title::stubs {
namespace {

struct JournalState {
  std::mutex mutex;
  std::vector<std::string> calls;
};

// Built on first use, so even a call made during static initialisation finds it ready.
JournalState& State() {
  static JournalState state;
  return state;
}

}  // namespace

void RecordCall(std::string_view name) {
  auto& s = State();
  std::lock_guard lock(s.mutex);
  s.calls.emplace_back(name);
}

std::vector<std::string> Journal() {
  auto& s = State();
  std::lock_guard lock(s.mutex);
  return s.calls;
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

}  // namespace title::stubs
