// The call journal of the tests' recording fakes. Each fake appends its function name (with its
// arguments where they matter); tests read the journal to check call orders and script the
// fakes' results. Linking this library also records every call that reaches an object outside
// its lifetime (title/base/outside_lifetime.h): such a call appends its name and arguments
// and answers the scripted result of its name, else its neutral value.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace test::journal {

void RecordCall(std::string_view name);
std::vector<std::string> Journal();
// The journal entries that begin with one of the prefixes (in journal order).
std::vector<std::string> JournalOf(std::initializer_list<std::string_view> prefixes);
void ClearJournal();
size_t CallCount(std::string_view name);

// Scripted results: a fake asks ResultOf(key, fallback). A queued sequence is consumed first,
// then the fixed value, then the fake's fallback.
void SetResult(std::string_view key, uint32_t value);
void QueueResults(std::string_view key, std::vector<uint32_t> values);
uint32_t ResultOf(std::string_view key, uint32_t fallback);
// Forgets the journal and every scripted result.
void ResetJournal();

}  // namespace test::journal
