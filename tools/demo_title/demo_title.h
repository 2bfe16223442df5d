// The demo title folder: a small title folder of our own that boots the game program to its
// title screen without any of the player's files, and its registration as the launcher's game
// folder.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "testing/frontend_widgets/frontend_scene_set.h"

namespace tools::demo_title {

using FolderFiles = std::vector<std::pair<std::string, std::vector<uint8_t>>>;  // path, bytes

// Every file of the folder by its path relative to the folder, in a fixed order; the same
// bytes on every call. Throws std::runtime_error when the board program does not assemble.
FolderFiles BuildDemoTitleFolder();

// The front end's window scenes the folder's bank 0 carries: where the windows put their
// titles, rows, values and text lines, the cursor, and the online match's name layouts.
test::frontend_widgets::FrontEndScenes WindowScenes();

// The one-colour images of group 0 (each a square stretched over its place): the backdrop, the
// boxes' fill and frame, the ranked online menu's name plate; the colour stored blue, green, red,
// alpha.
struct PlainImage {
  uint32_t id;
  std::string name;
  std::array<uint8_t, 4> colour;
};
std::vector<PlainImage> PlainImages();

// Sets the folder's zqr_title.json (title_values_file.cpp): the values the board program is
// built for, with the digests of the region files in `files`.
void AddTitleValuesFile(FolderFiles& files);

// The folder's message file, and the message archive that holds a message file under each
// language's member name (tests damage the file and pack it again).
std::vector<uint8_t> BuildMessageFile();
std::vector<uint8_t> BuildMessageArchive(const std::vector<uint8_t>& message_file);

// Writes the folder into "<out>.tmp" and renames it to `out`, so a cut run leaves no half
// folder at `out`. An existing `out` is replaced only when it is a demo folder (its note
// starts with kNoteFirstLine). False with one message on `error` naming the path that failed.
bool WriteDemoTitleFolder(const std::string& out, std::string* error);

// The launcher's settings in its app data folder, loaded through the launcher's own code, with
// gameDataPath set to the absolute form of `out` and saved. False with a message on failure.
bool RegisterDemoTitleFolder(const std::string& out, std::string* error);

// The folder holding the title image that the launcher's settings name, when the launcher
// accepts it; else empty.
std::string LauncherTitleFolder();

}  // namespace tools::demo_title
