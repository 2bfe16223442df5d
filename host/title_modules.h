// The title modules linked into the game program, as lists of their functions by title address.
#pragma once

#include <span>
#include <vector>

#include "rex/ppc/image.h"

namespace host {

std::vector<std::span<const rex::ppc::FuncMapping>> TitleModuleFunctions();

}  // namespace host
