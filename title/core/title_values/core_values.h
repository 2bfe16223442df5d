// The application core's part of the title's values file, its "core" object (docs/title_values.md
// lists every value):
//   "core": {"stopwatch_fallback_scale": number above 0 (microseconds per counter tick),
//            "frame_clock_snap": number 0 or more, below 0.5,
//            "options": {"prefix": one character, "texts": 21 distinct texts beginning with
//                        it, "usage": 20 lines, the first holding "%s" once (the program
//                        name) and no other "%"},
//            "boot": {"task_name": at most 31 characters, "cue_name": text,
//                     "cue_idle_time", "cue_time_a", "cue_time_b", "text_height" (above 0),
//                     "text_centring", "text_opacity_scale" (0 or more), "text_origin":
//                     numbers, "text_format": "%s" once (the message text) and no other "%"},
//            "heaps": 4 objects {"kind": 0, 2, 4 or 6, each once, "size": whole 64 KB up to
//                     512 MB, "alignment": a power of two from 4 to 4096, "name": at most 31
//                     characters}}
// Every value is required.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

#include "title/core/title_values/title_values.h"

namespace title::core {

// Reads "core" into values.core; the first fault, with the path of its value
// ("core.options.texts[3]: ..."), or nullopt.
std::optional<std::string> ReadCoreValues(const nlohmann::json& doc, TitleValues& values);

}  // namespace title::core
