/*
 * Pins the exact bytes that the record writers produce and the inputs that the two settings
 * readers accept or refuse. Writers are checked against literal texts; the readers run through
 * tables of cases, where the text reader is judged by success and resulting record and the value
 * reader by its exact failure text. A last test feeds the pretty writer's output to the text
 * reader, tying both halves together. The tests share only a constant and a helper that builds
 * expected records from the defaults, so they can run in any order.
 */
#include "launcher/records.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace launcher {
namespace {

// Written out by hand instead of built from AppSettings, so a changed default, key order or indent
// fails here. A deliberate change also has to go into the compact literal and the two sizes below.
constexpr const char* kDefaultPretty =
    "{\n"
    "  \"guestResolution\": \"720p\",\n"
    "  \"msaaMode\": \"game\",\n"
    "  \"offscreenRtHalfRes\": false,\n"
    "  \"frameSkip30Fps\": false,\n"
    "  \"skipIntroLogos\": true,\n"
    "  \"screenMode\": \"fullscreen\",\n"
    "  \"gameDataPath\": \"\",\n"
    "  \"onboardingCompleted\": false,\n"
    "  \"windowFullscreen\": true\n"
    "}";

TEST(LauncherRecords, DefaultSettingsTextsAreByteExact) {
  AppSettings s;
  std::string pretty = ToPrettyJson(s);
  EXPECT_EQ(pretty, kDefaultPretty);
  // The two sizes differ by 37 bytes, all whitespace: one line break after the brace, then for
  // each of nine keys two indent spaces, one space after the colon and one line break (1 + 9 * 4).
  EXPECT_EQ(pretty.size(), 249u);
  std::string compact = ToCompactJson(s);
  EXPECT_EQ(compact.size(), 212u);
  EXPECT_EQ(compact,
            "{\"guestResolution\":\"720p\",\"msaaMode\":\"game\",\"offscreenRtHalfRes\":false,"
            "\"frameSkip30Fps\":false,\"skipIntroLogos\":true,\"screenMode\":\"fullscreen\","
            "\"gameDataPath\":\"\",\"onboardingCompleted\":false,\"windowFullscreen\":true}");
}

TEST(LauncherRecords, CompactFormsOfTheOtherRecords) {
  // An empty optional is written as null; its key is not left out.
  EXPECT_EQ(ToCompactJson(GameStatus{}),
            "{\"running\":false,\"pid\":null,\"exitCode\":null,\"message\":\"\"}");
  GameStatus ended;
  // All 32 bits set becomes -1 as a signed value, so the exit code has to print with its sign,
  // while the pid below exceeds the int32_t maximum of 2147483647 and has to print as unsigned.
  ended.exitCode = static_cast<int32_t>(0xFFFFFFFFu);
  ended.pid = 4000000000u;
  EXPECT_EQ(ToCompactJson(ended),
            "{\"running\":false,\"pid\":4000000000,\"exitCode\":-1,\"message\":\"\"}");
  EXPECT_EQ(ToCompactJson(ModList{"/m", {}}), "{\"modsDir\":\"/m\",\"mods\":[]}");
  ModList one{"/m", {ModInfo{"a", "b", "c", "d", "e", "f"}}};
  EXPECT_EQ(ToCompactJson(one),
            "{\"modsDir\":\"/m\",\"mods\":[{\"id\":\"a\",\"name\":\"b\",\"version\":\"c\","
            "\"author\":\"d\",\"description\":\"e\",\"path\":\"f\"}]}");
  // The largest uint64_t value; a detour through a signed integer or a double would change its
  // digits.
  ValidationResult v{true, "/g", 18446744073709551615ull, 7, "ok"};
  EXPECT_EQ(ToCompactJson(v),
            "{\"valid\":true,\"resolvedPath\":\"/g\",\"fileCount\":18446744073709551615,"
            "\"totalBytes\":7,\"message\":\"ok\"}");
  EXPECT_EQ(ToCompactJson(CacheClearResult{3, 9}), "{\"deletedFiles\":3,\"freedBytes\":9}");
}

TEST(LauncherRecords, StringEscaping) {
  std::string out;
  AppendJsonString(out, std::string("q\"b\\s/\b\f\n\r\t\x01\x1f\x7f\xc3\xa9", 16));
  EXPECT_EQ(out, "\"q\\\"b\\\\s/\\b\\f\\n\\r\\t\\u0001\\u001f\x7f\xc3\xa9\"");
  // The function appends, so the assignment first empties the text left from the check above. The
  // explicit length 1 is needed because a view made from the bare literal would end at the NUL and
  // be empty.
  AppendJsonString(out = "", std::string_view("\0", 1));
  EXPECT_EQ(out, "\"\\u0000\"");
}

struct TextCase {
  const char* name;
  // A std::string, not a C string, so that rows can carry NUL bytes.
  std::string text;
  bool ok;
  // Compared only when the text is accepted; in rows that must fail, {} is just a filler.
  AppSettings expected;
};

// Starts from the defaults, so a row that names one field also checks that the other eight keep
// theirs. Only lambdas without captures convert to this pointer type.
AppSettings With(void (*edit)(AppSettings&)) {
  AppSettings s;
  edit(s);
  return s;
}

TEST(LauncherRecords, TextReaderRules) {
  using namespace std::string_literals;
  const std::vector<TextCase> cases = {
      {"empty object", "{}", true, {}},
      {"empty array", " [ ] \n", true, {}},
      {"key case matters", R"({"GuestResolution":"1080p"})", true, {}},
      {"unknown nested key skipped", R"({"msaaMode":"1x","x":{"y":[null,{"z":1}]}})", true,
       With([](AppSettings& s) { s.msaaMode = "1x"; })},
      {"values not checked", R"({"guestResolution":"4K"})", true,
       With([](AppSettings& s) { s.guestResolution = "4K"; })},
      {"array form", R"(["480p","1x"])", true,
       With([](AppSettings& s) { s.guestResolution = "480p"; s.msaaMode = "1x"; })},
      {"nine elements", R"(["a","b",true,true,false,"c","d",true,false])", true,
       AppSettings{"a", "b", true, true, false, "c", "d", true, false}},
      {"ten elements", R"(["a","b",true,true,false,"c","d",true,false,1])", false, {}},
      {"null flag", R"({"skipIntroLogos":null})", false, {}},
      {"text flag", R"({"skipIntroLogos":"true"})", false, {}},
      {"number text", R"({"gameDataPath":5})", false, {}},
      {"object in field", R"({"screenMode":{}})", false, {}},
      {"repeated key", R"({"msaaMode":"1x","msaaMode":"1x"})", false, {}},
      {"repeated unknown key", R"({"a":1,"a":2})", true, {}},
      {"trailing text", "{} x", false, {}},
      {"two values", "{}{}", false, {}},
      {"byte-order mark", "\xEF\xBB\xBF{}", false, {}},
      {"not a record", "true", false, {}},
      {"form feed is not whitespace", "{}\f", false, {}},
      {"whitespace around", " \t\r\n{}\r\n", true, {}},
      {"syntax error", R"({"msaaMode":)", false, {}},
      {"escaped key", R"({"msaa\u004dode":"1x"})", true,
       With([](AppSettings& s) { s.msaaMode = "1x"; })},
      {"empty text", "", false, {}},
      // Every byte counts: a NUL is neither whitespace nor the end of the text.
      {"NUL after the value", "{\"msaaMode\":\"1x\"}\0 junk"s, false, {}},
      {"NUL alone after the value", "{}\0"s, false, {}},
      {"NUL inside a text", "{\"msaaMode\":\"1\0x\"}"s, false, {}},
      // An unknown key's value is skipped whatever the JSON library makes of it.
      {"unknown huge number", R"({"extra":1e400,"msaaMode":"1x"})", true,
       With([](AppSettings& s) { s.msaaMode = "1x"; })},
      {"unknown lone surrogate", R"({"msaaMode":"1x","extra":["\ud800",{"deep":-0.5e-400}]})", true,
       With([](AppSettings& s) { s.msaaMode = "1x"; })},
      {"unknown key with a lone surrogate", R"({"\udc00":1,"screenMode":"original"})", true,
       With([](AppSettings& s) { s.screenMode = "original"; })},
      {"deep unknown nesting", "{\"x\":" + std::string(100000, '[') + std::string(100000, ']') + "}", true, {}},
      {"unknown value still checked", R"({"extra":01})", false, {}},
      {"unknown value with a bad escape", R"({"extra":"\x"})", false, {}},
      {"unknown value unclosed", R"({"extra":[1,2})", false, {}},
      {"lone surrogate in a field", R"({"gameDataPath":"\ud800"})", false, {}},
      {"huge number in a field", R"({"skipIntroLogos":1e400})", false, {}},
      {"not UTF-8", "{\"gameDataPath\":\"\xff\"}", false, {}},
      {"surrogate pair in a field", R"({"gameDataPath":"\ud83d\ude00"})", true,
       With([](AppSettings& s) { s.gameDataPath = "\xF0\x9F\x98\x80"; })},
  };
  for (const auto& c : cases) {
    auto r = ReadAppSettingsText(c.text);
    EXPECT_EQ(r.ok(), c.ok) << c.name;
    // Both conditions matter: r holds no record after a failure, and a wrongly accepted row has no
    // meaningful expected record. The name printed with each check tells which row failed, as the
    // loop carries on.
    if (r.ok() && c.ok) {
      EXPECT_EQ(*r, c.expected) << c.name;
    }
  }
}

TEST(LauncherRecords, ValueReaderTexts) {
  struct Case {
    const char* json;
    // Null means the value must be accepted.
    const char* error;
  };
  // In the ten-element row the first nine elements have the right types, so the length is the only
  // thing left to complain about. An array element of the wrong type gives the same text as a
  // named field would: [1] fails on the first field, a string.
  const std::vector<Case> cases = {
      {R"("text")", "invalid type: string \"text\", expected struct AppSettings"},
      {"null", "invalid type: null, expected struct AppSettings"},
      {"12", "invalid type: integer `12`, expected struct AppSettings"},
      {R"({"skipIntroLogos":null})", "invalid type: null, expected a boolean"},
      {R"({"skipIntroLogos":1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"skipIntroLogos":"true"})", "invalid type: string \"true\", expected a boolean"},
      {R"({"msaaMode":true})", "invalid type: boolean `true`, expected a string"},
      {R"({"msaaMode":-3})", "invalid type: integer `-3`, expected a string"},
      {R"({"msaaMode":1.5})", "invalid type: floating point `1.5`, expected a string"},
      {R"({"msaaMode":2e0})", "invalid type: floating point `2.0`, expected a string"},
      {R"({"msaaMode":[]})", "invalid type: sequence, expected a string"},
      {R"({"msaaMode":{}})", "invalid type: map, expected a string"},
      {R"({"msaaMode":"a\"b\n"})" "", nullptr},
      {R"(["a","b",true,true,false,"c","d",true,false,1])",
       "invalid length 10, expected fewer elements in array"},
      {R"([1])", "invalid type: integer `1`, expected a string"},
  };
  for (const auto& c : cases) {
    // Parsing to ordered_json selects that overload of the reader. The number's spelling is lost
    // here but not its kind: 2e0 arrives as a floating point value and is reported as 2.0.
    auto v = nlohmann::ordered_json::parse(c.json);
    auto r = ReadAppSettingsValue(v);
    if (c.error) {
      // Asserts, because the error text is read next; the first wrongly accepted row therefore
      // ends the whole test.
      ASSERT_FALSE(r.ok()) << c.json;
      EXPECT_EQ(r.error(), c.error) << c.json;
    } else {
      ASSERT_TRUE(r.ok()) << c.json;
    }
  }
  // Found texts quote strings with backslash escapes.
  EXPECT_EQ(DescribeJsonValue(nlohmann::json("a\"b\n")), "string \"a\\\"b\\n\"");
  auto partial = ReadAppSettingsValue(nlohmann::ordered_json::parse(R"({"msaaMode":"1x"})"));
  ASSERT_TRUE(partial.ok());
  EXPECT_EQ(*partial, With([](AppSettings& s) { s.msaaMode = "1x"; }));
}

TEST(LauncherRecords, PrettyTextReadsBack) {
  // Every field differs from its default, so one that the writer drops or the reader ignores shows
  // up in the comparison. The path holds a quote, a backslash, a line break and a two-byte UTF-8
  // character to send the escaping both ways. Values are positional and follow the declaration
  // order in AppSettings.
  AppSettings s{"1080p", "1x", true, true, false, "original", "/x/\"q\"\\\n\xc3\xa9", true, false};
  auto r = ReadAppSettingsText(ToPrettyJson(s));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, s);
}

}  // namespace
}  // namespace launcher
