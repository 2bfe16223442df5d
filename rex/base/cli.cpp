#include "rex/base/cli.h"

namespace rex {
namespace {

// The size test leaves out a lone "--", which has no key.
bool IsOption(std::string_view s) { return s.size() > 2 && s.starts_with("--"); }

}  // namespace

CLIArgList CLIArgList::Parse(std::span<const std::string> args) {
  CLIArgList list;
  // The list owns copies, so the views returned by Get stay valid only while the list lives
  // unchanged.
  list.args_.assign(args.begin(), args.end());
  return list;
}

std::vector<std::pair<std::string, std::string>> CLIArgList::Options() const {
  std::vector<std::pair<std::string, std::string>> out;
  for (size_t i = 0; i < args_.size(); ++i) {
    std::string_view s = args_[i];
    if (!IsOption(s)) continue;
    s.remove_prefix(2);
    // The first "=" splits, so "--a=b=c" gives the key "a" and the value "b=c".
    size_t eq = s.find('=');
    if (eq != std::string_view::npos) {
      out.emplace_back(std::string(s.substr(0, eq)), std::string(s.substr(eq + 1)));
    } else if (i + 1 < args_.size() && !std::string_view(args_[i + 1]).starts_with("--")) {
      out.emplace_back(std::string(s), args_[i + 1]);
      ++i;
    } else {
      out.emplace_back(std::string(s), std::string());
    }
  }
  return out;
}

std::vector<std::string> CLIArgList::Ignored() const {
  std::vector<std::string> out;
  for (size_t i = 0; i < args_.size(); ++i) {
    std::string_view s = args_[i];
    if (!IsOption(s)) {
      out.emplace_back(s);
    } else if (s.find('=') == std::string_view::npos && i + 1 < args_.size() &&
               !std::string_view(args_[i + 1]).starts_with("--")) {
      // Without this skip the value would be reported as ignored on the next turn.
      ++i;  // the option's value
    }
  }
  return out;
}

bool CLIArgList::Has(std::string_view key) const { return Get(key).has_value(); }

std::optional<std::string_view> CLIArgList::Get(std::string_view key) const {
  std::optional<std::string_view> found;
  for (size_t i = 0; i < args_.size(); ++i) {
    std::string_view s = args_[i];
    if (!IsOption(s)) continue;
    s.remove_prefix(2);
    size_t eq = s.find('=');
    std::string_view k = eq == std::string_view::npos ? s : s.substr(0, eq);
    bool next_is_value = eq == std::string_view::npos && i + 1 < args_.size() &&
                         !std::string_view(args_[i + 1]).starts_with("--");
    if (k == key) {
      if (eq != std::string_view::npos) {
        found = s.substr(eq + 1);
      } else if (next_is_value) {
        found = std::string_view(args_[i + 1]);
      } else {
        // An engaged optional holding an empty text, so Has is true for a bare key.
        found = std::string_view();
      }
    }
    if (next_is_value) ++i;
  }
  return found;
}

}  // namespace rex
