// The guest image descriptor of the game program: the title's code and image ranges, the
// function table (title functions and overrides by title address) and the flag table.
#pragma once

#include <span>
#include <vector>

#include "rex/base/expected.h"
#include "rex/ppc/image.h"

namespace host {

// An override and the title address of the function it replaces.
struct OverrideEntry {
  uint32_t address;
  rex::ppc::GuestFunction override_function;
};
std::span<const OverrideEntry> Overrides();

// Builds a function table from the modules' functions: each overridden address gets its
// override, and the module's function moves to the replaced-function registry. Ascending,
// ended by a zero entry. Fails on an address given twice.
rex::Result<std::vector<rex::ppc::FuncMapping>> BuildFunctionTable(
    std::span<const std::span<const rex::ppc::FuncMapping>> modules);

// The program's descriptor, built on first use from the title modules that are linked in.
const rex::ppc::PPCImage& GuestImageDescriptor();

// The bytes of the program's own "rexguest" section.
std::span<const uint8_t> GetGuestCodeSection();

}  // namespace host

extern "C" {
// Ask the graphics drivers for the discrete GPU.
extern const uint32_t NvOptimusEnablement;
extern const uint32_t AmdPowerXpressRequestHighPerformance;
}
