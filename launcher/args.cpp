/*
 * Turns a call's JSON arguments and the window program's command line into typed values, handing
 * faults back as results. ParseArgsText makes the JSON value, in which TextArg and SettingsArg
 * each look up one key and put ArgPrefix before the cause of a failure. ParseShellArguments works
 * apart from them.
 */
#include "launcher/args.h"

#include <fmt/format.h>

#include "launcher/fs_util.h"

namespace launcher {
namespace {

// Null also when args is not an object, so a call with [] reports a missing key. The result points
// into args and must not outlive it.
const Json* FindArg(const Json& args, const std::string& key) {
  if (!args.is_object()) return nullptr;
  auto it = args.find(key);
  return it == args.end() ? nullptr : &*it;
}

std::string MissingKey(const std::string& key, std::string_view command) {
  return ArgPrefix(key, command) + fmt::format("command {} missing required key {}", command, key);
}

}  // namespace

std::string ArgPrefix(std::string_view key, std::string_view command) {
  return fmt::format("invalid args `{}` for command `{}`: ", key, command);
}

Outcome<std::string> TextArg(const Json& args, const std::string& key, std::string_view command) {
  const Json* v = FindArg(args, key);
  if (!v) return Failure{MissingKey(key, command)};
  if (!v->is_string()) {
    return Failure{ArgPrefix(key, command) + InvalidTypeText(nlohmann::json(*v), "a string")};
  }
  return v->get<std::string>();
}

Outcome<AppSettings> SettingsArg(const Json& args, const std::string& key,
                                 std::string_view command) {
  const Json* v = FindArg(args, key);
  if (!v) return Failure{MissingKey(key, command)};
  auto record = ReadAppSettingsValue(*v);
  if (!record) return Failure{ArgPrefix(key, command) + record.error()};
  return record;
}

std::optional<Json> ParseArgsText(std::string_view text) {
  // With exceptions off, bad text yields a discarded value, which has to be caught before use.
  Json parsed = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded()) return std::nullopt;
  return parsed;
}

Outcome<ShellArguments> ParseShellArguments(int argc, const char* const* argv,
                                            bool development_build) {
  ShellArguments out;
  for (int i = 1; i < argc; ++i) {
    // A null entry reads as empty text and is refused as unknown option ''.
    std::string_view a = argv[i] ? argv[i] : "";
    if (a == "--dev" && development_build) {
      out.dev = true;
    } else {
      return Failure{"unknown option '" + LossyUtf8(a) + "'"};
    }
  }
  return out;
}

}  // namespace launcher
