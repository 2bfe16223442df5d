// Values of the save-data and storage layer that the title's image would supply. They are ours:
// chosen so that the title's paths are found. The option steps of the stored levels come with
// the title (title/live/live_values.h).
#pragma once

#include <cstdint>

namespace title::live {

// Ours: the section of the program's own image that may hold the embedded archive. The game
// program has none, so there its lookups answer "no file"; tests link one into their binary.
inline constexpr const char* kEmbeddedArchiveSectionName = "zqrovl";
// Ours: the three characters after the last of which a path's file-name part starts.
inline constexpr char kPathSeparators[3] = {'\\', '/', ':'};
// The sound manager's lower gain bound: the music gain while a user soundtrack plays.
inline constexpr float kSoundtrackMusicGain = 0.0f;

}  // namespace title::live
