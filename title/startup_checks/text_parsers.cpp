/*
 * Reads, writes and searches two kinds of key/value text, and matches dotted names against
 * patterns. The property reader keeps the whole stream in one string and records keys and values
 * as spans into it, unescaped in place; the map reader goes line by line, copies what it reads,
 * and supports continued lines and placeholders. Map lookups rely on a sorted index and fall back
 * through parent maps. Path and wildcard patterns both feed tokens to one backtracking matcher,
 * held to a step budget and a depth limit.
 */
#include "title/startup_checks/text_parsers.h"

#include <cstring>
#include <new>
#include <stdexcept>

#include "rex/app/app.h"
#include "title/startup_checks/char_tables.h"
#include "title/startup_checks/number_parsers.h"
#include "title/startup_checks/scan_engine.h"
#include "title/startup_checks/startup_checks_constants.h"
#include "title/startup_checks/string_helpers.h"

namespace title::startup_checks {

namespace {

// strchr also finds the terminator of set, so a zero character is ruled out first.
bool InSet(const char* set, char c) { return c != '\0' && std::strchr(set, c) != nullptr; }

}  // namespace

int32_t CompareSpans(const TextSpan& a, const TextSpan& b) {
  return CompareCharRanges(a.begin, a.size(), b.begin, b.size());
}

// --- property reader ----------------------------------------------------------------------

void ReadPropertyText(PropertyText* record, std::istream& stream) {
  // The index goes before the text, because its entries point into that text.
  ClearSpanEntryIndex(&record->index);
  record->text.clear();
  TitleOStringStream collected;
  if (stream.rdbuf() != nullptr) {
    std::istreambuf_iterator<char> it(stream.rdbuf()), end;
    for (; it != end; ++it) collected.put(*it);
  }
  record->text = std::move(collected).str();
  // Spans are taken only after the text has its final place; changing record->text later would
  // leave the entries dangling.
  const char* begin = record->text.data();
  ParsePropertyLines(record, TextSpan{begin, begin + record->text.size()});
}

void ParsePropertyLines(PropertyText* record, TextSpan span) {
  TextSpan rest = span;
  while (!rest.empty()) {
    TextSpan key{nullptr, nullptr};
    TextSpan value{nullptr, nullptr};
    ParsePropertyLine(&rest, &key, &value);
    if (!key.empty()) record->index.Append(SpanEntry{key, value});
  }
}

void ParsePropertyLine(TextSpan* rest, TextSpan* key, TextSpan* value) {
  *key = TextSpan{rest->begin, rest->begin};
  *value = TextSpan{rest->begin, rest->begin};
  const TextSpan line = ReadSpanLine(rest);
  if (line.empty()) return;
  // Only the very first character marks a comment; after a leading blank, '#' is part of the key.
  if (*line.begin == '#' || *line.begin == '!') return;
  // The split comes before unescaping, so a backslash does not shield '=': a\=b=c gives the key a
  // and the value b=c.
  const void* eq = std::memchr(line.begin, '=', line.size());
  if (eq == nullptr) {
    *key = UnescapeSpan(line);
    *value = TextSpan{line.end, line.end};
    return;
  }
  const char* equals = static_cast<const char*>(eq);
  *key = UnescapeSpan(TextSpan{line.begin, equals});
  *value = UnescapeSpan(TextSpan{equals + 1, line.end});
}

TextSpan ReadSpanLine(TextSpan* rest) {
  const void* lf = std::memchr(rest->begin, '\n', rest->size());
  if (lf == nullptr) {
    const TextSpan line = *rest;
    *rest = TextSpan{rest->end, rest->end};
    return line;
  }
  const char* feed = static_cast<const char*>(lf);
  TextSpan line{rest->begin, feed};
  if (!line.empty() && line.end[-1] == '\r') --line.end;
  *rest = TextSpan{feed + 1, rest->end};
  return line;
}

TextSpan UnescapeSpan(TextSpan span) {
  const void* bs = std::memchr(span.begin, '\\', span.size());
  if (bs == nullptr) return span;
  // The span lies in the record's own (writable) text.
  char* write = const_cast<char*>(static_cast<const char*>(bs));
  const char* read = write;
  while (read < span.end) {
    const char c = *read++;
    if (c != '\\') {
      *write++ = c;
      continue;
    }
    if (read == span.end) break;
    const char e = *read++;
    switch (e) {
      case 't': *write++ = '\t'; continue;
      case 'f': *write++ = '\f'; continue;
      case 'n': *write++ = '\n'; continue;
      case 'r': *write++ = '\r'; continue;
      case 'u': break;
      default: *write++ = e; continue;
    }
    // Outside the switch, this break leaves the while loop and drops the rest of the span.
    if (span.end - read < 4) break;
    int16_t scanned = 0;  // the engine stores 16-bit fields through an int16_t*
    int32_t length = 4;
    ScanFormatted(read, &length, "%hx", &scanned);
    const uint16_t code = static_cast<uint16_t>(scanned);
    if (code >= 0xD800 && code <= 0xDFFF) break;
    write = EncodeUtf8CodePoint(write, code);
    read += 4;
  }
  return TextSpan{span.begin, write};
}

// Writes one to four bytes without a terminator and returns the position after them, so out needs
// room for four. Surrogates and values from 0x110000 up write nothing and return out unchanged.
// 0x20AC, for instance, becomes E2 82 AC.
char* EncodeUtf8CodePoint(char* out, uint32_t cp) {
  if (cp < 0x80) {
    *out++ = static_cast<char>(cp);
  } else if (cp < 0x800) {
    *out++ = static_cast<char>(0xC0 | (cp >> 6));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    if (cp >= 0xD800 && cp <= 0xDFFF) return out;
    *out++ = static_cast<char>(0xE0 | (cp >> 12));
    *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x110000) {
    *out++ = static_cast<char>(0xF0 | (cp >> 18));
    *out++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

void WritePropertyText(PropertyText* record, std::ostream& stream) {
  for (SpanEntry* e = record->index.Begin(); e != record->index.End(); ++e) {
    stream.write(e->key.begin, e->key.size());
    stream << KeyValueSeparatorText;
    stream.write(e->value.begin, e->value.size());
    stream << EntryTerminatorText;
  }
}

// --- key/value map ------------------------------------------------------------------------

namespace {

// The placeholder tokens: made on first use behind their own guard bits, destroyed by their
// exit functions at process exit.
uint32_t g_token_guard = 0;
alignas(TitleString) unsigned char g_open_token_storage[sizeof(TitleString)];
alignas(TitleString) unsigned char g_close_token_storage[sizeof(TitleString)];

TitleString* OpenTokenSlot() { return std::launder(reinterpret_cast<TitleString*>(g_open_token_storage)); }
TitleString* CloseTokenSlot() { return std::launder(reinterpret_cast<TitleString*>(g_close_token_storage)); }

const TitleString& PlaceholderOpenToken() {
  if ((g_token_guard & 1u) == 0) {
    new (g_open_token_storage) TitleString(kPlaceholderOpenText);
    // Set after construction, so a constructor that throws leaves the bit clear and the next call
    // tries again.
    g_token_guard |= 1u;
    rex::app::RegisterExitFunction(&DestroyPlaceholderOpenToken);
  }
  return *OpenTokenSlot();
}

const TitleString& PlaceholderCloseToken() {
  if ((g_token_guard & 2u) == 0) {
    new (g_close_token_storage) TitleString(kPlaceholderCloseText);
    g_token_guard |= 2u;
    rex::app::RegisterExitFunction(&DestroyPlaceholderCloseToken);
  }
  return *CloseTokenSlot();
}

}  // namespace

void DestroyPlaceholderOpenToken() {
  if ((g_token_guard & 1u) == 0) return;
  OpenTokenSlot()->~TitleString();
  g_token_guard &= ~1u;
}

void DestroyPlaceholderCloseToken() {
  if ((g_token_guard & 2u) == 0) return;
  CloseTokenSlot()->~TitleString();
  g_token_guard &= ~2u;
}

void EnsureSorted(KeyValueMap* map) { map->index.EnsureSorted(); }

// Binary search, so the entries must already be in ascending key order; ReadKeyValueMap sorts them
// once reading is done. A miss gives End().
StringEntry* FindEntry(KeyValueMap* map, const TitleString& key) {
  StringEntry* begin = map->index.Begin();
  StringEntry* end = map->index.End();
  StringEntry* it = std::lower_bound(begin, end, key,
                                     [](const StringEntry& e, const TitleString& k) { return e.key < k; });
  if (it == end || key < it->key) return end;
  return it;
}

// Searches the map first and then its parents, so the nearest definition wins. The result points
// into the map's own entry and holds only while that index is unchanged.
const TitleString* LookupValue(KeyValueMap* map, const TitleString& key) {
  // The chain must end; a guard against a cycle keeps a broken chain from looping.
  for (uint32_t hops = 0; map != nullptr && hops < 4096; map = map->parent, ++hops) {
    StringEntry* e = FindEntry(map, key);
    if (e != map->index.End()) return &e->value;
  }
  return nullptr;
}

TitleString GetValue(KeyValueMap* map, const TitleString& key, const TitleString& default_value) {
  const TitleString* v = LookupValue(map, key);
  return v != nullptr ? *v : default_value;
}

// Copies text in one pass, with p marking the start of what is still to be copied. Inserted values
// are not scanned again, so a placeholder inside a value stays as text. A name found in no map is
// replaced by nothing.
TitleString ExpandPlaceholders(const TitleString& text, KeyValueMap* map) {
  TitleString result;
  size_t p = 0;
  for (;;) {
    const TitleString& open = PlaceholderOpenToken();
    const size_t o = text.find(open, p);
    if (o == TitleString::npos) break;
    const TitleString& close = PlaceholderCloseToken();
    const size_t c = text.find(close, o + open.size());
    // An opening token without a closing one is kept: p still lies before it, and the final append
    // copies it.
    if (c == TitleString::npos) break;
    result.append(text, p, o - p);
    const TitleString name(text, o + open.size(), c - (o + open.size()));
    const TitleString* value = LookupValue(map, name);
    if (value != nullptr) result.append(*value);
    p = c + close.size();
  }
  result.append(text, p, TitleString::npos);
  return result;
}

void WriteKeyValueMap(KeyValueMap* map, std::ostream& stream) {
  for (StringEntry* e = map->index.Begin(); e != map->index.End(); ++e) {
    stream << std::string_view(e->key.data(), e->key.size()) << KeyValueSeparatorText
           << std::string_view(e->value.data(), e->value.size()) << EntryTerminatorText;
  }
}

// --- key/value reader ---------------------------------------------------------------------

namespace {
bool g_whitespace_made = false;
TextSpan g_whitespace_chars{nullptr, nullptr};

// End of file alone is no failure: a last line without a line feed sets only eofbit and must still
// be used. The read after it sets failbit and ends the loops.
bool StreamFailed(const std::istream& s) { return (s.rdstate() & (std::ios::failbit | std::ios::badbit)) != 0; }

// The cursor points into line, so it must be made anew whenever line is assigned. Its placeholder
// map is null, so placeholders recognised in these lines are replaced by nothing.
LineCursor MakeCursor(const TitleString& line, uint32_t flags, uint32_t* budget) {
  return LineCursor{line.data(), line.data() + line.size(), line.data(), flags, nullptr, 0, budget};
}
}  // namespace

void ReadKeyValueMap(KeyValueMap* map, std::istream& stream, uint32_t flags) {
  ClearStringPairIndex(&map->index);
  while (!StreamFailed(stream)) {
    TitleString key;
    TitleString value;
    // Entries are gathered unsorted and sorted once after the loop, which FindEntry depends on.
    if (ReadKeyValueLine(stream, &key, &value, flags)) map->index.AddPending(StringEntry{key, value});
  }
  EnsureSorted(map);
}

// Reads one logical entry, which may span several lines. False means a blank or comment line, or a
// read at the end of the stream, so the caller has to check the stream itself.
bool ReadKeyValueLine(std::istream& stream, TitleString* key, TitleString* value, uint32_t flags) {
  key->clear();
  value->clear();
  TitleString line = ReadLine(stream);
  uint32_t budget = kPlaceholderBudget;
  LineCursor cursor = MakeCursor(line, flags, &budget);
  SkipWhitespace(&cursor);
  if (cursor.position == cursor.lineEnd) return false;
  if (InSet(CommentChars, *cursor.position)) return false;
  TitleString k;
  bool continued = false;
  for (;;) {
    if (cursor.position == cursor.lineEnd) break;
    // Tested on the raw character before any decoding, so an escaped terminator becomes part of
    // the key.
    if (InSet(KeyTerminatorChars, *cursor.position)) {
      SkipWhitespace(&cursor);
      if (cursor.position != cursor.lineEnd && InSet(AssignmentChars, *cursor.position)) {
        ++cursor.position;
        SkipWhitespace(&cursor);
      }
      break;
    }
    const int32_t status = ReadKeyChar(&cursor, &k);
    if (status == -1) break;
    if (status == -3) {
      continued = true;
      break;
    }
  }
  *key = k;
  TitleString v;
  // A key cut off by a trailing backslash is complete; the next line supplies the value, not more
  // of the key.
  if (!continued) continued = ReadValueChars(&cursor, &v) == -3;
  while (continued) {
    if (StreamFailed(stream)) break;
    line = ReadLine(stream);
    cursor = MakeCursor(line, flags, &budget);
    SkipWhitespace(&cursor);
    continued = ReadValueChars(&cursor, &v) == -3;
  }
  *value = v;
  return true;
}

TitleString ReadLine(std::istream& stream) {
  TitleString text;
  if (StreamFailed(stream)) return text;
  std::getline(stream, text);
  if (!text.empty() && text.back() == '\r') text.pop_back();
  return text;
}

void SkipWhitespace(LineCursor* cursor) {
  if (!g_whitespace_made) {
    g_whitespace_chars = TextSpan{WhitespaceChars, WhitespaceChars + 3};
    g_whitespace_made = true;
  }
  cursor->position =
      SkipCharsInSet(cursor->position, cursor->lineEnd, g_whitespace_chars.begin, g_whitespace_chars.end);
}

const char* SkipCharsInSet(const char* begin, const char* end, const char* set_begin, const char* set_end) {
  for (; begin != end; ++begin) {
    bool member = false;
    for (const char* s = set_begin; s != set_end; ++s) {
      if (*s == *begin) {
        member = true;
        break;
      }
    }
    if (!member) return begin;
  }
  return end;
}

// Bytes come back as 0 to 255, so 0xFF cannot be mistaken for the -1 that marks the line's end.
int32_t PeekChar(const LineCursor* cursor) {
  if (cursor->position == cursor->lineEnd) return -1;
  return static_cast<unsigned char>(*cursor->position);
}

// Reads one character, escape or placeholder, for values and placeholder names as well as keys.
// Returns 0 to go on, -1 at the line's end or when the budget runs out inside a name, -2 for a
// malformed escape, and -3 for a backslash that ends the line.
int32_t ReadKeyChar(LineCursor* cursor, TitleString* key) {
  if (cursor->position == cursor->lineEnd) return -1;
  if (cursor->depth > 0) {
    // Inside a placeholder name: an exhausted budget ends the name as the line's end would.
    if (cursor->budget == nullptr || *cursor->budget == 0) return -1;
    --*cursor->budget;
  }
  const char c = *cursor->position++;
  if (c == '\\') {
    const int32_t r = DecodeEscape(cursor);
    if (r == -1) return -3;
    if (r == -2) return -2;
    AppendUtf8(key, static_cast<uint32_t>(r));
    return 0;
  }
  if (c == '$' && (cursor->flags & 1u) != 0 && cursor->depth < kMaxPlaceholderDepth &&
      cursor->budget != nullptr && *cursor->budget > 0) {
    // The name is read ahead on a copy. If it turns out empty or unclosed, the cursor still stands
    // just after '$', which is then added as plain text; the budget is shared by pointer, so units
    // spent on the attempt stay spent.
    LineCursor copy = *cursor;
    ++copy.depth;
    const TitleString name = ReadBracedName(&copy);
    if (!name.empty()) {
      cursor->lineBegin = copy.lineBegin;
      cursor->lineEnd = copy.lineEnd;
      cursor->position = copy.position;
      // Without a placeholder map the replacement is empty.
      if (cursor->placeholderMap != nullptr) {
        const TitleString* v = LookupValue(cursor->placeholderMap, name);
        if (v != nullptr) key->append(*v);
      }
      return 0;
    }
  }
  key->push_back(c);
  return 0;
}

// Never returns 0: -1 is a normal end, -3 asks for the next line, and -2 leaves the rest of the
// line unread.
int32_t ReadValueChars(LineCursor* cursor, TitleString* value) {
  for (;;) {
    const int32_t status = ReadKeyChar(cursor, value);
    if (status != 0) return status;
  }
}

// Expects the cursor just after '$'. ReadKeyChar reads the name, so escapes and nested
// placeholders work inside it. An empty result covers a missing brace, an unclosed name and {}
// alike.
TitleString ReadBracedName(LineCursor* cursor) {
  if (cursor->position == cursor->lineEnd || *cursor->position != '{') return TitleString();
  ++cursor->position;
  TitleString name;
  for (;;) {
    if (PeekChar(cursor) == '}') break;
    if (ReadKeyChar(cursor, &name) < 0) break;
  }
  if (cursor->position != cursor->lineEnd && *cursor->position == '}') {
    ++cursor->position;
    return name;
  }
  return TitleString();
}

int32_t DecodeEscape(LineCursor* cursor) {
  if (cursor->position == cursor->lineEnd) return -1;
  const char c = *cursor->position++;
  switch (c) {
    case 'f': return 12;
    case 'n': return 10;
    case 'r': return 13;
    case 't': return 9;
    case 'u': break;
    default: return static_cast<unsigned char>(c);
  }
  char digits[5] = {0, 0, 0, 0, 0};
  for (int i = 0; i < 4; ++i) {
    if (cursor->position == cursor->lineEnd) return -2;
    const char d = *cursor->position++;
    if ((CharClassTable[static_cast<unsigned char>(d)] & kClassHex) == 0) return -2;
    digits[i] = d;
  }
  const uint32_t value = ParseUnsignedText(digits, 16);
  if (value >= 0xD800 && value <= 0xDFFF) return -2;
  return static_cast<int32_t>(value);
}

void AppendUtf8(TitleString* text, uint32_t cp) {
  char bytes[4];
  const char* end = EncodeUtf8CodePoint(bytes, cp);
  text->append(bytes, static_cast<size_t>(end - bytes));
}

// --- key pattern matchers -----------------------------------------------------------------

TextSpan SubSpan(const TextSpan& span, uint32_t position, uint32_t count) {
  if (position > span.size()) throw std::out_of_range(kSubSpanPositionMessage);
  const uint32_t left = span.size() - position;
  // Comparing count with what is left, rather than adding it to position, avoids 32-bit wraparound
  // when count is very large.
  return TextSpan{span.begin + position, span.begin + position + (count < left ? count : left)};
}

const char* FindFirstOfSet(const TextSpan& span, const TextSpan& set) {
  for (const char* p = span.begin; p != span.end; ++p) {
    for (const char* s = set.begin; s != set.end; ++s) {
      if (*s == *p) return p;
    }
  }
  return span.end;
}

// Removes the first segment and its dot from name: a.b gives a and leaves b. A trailing dot adds
// no empty segment, so a. gives a and leaves nothing.
TextSpan NextNameSegment(TextSpan* name) {
  if (name->empty()) return TextSpan{nullptr, nullptr};
  const void* dot = std::memchr(name->begin, '.', name->size());
  if (dot == nullptr) {
    const TextSpan segment = *name;
    *name = TextSpan{name->end, name->end};
    return segment;
  }
  const char* stop = static_cast<const char*>(dot);
  const TextSpan segment{name->begin, stop};
  *name = stop + 1 == name->end ? TextSpan{name->end, name->end} : TextSpan{stop + 1, name->end};
  return segment;
}

int32_t NextPathToken(TextSpan* pattern, TextSpan* token) {
  *token = TextSpan{pattern->begin, pattern->begin};
  if (pattern->empty()) return End;
  if (*pattern->begin == '/') {
    // The double slash is tested first; otherwise it would be read as two Child steps.
    if (pattern->size() >= 2 && pattern->begin[1] == '/') {
      *token = SubSpan(*pattern, 0, 2);
      pattern->begin += 2;
      return AnyDepth;
    }
    *token = SubSpan(*pattern, 0, 1);
    pattern->begin += 1;
    return Child;
  }
  const void* slash = std::memchr(pattern->begin, '/', pattern->size());
  const char* stop = slash == nullptr ? pattern->end : static_cast<const char*>(slash);
  *token = TextSpan{pattern->begin, stop};
  pattern->begin = stop;
  const uint32_t wl = static_cast<uint32_t>(std::strlen(PathWildcardStep));
  return CompareCharRanges(token->begin, token->size(), PathWildcardStep, wl) == 0 ? Wildcard : Name;
}

// An operator's own character code is its kind, 0 marks a literal run and -1 the end. a*b yields 0
// for a, then '*', then 0 for b.
int32_t NextWildcardToken(TextSpan* pattern, TextSpan* token) {
  static constexpr char kOperators[] = ".*?";
  const TextSpan operators{kOperators, kOperators + 3};
  *token = TextSpan{pattern->begin, pattern->begin};
  if (pattern->empty()) return -1;
  const char* first = FindFirstOfSet(*pattern, operators);
  if (first == pattern->begin) {
    *token = TextSpan{pattern->begin, pattern->begin + 1};
    pattern->begin += 1;
    return static_cast<unsigned char>(*first);
  }
  *token = TextSpan{pattern->begin, first};
  pattern->begin = first;
  return 0;
}

namespace {

// Tells MatchSteps which tokenizer to call and which of its kinds play which part, so one matcher
// serves both syntaxes.
struct MatchSyntax {
  int32_t (*next)(TextSpan*, TextSpan*);
  int32_t name;
  int32_t child;
  int32_t any_depth;
  int32_t wildcard;
};

constexpr MatchSyntax kPathSyntax{&NextPathToken, Name, Child, AnyDepth, Wildcard};
constexpr MatchSyntax kWildcardSyntax{&NextWildcardToken, 0, '.', '*', '?'};

// Backtracking match; each step costs one unit of the shared budget, and an exhausted
// budget answers no.
bool MatchSteps(const MatchSyntax& syntax, TextSpan pattern, TextSpan name, bool expect_separator,
                uint32_t* budget, uint32_t depth) {
  // Pattern and name are this call's own copies, so a failed attempt needs no undoing; only the
  // budget is shared.
  if (depth > kMaxMatchDepth) return false;
  bool at_separator = expect_separator;
  for (;;) {
    if (*budget == 0) return false;
    --*budget;
    TextSpan token{nullptr, nullptr};
    const int32_t kind = syntax.next(&pattern, &token);
    if (!at_separator) {
      if (kind == syntax.wildcard) {
        if (name.empty()) return false;
        NextNameSegment(&name);
      } else if (kind == syntax.name) {
        const TextSpan segment = NextNameSegment(&name);
        if (CompareCharRanges(token.begin, token.size(), segment.begin, segment.size()) != 0) return false;
      } else {
        return false;
      }
      // With the pattern used up, leftover name segments mean no match.
      if (pattern.empty()) return name.empty();
      at_separator = true;
      continue;
    }
    if (kind == syntax.child) {
      at_separator = false;
      continue;
    }
    if (kind == syntax.any_depth) {
      for (;;) {
        // Tries the rest of the pattern here, then again after each dropped segment. For /a//b and
        // a.x.b: b fails against x, x is dropped, b matches b, and the answer is yes.
        if (MatchSteps(syntax, pattern, name, false, budget, depth + 1)) return true;
        if (name.empty() || *budget == 0) return false;
        --*budget;
        NextNameSegment(&name);
      }
    }
    return false;
  }
}

}  // namespace

bool MatchPathPattern(const TitleString& pattern, const TitleString& name) {
  // The leading slash is itself the first separator, hence the true passed below.
  if (pattern.empty() || pattern[0] != '/') return false;
  uint32_t budget = kMatchStepBudget;
  return MatchSteps(kPathSyntax, TextSpan{pattern.data(), pattern.data() + pattern.size()},
                    TextSpan{name.data(), name.data() + name.size()}, true, &budget, 0);
}

bool MatchWildcardPattern(const TitleString& pattern, const TitleString& name) {
  // '*' is accepted only where a separator is due, so a pattern that begins with it has to start
  // in that state.
  const bool expect_separator = !pattern.empty() && pattern[0] == '*';
  uint32_t budget = kMatchStepBudget;
  return MatchSteps(kWildcardSyntax, TextSpan{pattern.data(), pattern.data() + pattern.size()},
                    TextSpan{name.data(), name.data() + name.size()}, expect_separator, &budget, 0);
}

}  // namespace title::startup_checks
