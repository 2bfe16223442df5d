// The title modules linked into the game program, as lists of their functions by title address.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "rex/ppc/image.h"

namespace host {

std::vector<std::span<const rex::ppc::FuncMapping>> TitleModuleFunctions();

// What a title folder must hold for the title to start: the image and the files its start
// reads first (the resource and bank definitions, which name every archive after them), as
// paths in the folder.
std::vector<std::string_view> TitleFolderStartFiles();

}  // namespace host
