// Values of the save-data and storage layer that the title's image would supply. They are ours:
// chosen so that the defaults give a normal loudness and picture and the title's paths are found.
#pragma once

#include <cstdint>

namespace title::live {

// Ours: the section of the program's own image that may hold the embedded archive. The game
// program has none, so there its lookups answer "no file"; tests link one into their binary.
inline constexpr const char* kEmbeddedArchiveSectionName = "zqrovl";
// Ours: the three characters after the last of which a path's file-name part starts.
inline constexpr char kPathSeparators[3] = {'\\', '/', ':'};
// Ours: a volume level times this is the gain of its sound categories (level 5 gives 0.5).
inline constexpr float kVolumeStep = 0.1f;
// Ours: (display-factor option + 5) times this is the display's factor (option 5 gives 1.0).
inline constexpr float kDisplayFactorStep = 0.1f;
// The sound manager's lower gain bound: the music gain while a user soundtrack plays.
inline constexpr float kSoundtrackMusicGain = 0.0f;

}  // namespace title::live
