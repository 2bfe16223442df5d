// The command-line list of the runtime: dotted setting keys given as "--key=value",
// "--key value" or a bare "--key".
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace rex {

class CLIArgList {
 public:
  CLIArgList() = default;
  static CLIArgList Parse(std::span<const std::string> args);

  // The arguments, in order, as given.
  std::span<const std::string> GetAll() const { return args_; }
  // Whether the list gives the key, however written.
  bool Has(std::string_view key) const;
  // The key's value: the text after "=", or the next argument when that does not begin with
  // "--", or an empty text for a bare key. The last occurrence wins. None when absent.
  std::optional<std::string_view> Get(std::string_view key) const;
  // Every (key, value) pair in order; a bare key has an empty value.
  std::vector<std::pair<std::string, std::string>> Options() const;
  // The arguments that are neither an option nor the value of one ("--", "-x", a bare word),
  // in order.
  std::vector<std::string> Ignored() const;

 private:
  std::vector<std::string> args_;
};

}  // namespace rex
