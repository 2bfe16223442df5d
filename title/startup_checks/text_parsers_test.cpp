/*
 * Feeds short inputs to the text parsers and compares the exact entries, output text or match
 * answers that come back. The reading helpers wrap a string in a stream, parse it and flatten the
 * result into string pairs, so a case table can be compared as plain values. Properties are
 * compared in reading order before any sort, while maps are compared after the index has sorted
 * itself and dropped repeated keys. The expansion test also counts pending exit functions, a state
 * that lives outside the map it fills.
 */
#include "title/startup_checks/text_parsers.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "rex/app/app.h"

namespace title::startup_checks {
namespace {

// Begin sorts the index first, so the End call of each round finds nothing left to do and the
// pointer e stays valid through the loop.
std::vector<std::pair<std::string, std::string>> Entries(StringPairIndex& index) {
  std::vector<std::pair<std::string, std::string>> out;
  for (StringEntry* e = index.Begin(); e != index.End(); ++e) {
    out.emplace_back(std::string(e->key.data(), e->key.size()), std::string(e->value.data(), e->value.size()));
  }
  return out;
}

using Pairs = std::vector<std::pair<std::string, std::string>>;

StringEntry E(const char* k, const char* v) { return StringEntry{TitleString(k), TitleString(v)}; }

// Follows one index through several sorts. Pending entries are put in front of the old ones in
// reverse order, and the stable sort then keeps the front one of equal keys: after b=1, pending 4
// and 5 give the order 5, 4, 1, so b becomes 5.
TEST(KeyValueIndex, AppendedFirstWinsPendingLastWins) {
  StringPairIndex index;
  EXPECT_EQ(index.Begin(), index.End());
  index.Append(E("b", "1"));
  index.Append(E("a", "2"));
  index.Append(E("b", "3"));
  EXPECT_EQ(Entries(index), (Pairs{{"a", "2"}, {"b", "1"}}));

  index.AddPending(E("b", "4"));
  index.AddPending(E("b", "5"));
  EXPECT_EQ(Entries(index), (Pairs{{"a", "2"}, {"b", "5"}}));

  index.Append(E("a", "6"));  // a key of the sorted part keeps its entry
  EXPECT_EQ(Entries(index), (Pairs{{"a", "2"}, {"b", "5"}}));

  // The order of the two calls does not matter: a pending entry beats an appended one even when it
  // was added first.
  StringPairIndex both;
  both.AddPending(E("k", "2"));
  both.Append(E("k", "1"));
  EXPECT_EQ(Entries(both), (Pairs{{"k", "2"}}));

  StringPairIndex order;
  for (const char* k : {"ab", "a", "", "\x80", "z"}) order.Append(E(k, ""));
  EXPECT_EQ(Entries(order), (Pairs{{"", ""}, {"a", ""}, {"ab", ""}, {"z", ""}, {"\x80", ""}}));

  const auto* data = order.entries.data();
  order.EnsureSorted();
  EXPECT_EQ(order.entries.data(), data);  // a sorted index keeps its storage
  order.Append(E("q", ""));
  order.Clear();
  EXPECT_EQ(order.Begin(), order.End());
}

// The bytes b, 0x80 and a must sort as a, b, 0x80. With signed chars 0x80 would be negative and
// come first.
TEST(KeyValueIndex, SpanKeysCompareAsUnsignedBytes) {
  // The literal is split because a hex escape takes every hex digit that follows, so an a written
  // directly after \x80 would become part of the escape.
  const char text[] = "b\x80" "a";
  SpanEntryIndex index;
  index.Append(SpanEntry{{text + 1, text + 2}, {text, text}});
  index.Append(SpanEntry{{text + 2, text + 3}, {text, text}});
  index.Append(SpanEntry{{text, text + 1}, {text, text}});
  SpanEntry* e = index.Begin();
  ASSERT_EQ(index.End() - e, 3);
  EXPECT_EQ(*e[0].key.begin, 'a');
  EXPECT_EQ(*e[1].key.begin, 'b');
  EXPECT_EQ(static_cast<unsigned char>(*e[2].key.begin), 0x80);
}

// Reads the entries member directly, since Begin would sort it and drop repeated keys. The spans
// are copied into strings, so the result does not depend on the record's text.
Pairs ReadProperties(const std::string& input, PropertyText* record) {
  TitleIStringStream in{TitleString(input.data(), input.size())};
  ReadPropertyText(record, in);
  Pairs out;
  // Appending order, before any sort.
  for (const SpanEntry& e : record->index.entries) {
    out.emplace_back(std::string(e.key.begin, e.key.size()), std::string(e.value.begin, e.value.size()));
  }
  return out;
}

TEST(PropertyReader, LinesCommentsAndSeparators) {
  const struct {
    std::string input;
    Pairs entries;
  } cases[] = {
      {"", {}},
      {"a=b\nc=d", {{"a", "b"}, {"c", "d"}}},
      {"a=b\r\nc=d\r\n", {{"a", "b"}, {"c", "d"}}},
      {"x=y\r", {{"x", "y\r"}}},
      {"#a=b\n!a=b\n #a=b", {{" #a", "b"}}},
      {"k = v", {{"k ", " v"}}},
      {"abc\n=v\nk=", {{"abc", ""}, {"k", ""}}},
      {"a\\=b=c", {{"a", "b=c"}}},
      {"v=a\\tb", {{"v", "a\tb"}}},
      {"v=x\\", {{"v", "x"}}},
      {"v=\\q\\\\", {{"v", "q\\"}}},
      {"v=\\u0041B", {{"v", "AB"}}},
      {"v=\\u00E9", {{"v", "\xC3\xA9"}}},
      {"v=\\u20AC", {{"v", "\xE2\x82\xAC"}}},
      {std::string("v=\\u0000x"), {{"v", std::string("\0x", 2)}}},
      {"v=a\\uD800b", {{"v", "a"}}},
      {"v=a\\u12", {{"v", "a"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    PropertyText record;
    EXPECT_EQ(ReadProperties(c.input, &record), c.entries);
    // A sort would have set this count to 0, so equality shows that reading only appends and
    // leaves sorting to the first Begin or End.
    EXPECT_EQ(record.index.unsortedCount, c.entries.size());
  }
  // A second read into the same record starts afresh: a and b are gone and only c is left.
  PropertyText record;
  ReadProperties("a=1\nb=2", &record);
  EXPECT_EQ(ReadProperties("c=3", &record), (Pairs{{"c", "3"}}));
}

// Writing sorts the index, so of b=2 and b=9 the first read survives, and a second write gives the
// same text.
TEST(PropertyWriter, WritesKeyOrderFirstOfEachKey) {
  PropertyText record;
  ReadProperties("b=2\na=1\nb=9\nz=\n\x80=hi\n", &record);
  TitleOStringStream out;
  WritePropertyText(&record, out);
  EXPECT_EQ(out.str(), "a=1\nb=2\nz=\n\x80=hi\n");
  TitleOStringStream again;
  WritePropertyText(&record, again);
  EXPECT_EQ(again.str(), out.str());
  PropertyText empty;
  TitleOStringStream none;
  WritePropertyText(&empty, none);
  EXPECT_EQ(none.str(), "");
}

// With the default flags of 0 a placeholder in a value is kept as plain text; passing 1 makes the
// reader expand it.
Pairs ReadMap(const std::string& input, KeyValueMap* map, uint32_t flags = 0) {
  TitleIStringStream in{TitleString(input.data(), input.size())};
  ReadKeyValueMap(map, in, flags);
  return Entries(map->index);
}

TEST(KeyValueReader, LogicalLinesEscapesAndContinuations) {
  const struct {
    std::string input;
    Pairs entries;
  } cases[] = {
      {"", {}},
      {"\n   \n# c\n! c\n", {}},
      {"  lonely", {{"lonely", ""}}},
      {"=value here", {{"", "value here"}}},
      {"k \t= \t v  ", {{"k", "v  "}}},
      {"k:v", {{"k", "v"}}},
      {"k=1\nk=2", {{"k", "2"}}},
      {"a=1\r\nb=2\n", {{"a", "1"}, {"b", "2"}}},
      {"a=x\ry", {{"a", "x\ry"}}},
      {"a=one \\\n    two", {{"a", "one two"}}},
      {"a=one\\\\\nb=2", {{"a", "one\\"}, {"b", "2"}}},
      {"a=end\\", {{"a", "end"}}},
      {"key\\\nvalue", {{"key", "value"}}},
      {"a=\\u0041", {{"a", "A"}}},
      {"a=\\u00e9\\u20AC", {{"a", "\xC3\xA9\xE2\x82\xAC"}}},
      {"a=x\\uD800rest\nb=2", {{"a", "x"}, {"b", "2"}}},
      {"a=x\\u12\nb=2", {{"a", "x"}, {"b", "2"}}},
      {"a=x\\u12g4y", {{"a", "x"}}},
      {"k\\uZZZZey=v", {{"kZZZey", "v"}}},
      {"a\\=b=c", {{"a=b", "c"}}},
      {"\\#k=v", {{"#k", "v"}}},
      {"a=\\N\\t\\f\\r\\n", {{"a", "N\t\f\r\n"}}},
      {"a=\\xff", {{"a", "xff"}}},
      {"a=${b}", {{"a", "${b}"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    KeyValueMap map;
    EXPECT_EQ(ReadMap(c.input, &map), c.entries);
  }
}

// None of the names is defined, so a well-formed placeholder expands to nothing, while an empty or
// unclosed one stays as text. Names may nest, and an escaped closing brace belongs to the name
// instead of ending it.
TEST(KeyValueReader, PlaceholdersWithFlagZeroOrOne) {
  const struct {
    std::string input;
    Pairs entries;
  } cases[] = {
      {"a=x${name}y", {{"a", "xy"}}},
      {"a=x${}y", {{"a", "x${}y"}}},
      {"a=x${open", {{"a", "x${open"}}},
      {"a=$x", {{"a", "$x"}}},
      {"a=${o${i}}z", {{"a", "z"}}},
      {"a=${\\}}z", {{"a", "z"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    KeyValueMap map;
    EXPECT_EQ(ReadMap(c.input, &map, 1), c.entries);
  }
}

// The 200000 levels go far past kMaxPlaceholderDepth, so unbounded recursion would exhaust the
// stack here. Only the single entry and its key are checked; what the value holds is left open.
TEST(KeyValueReader, DeepNestingEndsWithinItsBound) {
  std::string deep = "a=";
  for (int i = 0; i < 200000; ++i) deep += "${";
  deep += "x";
  for (int i = 0; i < 200000; ++i) deep += "}";
  KeyValueMap map;
  const Pairs entries = ReadMap(deep, &map, 1);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].first, "a");
}

// FindEntry stays within one map, while LookupValue goes on to the parent when the child lacks the
// key. The writer puts out the child's own entries only, in byte order, so B comes before a.
TEST(KeyValueMap, FindLookupDefaultsAndWriter) {
  KeyValueMap parent;
  ReadMap("p=parent\nboth=parent", &parent);
  KeyValueMap child;
  ReadMap("both=child\nB=upper\na=lower", &child);
  child.parent = &parent;
  EXPECT_EQ(FindEntry(&child, TitleString("p")), child.index.End());
  ASSERT_NE(LookupValue(&child, TitleString("p")), nullptr);
  EXPECT_EQ(*LookupValue(&child, TitleString("p")), "parent");
  EXPECT_EQ(*LookupValue(&child, TitleString("both")), "child");
  EXPECT_EQ(LookupValue(&child, TitleString("none")), nullptr);
  const TitleString fallback("fallback");
  TitleString got = GetValue(&child, TitleString("none"), fallback);
  got += "!";
  EXPECT_EQ(fallback, "fallback");
  TitleOStringStream out;
  WriteKeyValueMap(&child, out);
  EXPECT_EQ(out.str(), "B=upper\na=lower\nboth=child\n");
  KeyValueMap empty;
  EXPECT_EQ(FindEntry(&empty, TitleString("x")), empty.index.End());
}

// Inserted text is not scanned again, so ${b} yields ${a} and not 1. A name runs from the opening
// token to the first closing brace: ${${a} looks up the name ${a, finds nothing and gives an empty
// string. The empty name is a real key here, set by the line =empty.
TEST(KeyValueMap, PlaceholderExpansionIsOnePass) {
  KeyValueMap map;
  ReadMap("a=1\nb=${a}\n=empty", &map);
  const struct {
    const char* text;
    const char* result;
  } cases[] = {
      {"plain", "plain"},         {"x${a}y", "x1y"},       {"${a}${a}", "11"},
      {"[${zz}]", "[]"},          {"${b}", "${a}"},        {"${a} ${open", "1 ${open"},
      {"${}", "empty"},           {"${${a}", ""},          {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ExpandPlaceholders(TitleString(c.text), &map), c.result) << c.text;
  }
  // The tokens register their exit functions once each.
  rex::app::RunExitFunctions();
  // Text without a placeholder makes only the opening token, hence one pending function; the
  // closing token is first needed when an opening has been found.
  ExpandPlaceholders(TitleString("none"), &map);
  EXPECT_EQ(rex::app::PendingExitFunctions(), 1u);
  ExpandPlaceholders(TitleString("${a}"), &map);
  EXPECT_EQ(rex::app::PendingExitFunctions(), 2u);
  rex::app::RunExitFunctions();
}

// A pattern must start with a slash. A double slash spans zero or more segments, so /a//c matches
// both a.c and a.x.y.c, while ? takes exactly one segment, even the empty one in a..c.
TEST(KeyPatternMatchers, PathSyntax) {
  const struct {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"/a/b", "a.b", true},      {"/a/b", "a.b.c", false},  {"/a/b", "a", false},
      {"/a//c", "a.c", true},     {"/a//c", "a.b.c", true},  {"/a//c", "a.x.y.c", true},
      {"/a//c", "a.b", false},    {"/a/?/c", "a.b.c", true}, {"/a/?/c", "a..c", true},
      {"/a/?/c", "a.c", false},   {"//c", "c", true},        {"//c", "b.c", true},
      {"//c", "a.b.c", true},     {"/a/", "a", false},       {"/", "a", false},
      {"//", "a", false},         {"a/b", "a.b", false},     {"", "a", false},
      {"/a///b", "a.b", false},   {"/a", "a", true},         {"/a", "a.", true},
      {"/a", ".a", false},        {"/A", "a", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MatchPathPattern(TitleString(c.pattern), TitleString(c.name)), c.match)
        << c.pattern << " ~ " << c.name;
  }
}

// Here the star is itself the separator: a*c matches a.c and a.b.c, but a.*.c matches nothing, nor
// does a pattern that ends in a star.
TEST(KeyPatternMatchers, WildcardSyntax) {
  const struct {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"a.b", "a.b", true},     {"a.b", "a.b.c", false},  {"a.?.c", "a.b.c", true}, {"a.?.c", "a.c", false},
      {"a*c", "a.c", true},     {"a*c", "a.b.c", true},   {"a*c", "a.x.y.c", true}, {"*c", "c", true},
      {"*c", "x.c", true},      {"*c", "x.y.c", true},    {"a.*.c", "a.b.c", false}, {"a**c", "a.c", false},
      {"a?c", "a.b.c", false},  {"a*", "a.b", false},     {"*", "a", false},        {".a", "a", false},
      {"", "a", false},         {"a", "", false},         {"*a", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MatchWildcardPattern(TitleString(c.pattern), TitleString(c.name)), c.match)
        << c.pattern << " ~ " << c.name;
  }
  EXPECT_THROW(SubSpan(TextSpan{"ab", "ab" + 2}, 3, 1), std::out_of_range);
}

// Long runs of any-depth tokens against long names end within the matchers' bounds.
TEST(KeyPatternMatchers, HostilePatternsFinish) {
  // The name has 64 segments a and a final b, so patterns ending in c fail only after the ways of
  // spreading 40 any-depth tokens over it are tried, or the step budget runs out.
  std::string name;
  for (int i = 0; i < 64; ++i) name += (i ? ".a" : "a");
  name += ".b";
  std::string wildcard;
  for (int i = 0; i < 40; ++i) wildcard += "*a";
  wildcard += "*c";
  EXPECT_FALSE(MatchWildcardPattern(TitleString(wildcard.c_str()), TitleString(name.c_str())));
  std::string path;
  for (int i = 0; i < 40; ++i) path += "//a";
  path += "//c";
  EXPECT_FALSE(MatchPathPattern(TitleString(path.c_str()), TitleString(name.c_str())));
  std::string slashes(100000, '/');
  EXPECT_FALSE(MatchPathPattern(TitleString(slashes.c_str()), TitleString(name.c_str())));
  std::string stars;
  // Each *a needs a segment of its own, so 50000 of them cannot fit 65 segments and no is also the
  // true answer.
  for (int i = 0; i < 50000; ++i) stars += "*a";
  EXPECT_FALSE(MatchWildcardPattern(TitleString(stars.c_str()), TitleString(name.c_str())));
  // A legitimate match with a few any-depth tokens is still found.
  EXPECT_TRUE(MatchWildcardPattern(TitleString("*a*a*b"), TitleString(name.c_str())));
}

}  // namespace
}  // namespace title::startup_checks
