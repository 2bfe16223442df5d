/*
 * Writes the launcher's records as JSON and reads the settings back. The ToCompactJson and
 * ToPrettyJson functions build their text with ObjectWriter. Reading has two ways in:
 * ReadAppSettingsText scans raw text with SettingsTextReader, and ReadAppSettingsValue takes an
 * already parsed value through ReadValue. Both accept an object by key or an array by position,
 * identify a field by its index in kSettingsFields, leave fields that are not given at their
 * AppSettings defaults, and word type errors through InvalidTypeText.
 */
#include "launcher/records.h"

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace launcher {
namespace {

// The nine settings fields in declaration order; text fields and flags.
enum class FieldKind { kText, kFlag };
struct FieldInfo {
  const char* key;
  FieldKind kind;
};
// The position in this table is the field's identity: TextField, FlagField and the array form of
// the settings depend on it. A change of order or length has to be made in those switches and in
// the size of seen_ too.
constexpr std::array<FieldInfo, 9> kSettingsFields = {{
    {"guestResolution", FieldKind::kText},
    {"msaaMode", FieldKind::kText},
    {"offscreenRtHalfRes", FieldKind::kFlag},
    {"frameSkip30Fps", FieldKind::kFlag},
    {"skipIntroLogos", FieldKind::kFlag},
    {"screenMode", FieldKind::kText},
    {"gameDataPath", FieldKind::kText},
    {"onboardingCompleted", FieldKind::kFlag},
    {"windowFullscreen", FieldKind::kFlag},
}};

// Null means the index is not a text field; callers then try FlagField. Between them the two
// switches cover indexes 0 to 8 once each.
std::string* TextField(AppSettings& s, size_t i) {
  switch (i) {
    case 0: return &s.guestResolution;
    case 1: return &s.msaaMode;
    case 5: return &s.screenMode;
    case 6: return &s.gameDataPath;
    default: return nullptr;
  }
}

bool* FlagField(AppSettings& s, size_t i) {
  switch (i) {
    case 2: return &s.offscreenRtHalfRes;
    case 3: return &s.frameSkip30Fps;
    case 4: return &s.skipIntroLogos;
    case 7: return &s.onboardingCompleted;
    case 8: return &s.windowFullscreen;
    default: return nullptr;
  }
}

// Exact, case-sensitive match; -1 for an unknown key, which both readers skip rather than refuse.
int FieldIndex(std::string_view key) {
  for (size_t i = 0; i < kSettingsFields.size(); ++i) {
    if (key == kSettingsFields[i].key) return static_cast<int>(i);
  }
  return -1;
}

// Writes records field by field; `pretty` gives the settings file's layout.
class ObjectWriter {
 public:
  explicit ObjectWriter(bool pretty) : pretty_(pretty) { out_ += '{'; }

  // The comma is written before a key, not after a value, so no trailing comma can appear. Each
  // value method calls this first.
  void Key(std::string_view key) {
    if (count_++ > 0) out_ += ',';
    if (pretty_) out_ += "\n  ";
    AppendJsonString(out_, key);
    out_ += pretty_ ? ": " : ":";
  }
  void Text(std::string_view key, std::string_view v) { Key(key); AppendJsonString(out_, v); }
  void Flag(std::string_view key, bool v) { Key(key); out_ += v ? "true" : "false"; }
  void Unsigned(std::string_view key, uint64_t v) { Key(key); out_ += fmt::format("{}", v); }
  template <class T>
  void Optional(std::string_view key, const std::optional<T>& v) {
    // An absent value is written as null, so the key is present either way.
    Key(key);
    out_ += v ? fmt::format("{}", *v) : std::string("null");
  }
  // `raw` goes in unescaped and must already be a complete JSON value, such as the array built for
  // a ModList.
  void Raw(std::string_view key, std::string_view raw) { Key(key); out_ += raw; }
  // Moves the text out, so this is the last call on a writer. A pretty object without members
  // stays "{}" on one line.
  std::string Finish() {
    if (pretty_ && count_ > 0) out_ += '\n';
    out_ += '}';
    return std::move(out_);
  }

 private:
  bool pretty_;
  int count_ = 0;
  std::string out_;
};

// The keys are spelled out again here and must match kSettingsFields, or the reader would skip
// them as unknown when the text is read back.
std::string WriteSettings(const AppSettings& r, bool pretty) {
  ObjectWriter w(pretty);
  w.Text("guestResolution", r.guestResolution);
  w.Text("msaaMode", r.msaaMode);
  w.Flag("offscreenRtHalfRes", r.offscreenRtHalfRes);
  w.Flag("frameSkip30Fps", r.frameSkip30Fps);
  w.Flag("skipIntroLogos", r.skipIntroLogos);
  w.Text("screenMode", r.screenMode);
  w.Text("gameDataPath", r.gameDataPath);
  w.Flag("onboardingCompleted", r.onboardingCompleted);
  w.Flag("windowFullscreen", r.windowFullscreen);
  return w.Finish();
}

// Quotes a text the way the player sees it in a type error: double quotes, backslash
// escapes for quotes, backslashes and control characters.
std::string QuoteForMessage(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += fmt::format("\\u{{{:x}}}", c);
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

// Keeps floats distinguishable from integers in messages: 2.0 formats as "2" and gets ".0" added,
// while 1e+20 already shows an exponent. NaN and infinity are settled first because their texts
// would wrongly gain the ".0" too.
std::string FormatFloat(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  std::string s = fmt::format("{}", v);
  if (s.find_first_of(".eE") == std::string::npos) s += ".0";
  return s;
}

// Reader of the settings text: a strict JSON scanner (RFC 8259 grammar, checked over every
// byte, NUL bytes included) that hands each value directly inside the top-level object or
// array to the record. Only the values of the nine fields are decoded, by the JSON library;
// an unknown key's value is checked as JSON text and skipped, whatever it holds (a number
// beyond the range of a double, a lone surrogate escape). Nesting is walked with an explicit
// stack, so no depth can exhaust the call stack.
class SettingsTextReader {
 public:
  explicit SettingsTextReader(std::string_view text) : s_(text) {}

  // The UTF-8 check covers the whole text before the scan, so the later steps can work byte by
  // byte. The scan then leaves p_ just after the top-level value, and only whitespace may follow.
  Outcome<AppSettings> Read() {
    if (!ValidUtf8(s_)) return Failure{"the settings are not UTF-8"};
    SkipWs();
    if (p_ >= s_.size()) return Failure{"no value"};
    bool ok;
    if (s_[p_] == '{') {
      ok = ReadObject();
    } else if (s_[p_] == '[') {
      ok = ReadArray();
    } else {
      size_t v = p_;
      // SkipValue moves p_ past the value, which gives Decode its end. Fail returns false, so a
      // well-formed scalar is refused too: 12 gives "invalid type: integer `12`, expected struct
      // AppSettings".
      ok = SkipValue() && Fail(InvalidTypeText(Decode(v), "struct AppSettings"));
    }
    // Syntax errors return false without a text of their own and get the general one.
    if (!ok) return Failure{error_.empty() ? std::string("malformed settings") : error_};
    SkipWs();
    if (p_ != s_.size()) return Failure{"trailing characters after the settings"};
    return record_;
  }

 private:
  static bool ValidUtf8(std::string_view s) {
    // Smallest code point allowed for each count of continuation bytes. It catches overlong forms:
    // C0 80 decodes to 0, below the 0x80 a two-byte form needs.
    static constexpr uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    size_t i = 0;
    while (i < s.size()) {
      unsigned char c = static_cast<unsigned char>(s[i]);
      size_t more;
      uint32_t cp;
      if (c < 0x80) { more = 0; cp = c; }
      else if ((c >> 5) == 0x6) { more = 1; cp = c & 0x1Fu; }
      else if ((c >> 4) == 0xE) { more = 2; cp = c & 0x0Fu; }
      else if ((c >> 3) == 0x1E) { more = 3; cp = c & 0x07u; }
      else return false;
      // i is below the size here, so the subtraction cannot wrap.
      if (s.size() - i - 1 < more) return false;
      for (size_t k = 1; k <= more; ++k) {
        unsigned char d = static_cast<unsigned char>(s[i + k]);
        if ((d & 0xC0) != 0x80) return false;
        cp = (cp << 6) | (d & 0x3Fu);
      }
      // Surrogates and values above 0x10FFFF fit the bit pattern but are not valid in UTF-8.
      if (cp < kMin[more] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
      i += more + 1;
    }
    return true;
  }

  void SkipWs() {
    while (p_ < s_.size() && (s_[p_] == ' ' || s_[p_] == '\t' || s_[p_] == '\n' || s_[p_] == '\r')) ++p_;
  }
  // Takes `c` after optional whitespace. On a mismatch the whitespace stays skipped, but the
  // character is left for the caller.
  bool Eat(char c) {
    SkipWs();
    if (p_ >= s_.size() || s_[p_] != c) return false;
    ++p_;
    return true;
  }
  static bool IsDigit(char c) { return c >= '0' && c <= '9'; }
  static bool IsHex(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

  // One string token at p_; the escapes are checked, not decoded.
  bool String() {
    // On success p_ ends just past the closing quote. The text between is not copied; Decode
    // rereads it when its value is needed.
    if (p_ >= s_.size() || s_[p_] != '"') return false;
    ++p_;
    while (p_ < s_.size()) {
      unsigned char c = static_cast<unsigned char>(s_[p_++]);
      if (c == '"') return true;
      if (c < 0x20) return false;
      if (c != '\\') continue;
      if (p_ >= s_.size()) return false;
      char e = s_[p_++];
      if (e == 'u') {
        if (s_.size() - p_ < 4) return false;
        for (int k = 0; k < 4; ++k) {
          if (!IsHex(s_[p_++])) return false;
        }
      } else if (std::strchr("\"\\/bfnrt", e) == nullptr || e == '\0') {
        // strchr also finds the terminator of its list, so a NUL after the backslash needs the
        // separate test to be refused.
        return false;
      }
    }
    return false;
  }

  // Follows the JSON number grammar without computing a value. After a leading 0 no further digit
  // is taken, so 01 stops at the 1, and the caller then fails because it expects a separator
  // there.
  bool Number() {
    size_t n = s_.size();
    if (p_ < n && s_[p_] == '-') ++p_;
    if (p_ >= n || !IsDigit(s_[p_])) return false;
    if (s_[p_] == '0') {
      ++p_;
    } else {
      while (p_ < n && IsDigit(s_[p_])) ++p_;
    }
    if (p_ < n && s_[p_] == '.') {
      ++p_;
      if (p_ >= n || !IsDigit(s_[p_])) return false;
      while (p_ < n && IsDigit(s_[p_])) ++p_;
    }
    if (p_ < n && (s_[p_] == 'e' || s_[p_] == 'E')) {
      ++p_;
      if (p_ < n && (s_[p_] == '+' || s_[p_] == '-')) ++p_;
      if (p_ >= n || !IsDigit(s_[p_])) return false;
      while (p_ < n && IsDigit(s_[p_])) ++p_;
    }
    return true;
  }

  bool Scalar() {
    if (p_ >= s_.size()) return false;
    char c = s_[p_];
    if (c == '"') return String();
    if (c == '-' || IsDigit(c)) return Number();
    for (std::string_view word : {"true", "false", "null"}) {
      // Only the word itself is matched. For "truex" the x remains, and the caller refuses it
      // where a comma, a closing bracket or the end should be.
      if (s_.substr(p_, word.size()) == word) {
        p_ += word.size();
        return true;
      }
    }
    return false;
  }

  // A member's key and colon, inside an object.
  bool KeyColon() {
    SkipWs();
    return String() && Eat(':');
  }

  // Checks and skips one value of any kind at p_.
  bool SkipValue() {
    // Stands in for recursion. For [{"a":1}] it holds '[', then '[' and '{'; after the 1, '}' and
    // ']' each remove one entry, and the empty stack ends the value.
    std::vector<char> open;  // '{' or '[' of each container entered
    for (;;) {
      SkipWs();
      if (p_ >= s_.size()) return false;
      char c = s_[p_];
      if (c == '{' || c == '[') {
        ++p_;
        SkipWs();
        if (p_ < s_.size() && s_[p_] == (c == '{' ? '}' : ']')) {
          ++p_;  // an empty container is a whole value
        } else {
          // The container has at least one member. An object's first key is consumed now, so the
          // outer loop meets a value next in both cases.
          open.push_back(c);
          if (c == '{' && !KeyColon()) return false;
          continue;
        }
      } else if (!Scalar()) {
        return false;
      }
      // A value ended: separators and the ends of the containers it closes.
      for (;;) {
        // A closed container is itself a finished value, so this loop repeats until a comma asks
        // for another value or nothing is left open.
        if (open.empty()) return true;
        SkipWs();
        if (p_ >= s_.size()) return false;
        if (s_[p_] == ',') {
          // The comma commits to another member: in [1,] the outer loop then meets ']' where a
          // value must start and fails, and in {"a":1,} KeyColon fails on the brace.
          ++p_;
          if (open.back() == '{' && !KeyColon()) return false;
          break;
        }
        if (s_[p_] != (open.back() == '{' ? '}' : ']')) return false;
        ++p_;
        open.pop_back();
      }
    }
  }

  // The JSON library's value of the checked text from `from` to p_; discarded when the
  // library cannot hold it.
  nlohmann::json Decode(size_t from) const {
    std::string_view t = s_.substr(from, p_ - from);
    // With exceptions off, a value the library cannot read comes back as discarded, which callers
    // test for instead of catching.
    return nlohmann::json::parse(t.begin(), t.end(), nullptr, /*allow_exceptions=*/false);
  }

  // Stores the value that runs from `from` to p_, so it must be called right after SkipValue,
  // before p_ moves on. The JSON type has to match with no conversion: null for a flag gives
  // "invalid type: null, expected a boolean".
  bool Apply(size_t field, size_t from) {
    nlohmann::json v = Decode(from);
    if (v.is_discarded()) return Fail("a field's value cannot be read");
    if (std::string* t = TextField(record_, field)) {
      if (!v.is_string()) return Fail(InvalidTypeText(v, "a string"));
      *t = v.get<std::string>();
    } else if (bool* b = FlagField(record_, field)) {
      if (!v.is_boolean()) return Fail(InvalidTypeText(v, "a boolean"));
      *b = v.get<bool>();
    }
    return true;
  }

  // Called with p_ on the opening brace; success leaves it just past the closing one. The empty
  // object is settled before the loop because the loop requires a key.
  bool ReadObject() {
    ++p_;
    SkipWs();
    if (p_ < s_.size() && s_[p_] == '}') {
      ++p_;
      return true;
    }
    for (;;) {
      SkipWs();
      size_t k = p_;
      if (!String()) return false;
      // A key the library cannot decode (a lone surrogate) names no field.
      nlohmann::json key = Decode(k);
      int field = key.is_string() ? FieldIndex(key.get_ref<const std::string&>()) : -1;
      if (!Eat(':')) return false;
      SkipWs();
      size_t v = p_;
      // The value is checked as JSON before the field is looked at, so malformed text in it is
      // reported ahead of a duplicate or a wrong type.
      if (!SkipValue()) return false;
      if (field >= 0) {
        size_t f = static_cast<size_t>(field);
        // Only the nine known fields are held to one occurrence; an unknown key may repeat.
        if (seen_[f]) return Fail(fmt::format("duplicate field `{}`", kSettingsFields[f].key));
        seen_[f] = true;
        if (!Apply(f, v)) return false;
      }
      SkipWs();
      if (p_ >= s_.size()) return false;
      char c = s_[p_++];
      if (c == '}') return true;
      // After a comma the loop goes back to String, so a closing brace there is refused.
      if (c != ',') return false;
    }
  }

  // Elements are matched to fields by position: the first is guestResolution, the second msaaMode.
  // A shorter array is accepted and leaves the remaining fields unchanged.
  bool ReadArray() {
    ++p_;
    SkipWs();
    if (p_ < s_.size() && s_[p_] == ']') {
      ++p_;
      return true;
    }
    for (size_t i = 0;; ++i) {
      SkipWs();
      size_t v = p_;
      if (!SkipValue()) return false;
      // Indexes 0 to 8 have a field, so a tenth element is an error, raised only after its own
      // text proved well formed.
      if (i >= kSettingsFields.size()) return Fail("invalid length, expected fewer elements in array");
      if (!Apply(i, v)) return false;
      SkipWs();
      if (p_ >= s_.size()) return false;
      char c = s_[p_++];
      if (c == ']') return true;
      if (c != ',') return false;
    }
  }

  // Keeps the first message and returns false, so a caller can record the reason and give up in
  // one statement.
  bool Fail(std::string text) {
    if (error_.empty()) error_ = std::move(text);
    return false;
  }

  std::string_view s_;
  // Offset of the next unread byte. It never passes s_.size(), which the length subtractions in
  // String rely on.
  size_t p_ = 0;
  AppSettings record_;
  std::string error_;
  std::array<bool, 9> seen_{};
};

// One body for both JSON library types, which differ in how they order an object's members. Values
// are converted to the plain type only for an error message.
template <class Json>
Outcome<AppSettings> ReadValue(const Json& value) {
  AppSettings s;
  // Returns the error text, or nothing when the value was stored. `i` must be a valid field index,
  // since one outside both switches would be ignored silently.
  auto apply = [&](size_t i, const Json& v) -> std::optional<std::string> {
    if (std::string* t = TextField(s, i)) {
      if (!v.is_string()) return InvalidTypeText(nlohmann::json(v), "a string");
      *t = v.template get<std::string>();
    } else if (bool* b = FlagField(s, i)) {
      if (!v.is_boolean()) return InvalidTypeText(nlohmann::json(v), "a boolean");
      *b = v.template get<bool>();
    }
    return std::nullopt;
  };
  if (value.is_object()) {
    for (auto it = value.begin(); it != value.end(); ++it) {
      int f = FieldIndex(it.key());
      if (f < 0) continue;
      // Members are visited in the container's own order, so with several wrong types that order
      // decides which one is reported.
      if (auto err = apply(static_cast<size_t>(f), it.value())) return Failure{*err};
    }
    return s;
  }
  if (value.is_array()) {
    size_t n = value.size();
    // The first nine elements are applied before the length is judged, so a wrong type among them
    // is reported rather than the excess. Ten well-typed elements give "invalid length 10,
    // expected fewer elements in array".
    for (size_t i = 0; i < n && i < kSettingsFields.size(); ++i) {
      if (auto err = apply(i, value[i])) return Failure{*err};
    }
    if (n > kSettingsFields.size()) {
      return Failure{fmt::format("invalid length {}, expected fewer elements in array", n)};
    }
    return s;
  }
  return Failure{InvalidTypeText(nlohmann::json(value), "struct AppSettings")};
}

}  // namespace

// Appends a quoted JSON string. Bytes from 0x20 up, apart from the quote and backslash, are copied
// as they are, so UTF-8 passes through unescaped and the caller has to supply valid UTF-8.
void AppendJsonString(std::string& out, std::string_view text) {
  out += '"';
  // The unsigned type matters: as negative chars, UTF-8 bytes would pass the c < 0x20 test and be
  // escaped as control characters.
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += fmt::format("\\u{:04x}", c);
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

std::string ToCompactJson(const AppSettings& r) { return WriteSettings(r, false); }
std::string ToPrettyJson(const AppSettings& r) { return WriteSettings(r, true); }

std::string ToCompactJson(const GameStatus& r) {
  ObjectWriter w(false);
  w.Flag("running", r.running);
  w.Optional("pid", r.pid);
  w.Optional("exitCode", r.exitCode);
  w.Text("message", r.message);
  return w.Finish();
}

std::string ToCompactJson(const ModInfo& r) {
  ObjectWriter w(false);
  w.Text("id", r.id);
  w.Text("name", r.name);
  w.Text("version", r.version);
  w.Text("author", r.author);
  w.Text("description", r.description);
  w.Text("path", r.path);
  return w.Finish();
}

std::string ToCompactJson(const ModList& r) {
  // The array is assembled first from finished mod objects and then inserted with Raw; Text would
  // quote it as a string.
  std::string mods = "[";
  for (size_t i = 0; i < r.mods.size(); ++i) {
    if (i > 0) mods += ',';
    mods += ToCompactJson(r.mods[i]);
  }
  mods += ']';
  ObjectWriter w(false);
  w.Text("modsDir", r.modsDir);
  w.Raw("mods", mods);
  return w.Finish();
}

std::string ToCompactJson(const ValidationResult& r) {
  ObjectWriter w(false);
  w.Flag("valid", r.valid);
  w.Text("resolvedPath", r.resolvedPath);
  w.Unsigned("fileCount", r.fileCount);
  w.Unsigned("totalBytes", r.totalBytes);
  w.Text("message", r.message);
  return w.Finish();
}

std::string ToCompactJson(const CacheClearResult& r) {
  ObjectWriter w(false);
  w.Unsigned("deletedFiles", r.deletedFiles);
  w.Unsigned("freedBytes", r.freedBytes);
  return w.Finish();
}

std::string DescribeJsonValue(const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean:
      return fmt::format("boolean `{}`", v.get<bool>() ? "true" : "false");
    case nlohmann::json::value_t::number_integer:
      return fmt::format("integer `{}`", v.get<int64_t>());
    // The JSON library stores a parsed non-negative integer as unsigned and a negative one as
    // signed; both read "integer" in the message.
    case nlohmann::json::value_t::number_unsigned:
      return fmt::format("integer `{}`", v.get<uint64_t>());
    case nlohmann::json::value_t::number_float:
      return fmt::format("floating point `{}`", FormatFloat(v.get<double>()));
    case nlohmann::json::value_t::string:
      return "string " + QuoteForMessage(v.get_ref<const std::string&>());
    case nlohmann::json::value_t::array: return "sequence";
    case nlohmann::json::value_t::object: return "map";
    // Reached for a discarded value, for example a bare top-level number too large for a double.
    default: return "unknown value";
  }
}

std::string InvalidTypeText(const nlohmann::json& found, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", DescribeJsonValue(found), expected);
}

Outcome<AppSettings> ReadAppSettingsText(std::string_view text) {
  // A reader serves one text only, because its position, record and duplicate marks are never
  // reset.
  return SettingsTextReader(text).Read();
}

Outcome<AppSettings> ReadAppSettingsValue(const nlohmann::json& value) { return ReadValue(value); }
Outcome<AppSettings> ReadAppSettingsValue(const nlohmann::ordered_json& value) {
  return ReadValue(value);
}

}  // namespace launcher
