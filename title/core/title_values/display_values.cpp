#include "title/core/title_values/display_values.h"

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "title/core/title_values/values_json.h"
#include "title/display/display_constants.h"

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

// A whole number from 0 to `max`.
uint32_t Word(const Json& v, std::string_view path, uint64_t max) {
  if (!v.is_number_unsigned() || v.get<uint64_t>() > max) {
    Refuse(path, max == UINT32_MAX ? std::string("is not a whole number from 0 to 0xFFFFFFFF")
                                   : fmt::format("is not a whole number from 0 to {}", max));
  }
  return static_cast<uint32_t>(v.get<uint64_t>());
}

// A list of exactly `size` entries.
const Json& List(const Json& object, std::string_view path, const char* key, size_t size) {
  const Json& list = Member(object, path, key);
  if (!list.is_array()) Refuse(Child(path, key), "is not a list");
  if (list.size() != size) Refuse(Child(path, key), fmt::format("holds {} entries, not {}", list.size(), size));
  return list;
}

template <size_t N>
void Numbers(const Json& object, std::string_view path, const char* key, std::array<float, N>* out) {
  const std::string at = Child(path, key);
  const Json& list = List(object, path, key, N);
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

// The tile layers' page units, page grids, layer projection and quad colour. Beyond their
// ranges the values must draw the tile hardware's pages: the page target holds four pages of
// kPagePixels in its quarters and the layer passes show them one page unit a pixel of the layer
// targets (the scroll values, line tables and masks count pixels), so
//   - page_low L is 0 and page_high H is L + a page: the pages at offsets L and H, scaled by
//     texel_scale T, start at the texture's corner and halves ((H - L) T = 0.5);
//   - wrap_period D, the split period, is the page (H - L); page_target_extent K, the offset of
//     mode 1's first copy after the copies at -H, 0 and +H, is two pages, and as the page pass's
//     projection it makes the grids' units the page target's pixels;
//   - grid i lies over page i (page 0 top left, 1 below it, 2 right of it, 3 below that), 64
//     steps of grid_step spanning it, and reads tile map i of the tile-map texture (map 1 at
//     column 64, map 2 at row 64);
//   - layer_extent is the layer targets' size.
// A file whose values break one of these is refused, naming the value.
void ReadTileLayers(const Json& display, display::DisplayTitleValues& v) {
  const std::string path = "display.tile_layers";
  const Json& t = Member(display, "display", "tile_layers");
  if (!t.is_object()) Refuse(path, "is not an object");
  OnlyKeys(t, path,
           {"page_low", "page_high", "page_target_extent", "texel_scale", "wrap_period", "grid_step", "page_grids",
            "layer_extent", "colour_word"});
  Singles(t, path,
          {{"page_low", &v.pageLow},
           {"page_high", &v.pageHigh},
           {"page_target_extent", &v.pageTargetExtent},
           {"texel_scale", &v.pageTexelScale},
           {"grid_step", &v.pageGridStep}});
  v.pageWrapPeriod = Number(Member(t, path, "wrap_period"), Child(path, "wrap_period"), -kNoLimit, kNoLimit);
  const float L = v.pageLow, H = v.pageHigh, T = v.pageTexelScale;
  constexpr float kPage = static_cast<float>(display::kPagePixels);
  if (!(T > 0.0f)) Refuse(Child(path, "texel_scale"), fmt::format("{} is not above 0", T));
  if (!(L < H)) Refuse(Child(path, "page_high"), fmt::format("{} is not above page_low ({})", H, L));
  if (L * T != 0.0f) {
    Refuse(Child(path, "page_low"), fmt::format("{} puts page 0 off the page target's corner (page_low x texel_scale "
                                                "must be 0)", L));
  }
  const float page = H - L;
  if (page != kPage) {
    Refuse(Child(path, "page_high"),
           fmt::format("{} makes a page of {} units, not the {} pixels the layer passes show (page_high - page_low)",
                       H, page, kPage));
  }
  if (page * T != 0.5f) {
    Refuse(Child(path, "texel_scale"),
           fmt::format("{} does not address the page target's quarters ((page_high - page_low) x texel_scale is {}, "
                       "not 0.5)", T, page * T));
  }
  if (v.pageWrapPeriod != static_cast<double>(page)) {
    Refuse(Child(path, "wrap_period"),
           fmt::format("{} is not the page, {} (page_high - page_low)", v.pageWrapPeriod, page));
  }
  const float K = v.pageTargetExtent;
  if (K != 2.0f * page) {
    Refuse(Child(path, "page_target_extent"),
           fmt::format("{} is not two pages, {} (2 x (page_high - page_low))", K, 2.0f * page));
  }
  const float S = v.pageGridStep;
  if (!(S > 0.0f)) Refuse(Child(path, "grid_step"), fmt::format("{} is not above 0", S));
  const Json& grids = List(t, path, "page_grids", 4);
  for (uint32_t i = 0; i < 4; ++i) {
    const std::string at = fmt::format("{}.page_grids[{}]", path, i);
    const Json& g = grids[i];
    if (!g.is_object()) Refuse(at, "is not an object");
    OnlyKeys(g, at, {"x", "y", "column_base", "row_base"});
    display::PageGridDescriptor& d = v.pageGrids[i];
    d.x0 = static_cast<float>(Number(Member(g, at, "x"), Child(at, "x"), -kNoLimit, kNoLimit));
    d.y0 = static_cast<float>(Number(Member(g, at, "y"), Child(at, "y"), -kNoLimit, kNoLimit));
    d.columnBase = Word(Member(g, at, "column_base"), Child(at, "column_base"), 255);
    d.rowBase = Word(Member(g, at, "row_base"), Child(at, "row_base"), 255);
    const float x = page * static_cast<float>(i / 2), y = page * static_cast<float>(i % 2);
    if (d.x0 != x || d.y0 != y) {
      Refuse(at, fmt::format("grid {} at ({}, {}) does not lie over page {} at ({}, {})", i, d.x0, d.y0, i, x, y));
    }
    const uint32_t column = 64 * (i % 2), row = 64 * (i / 2);
    if (d.columnBase != column || d.rowBase != row) {
      Refuse(at, fmt::format("grid {} reads the tile map at column {}, row {}, not map {} at column {}, row {}", i,
                             d.columnBase, d.rowBase, i, column, row));
    }
    // The grid's edges as the set-up adds them up, each sum rounded to single precision.
    float xe = d.x0, ye = d.y0;
    for (uint32_t k = 0; k < 64; ++k) {
      xe += S;
      ye += S;
    }
    if (xe != d.x0 + page || ye != d.y0 + page) {
      Refuse(Child(path, "grid_step"), fmt::format("64 steps of {} from grid {}'s origin do not span its page of {}", S,
                                                   i, page));
    }
  }
  const Json& extent = List(t, path, "layer_extent", 2);
  v.layerExtentWidth = static_cast<float>(Number(extent[0], Child(path, "layer_extent[0]"), -kNoLimit, kNoLimit));
  v.layerExtentHeight = static_cast<float>(Number(extent[1], Child(path, "layer_extent[1]"), -kNoLimit, kNoLimit));
  if (v.layerExtentWidth != static_cast<float>(display::kLayerTargetWidth) ||
      v.layerExtentHeight != static_cast<float>(display::kLayerTargetHeight)) {
    Refuse(Child(path, "layer_extent"),
           fmt::format("{} x {} is not the layer targets' {} x {}: a page unit is a pixel of them", v.layerExtentWidth,
                       v.layerExtentHeight, display::kLayerTargetWidth, display::kLayerTargetHeight));
  }
  v.layerQuadColourWord = Word(Member(t, path, "colour_word"), Child(path, "colour_word"), UINT32_MAX);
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
            "default_light_direction_z", "light_zero_x", "light_parameter_1", "camera", "display_options",
            "tile_layers"});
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
  const Json& options = List(d, path, "display_options", display::kDisplayOptionWords);
  for (uint32_t i = 0; i < display::kDisplayOptionWords; ++i) {
    v.displayOptions[i] = Word(options[i], fmt::format("{}.display_options[{}]", path, i), UINT32_MAX);
  }
  ReadTileLayers(d, v);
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
