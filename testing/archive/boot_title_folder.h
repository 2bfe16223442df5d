// A synthetic title folder holding what the title's boot loads from disc: the resource
// definitions with groups 0, 1, 3, 6 and 8 (records and one image each), the bank definitions
// with banks 0, 2, 5 and 7, and their archives (bank 7 holds the boot's intro layout), the
// sound manager's configuration file and sound data (a cue sheet of our container with the
// boot's music cue and the title screen's start cue), the font archive, the message-text
// archive (the Japanese and the other languages' member, each with text 561), and the arcade
// board's seven region files (a program that boots and runs frames to its frame-end hook; left
// out when the build has no board fixtures). Names on disc are in mixed case, as a player's
// unpacked copy may have them; the definitions name them in lower case.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "title/sound/sound_constants.h"

namespace test::archive {

using TitleFolderFiles = std::vector<std::pair<std::string, std::vector<uint8_t>>>;  // path, bytes

// The files by their path relative to the folder ("Data/Resource.DEF", ...), and the font
// archive the front end reads ("font.fmh" in it).
inline constexpr const char* kBootFontFile = "Data/Font00.FARC";
// The message-text archive and the text the boot draws, id 561, in both its members.
inline constexpr const char* kBootMessageFile = "Data/Text00.FARC";
inline constexpr const char* kBootMessageText = "PLEASE DO NOT LOOK TOO CLOSELY";
TitleFolderFiles BuildBootTitleFolder();

// The groups and banks of the folder, and their files.
inline constexpr uint32_t kBootGroups[] = {0, 1, 3, 6, 8};
inline constexpr uint32_t kBootBanks[] = {0, 2, 5, 7};
std::string BootGroupFile(uint32_t group);  // "Data/Group/Group<n>.FARC"
std::string BootBankFile(uint32_t bank);    // "Data/Bank/Bank<n>"
// The boot's intro: bank 7's item 11 ("intro") with the two layouts 646 and 647, each with the
// start markers 632, 638 and 640 (times 1, 2 and 3) and the end marker 635 at kBootIntroEnd,
// each playing the list of the message box's two anchors: part 657 at (100, 50) at opacity 0.5
// and part 658 at (300, 150). Empty when the build has no scene-bank builder.
inline constexpr float kBootIntroEnd = 90.0f;
std::vector<uint8_t> BootIntroBank();
// The sound values of the tests and the demo title: the sound manager's own with the sound
// files sound/zqr_vexo.acf (its configuration) and sound/zqr_vexo.acb (the cue sheet).
const title::sound::SoundTitleValues& StandardSoundValues();
// A sound file's path on disc: "sound/x.acb" is "Sound/X.acb".
std::string BootSoundFile(std::string_view name);
// A board region file's path on disc: "board/program.bin" is "Board/Program.bin".
std::string BootBoardFile(std::string_view region_file);

// Writes the folder under `root` (created as needed). Files named in `missing` are left out,
// and files named in `corrupt` are written with their header bytes damaged. False with a
// message on standard error when a file cannot be written.
bool WriteBootTitleFolder(const std::string& root, const std::vector<std::string>& missing = {},
                          const std::vector<std::string>& corrupt = {});

}  // namespace test::archive
