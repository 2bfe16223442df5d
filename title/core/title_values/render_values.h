// The render layer's part of the title's values file: "video_modes", "shaders" and "lighting".
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

#include "title/core/title_values/title_values.h"

namespace title::core {

// Reads the three keys of the file's object into values.render; the text of the first fault
// ("video_modes[3].height: ..."), or nullopt. "lighting" and each of its keys may be left
// out (the usual fixed-function defaults); the table and the shaders may not.
std::optional<std::string> ReadRenderValues(const nlohmann::json& doc, TitleValues& values);

}  // namespace title::core
