// Reading a command's arguments from the JSON object that the front end sends.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "launcher/outcome.h"
#include "launcher/records.h"

namespace launcher {

using Json = nlohmann::ordered_json;

// "invalid args `key` for command `name`: " followed by the cause.
std::string ArgPrefix(std::string_view key, std::string_view command);

// A text argument. A missing key gives "command <name> missing required key <key>", a
// value of another type the reader's "invalid type: ..." text, both behind the prefix.
Outcome<std::string> TextArg(const Json& args, const std::string& key, std::string_view command);

// The `settings` argument of save_settings, read by the AppSettings value reader.
Outcome<AppSettings> SettingsArg(const Json& args, const std::string& key,
                                 std::string_view command);

// Parses the argument object of a call given as text (the command-line tool and the
// page bridge). Nothing when the text is not one JSON value.
std::optional<Json> ParseArgsText(std::string_view text);

// The window program's command line.
struct ShellArguments {
  bool dev = false;
};
// Accepts "--dev" in development builds; anything else is an error text.
Outcome<ShellArguments> ParseShellArguments(int argc, const char* const* argv,
                                            bool development_build);

}  // namespace launcher
