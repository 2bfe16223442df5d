// What the game program was built from: the project's version and the commit of the tree
// (12 hex digits; "+changes" when the tree held changes not committed, "unknown" outside a git
// checkout). Written at build time by cmake/ZqrBuildInfo.cmake.
#pragma once

#include <string>
#include <string_view>

namespace host {

std::string_view BuildVersion();
std::string_view BuildCommit();

}  // namespace host
