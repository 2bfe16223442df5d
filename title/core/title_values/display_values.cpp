#include "title/core/title_values/display_values.h"

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <initializer_list>
#include <limits>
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

constexpr double kNoLimit = std::numeric_limits<double>::infinity();

using values_json::Child;

// A finite number that a single holds, from `min` to `max`.
double Number(const Json& v, std::string_view path, double min, double max) {
  const double d = v.is_number() ? v.get<double>() : 0.0;
  if (!v.is_number() || !std::isfinite(d) || !std::isfinite(static_cast<float>(d))) {
    Refuse(path, "is not a finite number");
  }
  if (d < min || d > max) Refuse(path, fmt::format("{} lies outside {} to {}", d, min, max));
  return d;
}

template <size_t N>
void Numbers(const Json& object, std::string_view path, const char* key, std::array<float, N>* out) {
  const std::string at = Child(path, key);
  const Json& list = Member(object, path, key);
  if (!list.is_array()) Refuse(at, "is not a list");
  if (list.size() != N) Refuse(at, fmt::format("holds {} entries, not {}", list.size(), N));
  for (size_t i = 0; i < N; ++i) {
    (*out)[i] = static_cast<float>(Number(list[i], fmt::format("{}[{}]", at, i), -kNoLimit, kNoLimit));
  }
}

struct Single {
  const char* key;
  float* value;
  double min = -kNoLimit;
  double max = kNoLimit;
};

void Singles(const Json& object, std::string_view path, std::initializer_list<Single> singles) {
  for (const Single& s : singles) {
    *s.value = static_cast<float>(Number(Member(object, path, s.key), Child(path, s.key), s.min, s.max));
  }
}

void ReadCamera(const Json& display, display::DisplayTitleValues& v) {
  const std::string path = "display.camera";
  const Json& c = Member(display, "display", "camera");
  if (!c.is_object()) Refuse(path, "is not an object");
  OnlyKeys(c, path,
           {"half_factor", "right_handed_w", "tangent_floor", "default_width", "default_height",
            "default_field_of_view", "default_near", "default_far", "default_eye_depth", "eye_factor",
            "reference_angle", "aspect_factor", "screen_far", "look_at_base", "look_at_up", "base_projection"});
  Singles(c, path,
          {{"half_factor", &v.cameraHalfFactor},
           {"right_handed_w", &v.cameraRightHandedW},
           {"tangent_floor", &v.cameraTangentFloor, 0.0},
           {"default_width", &v.cameraDefaultWidth},
           {"default_height", &v.cameraDefaultHeight},
           {"default_field_of_view", &v.cameraDefaultFieldOfView},
           {"default_near", &v.cameraDefaultNear},
           {"default_far", &v.cameraDefaultFar},
           {"default_eye_depth", &v.cameraDefaultEyeDepth},
           {"eye_factor", &v.cameraEyeFactor},
           {"aspect_factor", &v.cameraAspectFactor},
           {"screen_far", &v.cameraScreenFar}});
  // Kept as doubles.
  v.cameraReferenceAngle = Number(Member(c, path, "reference_angle"), Child(path, "reference_angle"), -kNoLimit, kNoLimit);
  v.cameraLookAtBase = Number(Member(c, path, "look_at_base"), Child(path, "look_at_base"), -kNoLimit, kNoLimit);
  v.cameraLookAtUp = Number(Member(c, path, "look_at_up"), Child(path, "look_at_up"), -kNoLimit, kNoLimit);
  Numbers(c, path, "base_projection", &v.cameraBaseProjection);
}

void Read(const Json& doc, display::DisplayTitleValues& v) {
  const std::string path = "display";
  const Json& d = Member(doc, "the file", "display");
  if (!d.is_object()) Refuse(path, "is not an object");
  OnlyKeys(d, path,
           {"default_object_matrix", "frame_defaults", "light_reflection_factor", "light_offset", "light_limit",
            "near_depth", "far_depth", "centring_factor", "height_factor", "fit_to_width_factor", "viewport_margin",
            "fixed_scale", "horizontal_offset_factor", "translucent_depth_bias", "translucent_pixel_factor",
            "minimum_depth_range", "light_grey", "default_light_colour", "light_zero_colour",
            "default_light_direction_z", "light_zero_x", "light_parameter_1", "camera"});
  Numbers(d, path, "default_object_matrix", &v.defaultObjectMatrix);
  std::array<float, 4> frame{};
  Numbers(d, path, "frame_defaults", &frame);
  v.frameRight = frame[0];
  v.frameBottom = frame[1];
  v.frameCentreX = frame[2];
  v.frameCentreY = frame[3];
  Singles(d, path,
          {{"light_reflection_factor", &v.lightReflectionFactor},
           {"light_offset", &v.lightOffset},
           // The limited intensity is a byte.
           {"light_limit", &v.lightLimit, 0.0, 255.0},
           {"near_depth", &v.nearDepth},
           {"far_depth", &v.farDepth},
           {"centring_factor", &v.centringFactor},
           {"height_factor", &v.heightFactor},
           {"fit_to_width_factor", &v.fitToWidthFactor},
           {"viewport_margin", &v.viewportMargin, 0.0},
           {"fixed_scale", &v.fixedScale},
           {"horizontal_offset_factor", &v.horizontalOffsetFactor},
           {"translucent_depth_bias", &v.translucentDepthBias},
           {"translucent_pixel_factor", &v.translucentPixelFactor},
           {"minimum_depth_range", &v.minimumDepthRange, 0.0},
           {"light_grey", &v.globalLightGrey},
           {"default_light_direction_z", &v.defaultLightDirectionZ},
           {"light_zero_x", &v.lightZeroX},
           {"light_parameter_1", &v.lightParameter1}});
  Numbers(d, path, "default_light_colour", &v.defaultLightColour);
  Numbers(d, path, "light_zero_colour", &v.lightZeroColour);
  ReadCamera(d, v);
}

}  // namespace

std::optional<std::string> ReadDisplayValues(const nlohmann::json& doc, TitleValues& values) {
  try {
    Read(doc, values.display);
  } catch (const Fault& fault) {
    return fault.text;
  }
  return std::nullopt;
}

}  // namespace title::core
