/*
 * Checks the render keys of the values document one by one and stores them in values.render. The
 * helpers refuse a bad value by throwing a Fault that names its path, so the three readers carry
 * no error returns, and ReadRenderValues turns the Fault into its text. Reading stops at the first
 * fault, which can leave values.render partly filled, and ParseTitleValues then drops the whole
 * set.
 */
#include "title/core/title_values/render_values.h"

#include <fmt/format.h>

#include <algorithm>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <string_view>

#include "title/core/title_values/values_json.h"

namespace title::core {
namespace {

using Json = nlohmann::json;
using values_json::Fault;
using values_json::Member;
using values_json::OnlyKeys;
using values_json::Refuse;

using values_json::Child;

// A mode's side lies within the largest surface the device makes.
constexpr uint64_t kMaxVideoModeSide = 16384;

// An empty path stands for the file's top object, so a fault there reads "video_modes" and not
// ".video_modes". The exact count is what lets the callers index the list without a check of their
// own.
const Json& List(const Json& object, std::string_view path, const char* key, size_t count) {
  const Json& v = Member(object, path.empty() ? "the file" : path, key);
  const std::string at = path.empty() ? std::string(key) : Child(path, key);
  if (!v.is_array()) Refuse(at, "is not a list");
  if (v.size() != count) Refuse(at, fmt::format("holds {} entries, not {}", v.size(), count));
  return v;
}

uint64_t Whole(const Json& object, std::string_view path, const char* key, uint64_t min, uint64_t max) {
  const Json& v = Member(object, path, key);
  if (!v.is_number_unsigned()) Refuse(Child(path, key), "is not a whole number of 0 or more");
  const uint64_t n = v.get<uint64_t>();
  if (n < min || n > max) Refuse(Child(path, key), fmt::format("{} lies outside {} to {}", n, min, max));
  return n;
}

// A text; `may_be_empty` for a source that leaves its program without code.
std::string Text(const Json& v, std::string_view path, bool may_be_empty) {
  // The type is tested first because get_ref throws the JSON library's own exception on a value
  // that is not a string.
  if (!v.is_string() || (!may_be_empty && v.get_ref<const std::string&>().empty())) Refuse(path, "is not a text");
  return v.get<std::string>();
}

// A number of the lighting object, left at `value` when the key is missing. The bounds keep
// it a finite single-precision value.
void Level(const Json& object, std::string_view path, const char* key, double min, double max, bool min_excluded,
           float& value) {
  auto it = object.find(key);
  if (it == object.end()) return;
  if (!it->is_number()) Refuse(Child(path, key), "is not a number");
  const double x = it->get<double>();
  // With min_excluded the lower bound itself is refused: an angle_factor of 0 fails while 1
  // passes.
  if (x < min || x > max || (min_excluded && x == min)) {
    Refuse(Child(path, key), min_excluded ? fmt::format("{} is not a number above {} and up to {}", x, min, max)
                                          : fmt::format("{} is not a number from {} to {}", x, min, max));
  }
  value = static_cast<float>(x);
}

void ReadVideoModes(const Json& doc, render::RenderTitleValues& values) {
  const Json& list = List(doc, "", "video_modes", render::kVideoModeCount);
  for (uint32_t i = 0; i < render::kVideoModeCount; ++i) {
    const std::string at = fmt::format("video_modes[{}]", i);
    const Json& row = list[i];
    if (!row.is_object()) Refuse(at, "is not an object");
    OnlyKeys(row, at, {"width", "height", "flag"});
    render::VideoModeEntry& mode = values.videoModes[i];
    // The bounds keep these casts lossless: a side is at most 16384 and the flag at most 255.
    mode.width = static_cast<uint32_t>(Whole(row, at, "width", 1, kMaxVideoModeSide));
    mode.height = static_cast<uint32_t>(Whole(row, at, "height", 1, kMaxVideoModeSide));
    mode.flag = static_cast<uint8_t>(Whole(row, at, "flag", 0, 255));
  }
}

void ReadShaders(const Json& doc, render::RenderTitleValues& values) {
  const Json& shaders = Member(doc, "the file", "shaders");
  if (!shaders.is_object()) Refuse("shaders", "is not an object");
  OnlyKeys(shaders, "shaders", {"fixed_function", "builtin_pair", "entry_point"});
  const Json& fixed = List(shaders, "shaders", "fixed_function", render::kFixedProgramCount);
  for (uint32_t i = 0; i < render::kFixedProgramCount; ++i) {
    // The position in the list is the program's index, so a program without code keeps its place
    // as an empty text.
    values.fixedProgramSources[i] = Text(fixed[i], fmt::format("shaders.fixed_function[{}]", i), true);
  }
  const Json& pair = List(shaders, "shaders", "builtin_pair", render::kBuiltinShaderCount);
  for (uint32_t i = 0; i < render::kBuiltinShaderCount; ++i) {
    values.builtinShaderSources[i] = Text(pair[i], fmt::format("shaders.builtin_pair[{}]", i), false);
  }
  values.shaderEntryPoint = Text(Member(shaders, "shaders", "entry_point"), "shaders.entry_point", false);
}

void ReadLighting(const Json& doc, render::RenderTitleValues& values) {
  auto it = doc.find("lighting");
  if (it == doc.end()) return;  // the usual fixed-function defaults
  if (!it->is_object()) Refuse("lighting", "is not an object");
  OnlyKeys(*it, "lighting", {"ambient_level", "diffuse_level", "default_cutoff", "angle_factor"});
  // Bound to the defaults already in place, so an object with only "diffuse_level" changes that
  // one level and leaves the other three.
  render::LightingDefaults& l = values.lighting;
  Level(*it, "lighting", "ambient_level", 0.0, 1.0, false, l.ambientLevel);
  Level(*it, "lighting", "diffuse_level", 0.0, 1.0, false, l.diffuseLevel);
  Level(*it, "lighting", "default_cutoff", 0.0, 180.0, false, l.defaultCutoff);
  Level(*it, "lighting", "angle_factor", 0.0, 1.0, true, l.angleFactor);
}

}  // namespace

std::optional<std::string> ReadRenderValues(const nlohmann::json& doc, TitleValues& values) {
  // Only a Fault is caught here. An exception of the JSON library passes through to the handler in
  // ParseTitleValues.
  try {
    ReadVideoModes(doc, values.render);
    ReadShaders(doc, values.render);
    ReadLighting(doc, values.render);
  } catch (const Fault& fault) {
    return fault.text;
  }
  return std::nullopt;
}

}  // namespace title::core
