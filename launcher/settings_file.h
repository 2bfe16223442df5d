// The settings file "zqr_settings.json" in the launcher's app data folder. Both
// operations block; the command layer runs them as background jobs.
#pragma once

#include "launcher/fs_util.h"
#include "launcher/records.h"

namespace launcher {

inline constexpr const char* kAppIdentifier = "com.zqrvexo.launcher";
inline constexpr const char* kSettingsFileName = "zqr_settings.json";
// Larger files are not settings this launcher wrote; they load as the defaults.
inline constexpr size_t kMaxSettingsFileBytes = 1u << 20;

// The launcher's app data folder (not yet created): $XDG_DATA_HOME (or ~/.local/share)
// joined with the application identifier; relative values are ignored, as the XDG rules
// ask. The failure text when neither names an absolute folder. Tools that share the
// launcher's settings find the folder here.
Outcome<fs::path> FindAppDataFolder();

// The stored record, or the defaults when the file is missing, unreadable or broken.
AppSettings LoadSettingsFromFolder(const fs::path& app_data);

// A stored file that does not load is kept once under this suffix by the save that replaces it.
inline constexpr const char* kBrokenSettingsSuffix = ".bad";

// Writes the record through a temporary file in the same folder, synced and renamed over
// the settings file, so a crash or a full disk never leaves a half-written file. A stored
// file that did not load as the settings is first renamed to "<name>.bad" (one line on
// standard error), so a broken hand edit is not lost; a folder in the file's place is set
// aside the same way (under "<name>.bad.N" when that name is taken), so that saves work again.
Status SaveSettingsToFolder(const fs::path& app_data, const AppSettings& settings);

// Whether a save of `settings` could be written now, by going the whole way a save goes: sets
// aside a broken file or a folder in the file's place as a save does, writes the record's text
// to a temporary file beside it, syncs and removes it, then renames a temporary file that holds
// the file's own content over it (the settings read as before). The failure text is the one the
// save would give. Run before work that a failed save afterwards would leave unrecorded.
Status CheckSettingsWritable(const fs::path& app_data, const AppSettings& settings);

}  // namespace launcher
