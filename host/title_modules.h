// The title modules linked into the game program, as lists of their functions by title address.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "rex/base/expected.h"
#include "rex/base/settings.h"
#include "rex/ppc/image.h"

namespace host {

std::vector<std::span<const rex::ppc::FuncMapping>> TitleModuleFunctions();

// What a title folder must hold for the title to start that no later step of the start names
// when it is missing: the image, as a path in the folder (the values file, which names the data
// files the start reads next, has its own line from InstallTitleValuesOfFolder).
std::vector<std::string_view> TitleFolderStartFiles();

// Reads the title folder's zqr_title.json (names matched without regard to case), checks the
// region files against its digests and installs the values. On a fault: one error line naming
// the file and the fault, the start-up failure's message box where a display shows one, and
// the error (the launch ends with exit code 1 before the title, and so the board, starts).
rex::Result<void> InstallTitleValuesOfFolder(const rex::SettingsRegistry& settings);

}  // namespace host
