// The checks every section of the title's values file reader shares: the first fault found,
// thrown with the path of the value it lies in, the keys an object may hold, a value that
// must be there, and a name that stays inside the title folder.
#pragma once

#include <fmt/format.h>

#include <algorithm>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace title::core::values_json {

struct Fault {
  std::string text;
};

// The path of a key inside the object at path.
inline std::string Child(std::string_view path, std::string_view key) { return fmt::format("{}.{}", path, key); }

[[noreturn]] inline void Refuse(std::string_view path, std::string_view what) {
  throw Fault{fmt::format("{}: {}", path, what)};
}

inline void OnlyKeys(const nlohmann::json& object, std::string_view path,
                     std::initializer_list<std::string_view> keys) {
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (std::find(keys.begin(), keys.end(), it.key()) == keys.end()) {
      Refuse(path, fmt::format("\"{}\" is not a value of this file", it.key()));
    }
  }
}

inline const nlohmann::json& Member(const nlohmann::json& object, std::string_view path, std::string_view key) {
  auto it = object.find(key);
  if (it == object.end()) Refuse(path, fmt::format("\"{}\" is missing", key));
  return *it;
}

// A name in the title folder: relative, without device names or "..".
inline bool IsFolderName(std::string_view name) {
  if (name.empty() || name.find(':') != std::string_view::npos) return false;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view part = name.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = end + 1;
  }
  return true;
}

}  // namespace title::core::values_json
