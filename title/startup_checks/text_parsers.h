// The text-parser library: a key/value index sorted on demand, the property reader and
// writer (spans into the text read), the key/value map with parent maps and placeholder
// expansion, the key/value reader with continuation lines, and the dotted-key matchers.
#pragma once

#include <algorithm>
#include <cstdint>
#include <istream>
#include <ostream>
#include <utility>

#include "title/startup_checks/startup_checks_constants.h"
#include "title/startup_checks/title_memory.h"

namespace title::startup_checks {

struct TextSpan {
  const char* begin;
  const char* end;
  uint32_t size() const { return static_cast<uint32_t>(end - begin); }
  bool empty() const { return begin == end; }
};

struct SpanEntry {
  TextSpan key;
  TextSpan value;
};

struct StringEntry {
  TitleString key;
  TitleString value;
};

int32_t CompareSpans(const TextSpan& a, const TextSpan& b);

struct SpanKeyLess {
  bool operator()(const SpanEntry& a, const SpanEntry& b) const { return CompareSpans(a.key, b.key) < 0; }
};
struct StringKeyLess {
  bool operator()(const StringEntry& a, const StringEntry& b) const { return a.key < b.key; }
};

// Entries in key order with unique keys after EnsureSorted; appended entries never replace
// an entry of the same key (the first wins), pending ones always do (the last wins).
template <class Entry, class Less>
struct KeyValueIndex {
  TitleVector<Entry> entries;
  uint32_t unsortedCount = 0;
  TitleVector<Entry> pending;
  Less keyLess;

  void Append(const Entry& entry) {
    entries.push_back(entry);
    ++unsortedCount;
  }
  void AddPending(const Entry& entry) { pending.push_back(entry); }
  void Clear() {
    entries.clear();
    pending.clear();
    unsortedCount = 0;
  }
  void EnsureSorted() {
    if (unsortedCount == 0 && pending.empty()) return;
    TitleVector<Entry> work;
    const bool built = !pending.empty();
    if (!built) {
      work.swap(entries);
    } else {
      work.reserve(pending.size() + entries.size());
      for (auto it = pending.rbegin(); it != pending.rend(); ++it) work.push_back(*it);
      pending.clear();
      for (const Entry& e : entries) work.push_back(e);
    }
    std::stable_sort(work.begin(), work.end(), keyLess);
    auto last = std::unique(work.begin(), work.end(),
                            [this](const Entry& kept, const Entry& next) { return !keyLess(kept, next); });
    work.erase(last, work.end());
    // The old storage of entries (when a new list was built) is released here.
    entries.swap(work);
    unsortedCount = 0;
  }
  Entry* Begin() {
    EnsureSorted();
    return entries.data();
  }
  Entry* End() {
    EnsureSorted();
    return entries.data() + entries.size();
  }
};

using SpanEntryIndex = KeyValueIndex<SpanEntry, SpanKeyLess>;
using StringPairIndex = KeyValueIndex<StringEntry, StringKeyLess>;

inline void ClearSpanEntryIndex(SpanEntryIndex* index) { index->Clear(); }
inline void ClearStringPairIndex(StringPairIndex* index) { index->Clear(); }


// --- property reader and writer ---------------------------------------------------------

struct PropertyText {
  TitleString text;
  SpanEntryIndex index;
};

void ReadPropertyText(PropertyText* record, std::istream& stream);
void ParsePropertyLines(PropertyText* record, TextSpan span);
void ParsePropertyLine(TextSpan* rest, TextSpan* key, TextSpan* value);
TextSpan ReadSpanLine(TextSpan* rest);
// Unescapes the characters of the span in place (the span must lie in writable storage).
TextSpan UnescapeSpan(TextSpan span);
char* EncodeUtf8CodePoint(char* out, uint32_t code_point);
void WritePropertyText(PropertyText* record, std::ostream& stream);

// --- key/value map and reader -----------------------------------------------------------

struct KeyValueMap {
  StringPairIndex index;
  KeyValueMap* parent = nullptr;
};

void EnsureSorted(KeyValueMap* map);
StringEntry* FindEntry(KeyValueMap* map, const TitleString& key);
const TitleString* LookupValue(KeyValueMap* map, const TitleString& key);
TitleString GetValue(KeyValueMap* map, const TitleString& key, const TitleString& default_value);
TitleString ExpandPlaceholders(const TitleString& text, KeyValueMap* map);
void WriteKeyValueMap(KeyValueMap* map, std::ostream& stream);

// The exit functions of the placeholder tokens (registered when each token is made).
void DestroyPlaceholderOpenToken();
void DestroyPlaceholderCloseToken();

struct LineCursor {
  const char* lineBegin;
  const char* lineEnd;
  const char* position;
  uint32_t flags;
  KeyValueMap* placeholderMap;
  uint32_t depth;      // nesting of placeholder names being read
  uint32_t* budget;    // characters that placeholder names of this logical line may still read
};

// Placeholders nest at most this deep inside one another's names, and the names of one
// logical line read at most kPlaceholderBudget characters in all: a name that fails is read
// again from its next dollar sign, which nested names would otherwise repeat without end.
// Past either bound a dollar sign is an ordinary character.
inline constexpr uint32_t kMaxPlaceholderDepth = 32;
inline constexpr uint32_t kPlaceholderBudget = 1u << 16;

void ReadKeyValueMap(KeyValueMap* map, std::istream& stream, uint32_t flags);
bool ReadKeyValueLine(std::istream& stream, TitleString* key, TitleString* value, uint32_t flags);
TitleString ReadLine(std::istream& stream);
void SkipWhitespace(LineCursor* cursor);
const char* SkipCharsInSet(const char* begin, const char* end, const char* set_begin, const char* set_end);
int32_t PeekChar(const LineCursor* cursor);
int32_t ReadKeyChar(LineCursor* cursor, TitleString* key);
int32_t ReadValueChars(LineCursor* cursor, TitleString* value);
TitleString ReadBracedName(LineCursor* cursor);
int32_t DecodeEscape(LineCursor* cursor);
void AppendUtf8(TitleString* text, uint32_t code_point);

// --- key pattern matchers ---------------------------------------------------------------

enum PathTokenKind : int32_t { End = -1, Name = 0, Child = 1, AnyDepth = 2, Wildcard = 3 };

// One match gives up (answers no) after this many token and segment steps; hostile patterns
// such as long runs of "*?" cannot make it run without end.
inline constexpr uint32_t kMatchStepBudget = 1u << 20;
// Any-depth tokens nest at most this deep in one match; deeper ones answer no.
inline constexpr uint32_t kMaxMatchDepth = 256;

bool MatchPathPattern(const TitleString& pattern, const TitleString& name);
bool MatchWildcardPattern(const TitleString& pattern, const TitleString& name);
int32_t NextPathToken(TextSpan* pattern, TextSpan* token);
int32_t NextWildcardToken(TextSpan* pattern, TextSpan* token);
TextSpan NextNameSegment(TextSpan* name);
TextSpan SubSpan(const TextSpan& span, uint32_t position, uint32_t count);
const char* FindFirstOfSet(const TextSpan& span, const TextSpan& set);


}  // namespace title::startup_checks
