// Values of the sound manager that the title image supplies: the kit's two set-up floats, the
// mixer setting's name, the path texts, the audibility threshold, the stop-code cues, the music
// screen's task name, the sound command table, the menu track codes and the file names. They
// come with the title's values (zqr_title.json); the module reads them through
// CurrentSoundValues(), and until a set is installed (SetSoundValues, ScopedSoundValues in
// title/sound/manager/sound_manager.h) it holds the neutral set below.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace title::sound {

// The sound categories a command plays on, 0 to 4; 4 is the music.
inline constexpr size_t kCategoryCount = 5;
inline constexpr int32_t kMusicCategory = 4;

// One entry of the sound command table: a command word, the category it plays on (4: music)
// and its cue (null: no sound). The table is sorted by code, ascending and unsigned.
struct SoundCommandEntry {
  uint32_t code = 0;
  int32_t category = 0;
  const char* cue = nullptr;
};

inline constexpr size_t kMenuTrackSlots = 19;
inline constexpr size_t kStopCodeCues = 8;
// A menu track code that means silence.
inline constexpr int32_t kSilentTrack = -1;

struct SoundTitleValues {
  // The two floats of the kit's configuration record (A three times, B once).
  float kit_float_a;
  float kit_float_b;
  // The sound configuration file (read whole at set-up) and the mixer setting it names.
  const char* config_file;
  const char* mixer_setting;
  // The one sound-data file: a cue sheet, with a stream-data companion named after it.
  const char* sound_data;
  // Path texts: only the first three characters of the extension are searched for; a cue
  // name holding the file marker is a path; only the separator's first character is used.
  const char* cue_sheet_extension;
  const char* stream_data_suffix;
  const char* file_marker;
  const char* path_separator;
  // Music whose gain's magnitude is above this counts as audible (PlayMusicCue).
  float audibility_threshold;
  // The cues stopped by the eight stop codes 0x00AE1401 ... 0x00AE1421, in code order.
  std::array<const char*, kStopCodeCues> stop_code_cues;
  std::span<const SoundCommandEntry> command_table;
  std::array<int32_t, kMenuTrackSlots> menu_track_codes;
  // The name the music screen's task is started under.
  const char* music_task_name;
};

// The menu track slot at start-up (0..18).
inline constexpr int32_t kStartingMenuTrackSlot = 0;

inline constexpr std::array<int32_t, kMenuTrackSlots> kSilentMenuTracks = {
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};

// The values before the title's are installed: no names, no sound command, every menu track
// silent, no cue stopped by a stop code, the kit's floats and the threshold 0.
inline constexpr SoundTitleValues kNeutralSoundValues{
    .kit_float_a = 0.0f,
    .kit_float_b = 0.0f,
    .config_file = "",
    .mixer_setting = "",
    .sound_data = "",
    .cue_sheet_extension = "",
    .stream_data_suffix = "",
    .file_marker = "",
    .path_separator = "",
    .audibility_threshold = 0.0f,
    .stop_code_cues = {},
    .command_table = {},
    .menu_track_codes = kSilentMenuTracks,
    .music_task_name = "",
};

const SoundTitleValues& CurrentSoundValues();
// Installs a set of values (null: kNeutralSoundValues); returns the previous one.
const SoundTitleValues* SetSoundValues(const SoundTitleValues* values);
class ScopedSoundValues {
 public:
  explicit ScopedSoundValues(const SoundTitleValues* values) : previous_(SetSoundValues(values)) {}
  ~ScopedSoundValues() { SetSoundValues(previous_); }
  ScopedSoundValues(const ScopedSoundValues&) = delete;
  ScopedSoundValues& operator=(const ScopedSoundValues&) = delete;

 private:
  const SoundTitleValues* previous_;
};

}  // namespace title::sound
