// Values of the demo title folder that no subsystem supplies. Every value here is ours.
#pragma once

#include <cstdint>

namespace tools::demo_title {

// The board program's state block in work RAM: +0 the frames it has run, +4 its attract
// step. Written into demo.txt and printed by the tool.
inline constexpr uint32_t kStateBlockAddress = 0x580100;

// The text the boot sequence draws under its intro. The core names it by number only, so the
// number is repeated here until a constants header of the core holds it.
inline constexpr uint32_t kBootNoticeTextId = 561;

// The title image's placeholder and the folder's note.
inline constexpr const char* kPlaceholderImage = "default.xex";
inline constexpr const char* kNoteFile = "demo.txt";
// The note's first line: a folder that starts with it is ours to replace.
inline constexpr const char* kNoteFirstLine = "zqr_vexo demo title folder";

// The sound set's tones: one per cue, in Hz, and their length.
inline constexpr double kToneBaseHz = 440.0;
inline constexpr double kToneStepHz = 110.0;
inline constexpr double kToneSeconds = 0.25;
inline constexpr uint32_t kToneRate = 48000;
inline constexpr float kToneAmplitude = 0.25f;

}  // namespace tools::demo_title
