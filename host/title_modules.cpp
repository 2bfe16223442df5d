#include "host/title_modules.h"

namespace host {

std::vector<std::span<const rex::ppc::FuncMapping>> TitleModuleFunctions() {
  return {};
}

}  // namespace host
