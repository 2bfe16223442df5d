// The render layer's values that come with the player's title image: the video-mode table,
// the sources and entry point of the built-in shaders, and the lighting defaults. The title's
// values file supplies them at start (title/core/title_values); the layer reads the record
// installed last.
#pragma once

#include <array>
#include <string>

#include "title/render/render_constants.h"

namespace title::render {

// The constants of the default lighting state: ambient and diffuse levels, the spot cutoff
// (an angle) and the factor from that angle's unit to radians.
struct LightingDefaults {
  float ambientLevel = 0.0f;
  float diffuseLevel = 0.0f;
  float defaultCutoff = 0.0f;
  float angleFactor = 0.0f;
};

// The usual fixed-function defaults, which a title that names none gets: the lighting state
// never reaches the device, so these only fill the records.
inline constexpr LightingDefaults kFixedFunctionLightingDefaults = {0.2f, 0.8f, 180.0f,
                                                                    3.14159265358979323846f / 180.0f};

inline constexpr uint32_t kFixedProgramCount = 6;
inline constexpr uint32_t kBuiltinShaderCount = 2;

struct RenderTitleValues {
  std::array<VideoModeEntry, kVideoModeCount> videoModes{};
  // The six fixed-function sources, vertex 0, pixel 0, vertex 1, pixel 1, vertex 2, pixel 2
  // (an empty text leaves its program without code), and the further pair (vertex, pixel).
  std::array<std::string, kFixedProgramCount> fixedProgramSources;
  std::array<std::string, kBuiltinShaderCount> builtinShaderSources;
  // The entry-point name of every built-in compilation.
  std::string shaderEntryPoint;
  LightingDefaults lighting = kFixedFunctionLightingDefaults;
};

// The record the layer reads from now on (it must outlive its use); null: none, which leaves
// every mode 0 x 0 and every shader without a source.
void SetRenderTitleValues(const RenderTitleValues* values);
const RenderTitleValues& CurrentRenderTitleValues();
// How many records the render start-up's bookkeeping initialises for kind 0
// (InitSharedObjectB): the title's count (its values file), 0 until it is set; never more than
// the block holds.
void SetSharedObjectRecordCount(uint32_t count);

}  // namespace title::render
