#include "launcher/records.h"

#include <array>
#include <cmath>
#include <cstring>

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

int FieldIndex(std::string_view key) {
  for (size_t i = 0; i < kSettingsFields.size(); ++i) {
    if (key == kSettingsFields[i].key) return static_cast<int>(i);
  }
  return -1;
}

const char* ExpectedFor(size_t i) {
  return kSettingsFields[i].kind == FieldKind::kText ? "a string" : "a boolean";
}

// Writes records field by field; `pretty` gives the settings file's layout.
class ObjectWriter {
 public:
  explicit ObjectWriter(bool pretty) : pretty_(pretty) { out_ += '{'; }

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
    Key(key);
    out_ += v ? fmt::format("{}", *v) : std::string("null");
  }
  void Raw(std::string_view key, std::string_view raw) { Key(key); out_ += raw; }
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

std::string FormatFloat(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  std::string s = fmt::format("{}", v);
  if (s.find_first_of(".eE") == std::string::npos) s += ".0";
  return s;
}

// SAX reader of the settings text. Only the values directly inside the top-level object
// or array are looked at; everything deeper is skipped.
class SettingsSax {
 public:
  using number_integer_t = nlohmann::json::number_integer_t;
  using number_unsigned_t = nlohmann::json::number_unsigned_t;
  using number_float_t = nlohmann::json::number_float_t;
  using string_t = nlohmann::json::string_t;
  using binary_t = nlohmann::json::binary_t;

  AppSettings record;
  std::string error;

  bool null() { return Scalar(nlohmann::json(nullptr)); }
  bool boolean(bool v) { return Scalar(nlohmann::json(v)); }
  bool number_integer(number_integer_t v) { return Scalar(nlohmann::json(v)); }
  bool number_unsigned(number_unsigned_t v) { return Scalar(nlohmann::json(v)); }
  bool number_float(number_float_t v, const string_t&) { return Scalar(nlohmann::json(v)); }
  bool string(string_t& v) { return Scalar(nlohmann::json(v)); }
  bool binary(binary_t&) { return Fail("binary values are not JSON"); }

  bool start_object(std::size_t) { return StartContainer(true); }
  bool start_array(std::size_t) { return StartContainer(false); }
  bool end_object() { --depth_; return true; }
  bool end_array() { --depth_; return true; }

  bool key(string_t& k) {
    if (depth_ != 1) return true;
    field_ = FieldIndex(k);
    if (field_ >= 0) {
      if (seen_[static_cast<size_t>(field_)]) {
        return Fail(fmt::format("duplicate field `{}`", k));
      }
      seen_[static_cast<size_t>(field_)] = true;
    }
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    if (error.empty()) error = e.what();
    return false;
  }

 private:
  // The field that the next value at depth 1 belongs to, or -1 to skip it.
  int NextField() {
    if (top_is_object_) return field_;
    ++element_;
    return element_;
  }

  bool StartContainer(bool object) {
    if (depth_ == 0) {
      top_is_object_ = object;
      ++depth_;
      return true;
    }
    if (depth_ == 1) {
      int f = NextField();
      if (!CheckLength()) return false;
      if (f >= 0) {
        return Fail(InvalidTypeText(object ? nlohmann::json::object() : nlohmann::json::array(),
                                    ExpectedFor(static_cast<size_t>(f))));
      }
    }
    ++depth_;
    return true;
  }

  bool CheckLength() {
    if (!top_is_object_ && element_ >= static_cast<int>(kSettingsFields.size())) {
      return Fail("invalid length, expected fewer elements in array");
    }
    return true;
  }

  bool Scalar(const nlohmann::json& v) {
    if (depth_ == 0) return Fail(InvalidTypeText(v, "struct AppSettings"));
    if (depth_ != 1) return true;
    int f = NextField();
    if (!CheckLength()) return false;
    if (f < 0) return true;
    size_t i = static_cast<size_t>(f);
    if (std::string* t = TextField(record, i)) {
      if (!v.is_string()) return Fail(InvalidTypeText(v, "a string"));
      *t = v.get<std::string>();
    } else if (bool* b = FlagField(record, i)) {
      if (!v.is_boolean()) return Fail(InvalidTypeText(v, "a boolean"));
      *b = v.get<bool>();
    }
    return true;
  }

  bool Fail(std::string text) {
    if (error.empty()) error = std::move(text);
    return false;
  }

  int depth_ = 0;
  bool top_is_object_ = true;
  int field_ = -1;
  int element_ = -1;
  std::array<bool, 9> seen_{};
};

template <class Json>
Outcome<AppSettings> ReadValue(const Json& value) {
  AppSettings s;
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
      if (auto err = apply(static_cast<size_t>(f), it.value())) return Failure{*err};
    }
    return s;
  }
  if (value.is_array()) {
    size_t n = value.size();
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

void AppendJsonString(std::string& out, std::string_view text) {
  out += '"';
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
    case nlohmann::json::value_t::number_unsigned:
      return fmt::format("integer `{}`", v.get<uint64_t>());
    case nlohmann::json::value_t::number_float:
      return fmt::format("floating point `{}`", FormatFloat(v.get<double>()));
    case nlohmann::json::value_t::string:
      return "string " + QuoteForMessage(v.get_ref<const std::string&>());
    case nlohmann::json::value_t::array: return "sequence";
    case nlohmann::json::value_t::object: return "map";
    default: return "unknown value";
  }
}

std::string InvalidTypeText(const nlohmann::json& found, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", DescribeJsonValue(found), expected);
}

Outcome<AppSettings> ReadAppSettingsText(std::string_view text) {
  // A byte-order mark is not whitespace; nlohmann would skip it silently.
  if (text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF &&
      static_cast<unsigned char>(text[1]) == 0xBB && static_cast<unsigned char>(text[2]) == 0xBF) {
    return Failure{"byte-order mark before the settings"};
  }
  SettingsSax sax;
  bool ok = nlohmann::json::sax_parse(text.begin(), text.end(), &sax,
                                      nlohmann::json::input_format_t::json, /*strict=*/true,
                                      /*ignore_comments=*/false);
  if (!ok) return Failure{sax.error.empty() ? std::string("malformed settings") : sax.error};
  return sax.record;
}

Outcome<AppSettings> ReadAppSettingsValue(const nlohmann::json& value) { return ReadValue(value); }
Outcome<AppSettings> ReadAppSettingsValue(const nlohmann::ordered_json& value) {
  return ReadValue(value);
}

}  // namespace launcher
