/*
 * Merges the title modules' functions and the overrides into one table sorted by title address,
 * and wraps it in a descriptor built once. BuildFunctionTable sorts and checks the module entries
 * before it lays the overrides over them; a function that an override displaces goes to a registry
 * outside the table. GuestImageDescriptor derives the flag table from the result and keeps both
 * tables alive, because the descriptor only points at them.
 */
#include "host/guest_image.h"

#include <algorithm>

#include "host/host_constants.h"
#include "host/overrides.h"
#include "host/title_modules.h"
#include "platform/d3d/d3d_constants.h"
#include "rex/base/log.h"
#include "rex/platform/image_section.h"

extern "C" {
__attribute__((used)) const uint32_t NvOptimusEnablement = 1;
__attribute__((used)) const uint32_t AmdPowerXpressRequestHighPerformance = 1;
}

namespace host {
namespace {

using rex::ppc::FuncFlags;
using rex::ppc::FuncMapping;

// Order is free, as each entry is placed by search, but an address may stand here only once: a
// second entry would register the first override as the replaced function.
constexpr OverrideEntry kOverrides[] = {
    {kRunFrameAddress, RepeatFrameDuringFastBoot},
    {kSetVideoModesAddress, OverrideVideoModeSelection},
    {kSetupFramebufferRenderTargetAddress, OverrideRenderTargetMsaa},
    {kSetBoardViewportAddress, ExpandBoardViewport},
    {kInitDisplayTargetsAddress, LogDisplayInit},
    {kBootSequenceUpdateAddress, FastBootStateMachine},
    {platform::d3d::kPollGpuProgressAddress, RelaxBusyPoll},
    {platform::d3d::kKickGpuIndirectBuffersAddress, BypassGprDrainWorkaround},
    {platform::d3d::kCreateDeviceFromParametersAddress, OverridePresentParameters},
};

}  // namespace

std::span<const OverrideEntry> Overrides() { return kOverrides; }

rex::Result<std::vector<FuncMapping>> BuildFunctionTable(std::span<const std::span<const FuncMapping>> modules) {
  std::vector<FuncMapping> table;
  for (auto module : modules) {
    for (const auto& e : module) {
      if (e.guest_address == 0 && e.host_function == nullptr) break;
      table.push_back(e);
    }
  }
  std::sort(table.begin(), table.end(),
            [](const FuncMapping& a, const FuncMapping& b) { return a.guest_address < b.guest_address; });
  // Runs before the overrides are applied, so a failed build leaves the replaced-function registry
  // untouched.
  for (size_t i = 1; i < table.size(); ++i) {
    if (table[i].guest_address == table[i - 1].guest_address) {
      return rex::MakeError(rex::ErrorKind::kInvalidArgument,
                            fmt::format("title address {:#010x} is given twice", table[i].guest_address));
    }
  }
  for (const auto& o : kOverrides) {
    // Finds the match or the place to insert: with 0x82100000 and 0x82198590 in the table,
    // 0x82106640 goes to index 1. Searched anew each round because insert invalidates iterators.
    auto it = std::lower_bound(table.begin(), table.end(), o.address,
                               [](const FuncMapping& e, uint32_t a) { return e.guest_address < a; });
    if (it != table.end() && it->guest_address == o.address) {
      // Must come before the next line overwrites the title's function.
      RegisterReplacedFunction(o.address, it->host_function);
      it->host_function = o.override_function;
    } else {
      table.insert(it, FuncMapping{o.address, 0, o.override_function});
    }
  }
  // Added last, since address 0 would sort to the front.
  table.push_back(FuncMapping{0, 0, nullptr});
  return table;
}

std::span<const uint8_t> GetGuestCodeSection() {
  return rex::platform::FindImageSection(rex::platform::GetOwnImageBase(), "rexguest");
}

const rex::ppc::PPCImage& GuestImageDescriptor() {
  struct Built {
    std::vector<FuncMapping> functions;
    std::vector<FuncFlags> flags;
    rex::ppc::PPCImage image;
  };
  static const Built built = [] {
    Built b;
    auto table = BuildFunctionTable(TitleModuleFunctions());
    if (!table) {
      rex::log::Error(rex::log::kCore, "{}", table.error().message);
      // After a failed build the table holds just the end entry, so the overrides are absent too.
      b.functions = {FuncMapping{0, 0, nullptr}};
    } else {
      b.functions = std::move(*table);
    }
    for (const auto& f : b.functions) {
      if (f.guest_address != 0) b.flags.push_back(FuncFlags{f.guest_address, 1});
    }
    b.flags.push_back(FuncFlags{0, 0});
    // Pointers are taken once both vectors are complete, since push_back could move their storage;
    // returning b keeps the buffers, even when it moves.
    b.image = rex::ppc::PPCImage{kCodeBase,       kCodeSize, kImageBase, kImageSize, b.functions.data(),
                                 nullptr,         nullptr,   nullptr,    GetGuestCodeSection, b.flags.data(),
                                 kProcessEntryAddress};
    return b;
  }();
  return built.image;
}

}  // namespace host
