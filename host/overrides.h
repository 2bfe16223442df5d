// Host overrides of nine title functions. Each has the shape of a translated function, is
// listed in the function table under the title address of the function it replaces, and calls
// that function (kept in the replaced-function registry) with the same context.
#pragma once

#include <atomic>
#include <cstdint>

#include "rex/ppc/context.h"

namespace host {

// The functions the overrides stand in front of, by title address.
void RegisterReplacedFunction(uint32_t address, rex::ppc::GuestFunction function);
rex::ppc::GuestFunction ReplacedFunction(uint32_t address);
// Calls the replaced function; a missing one is logged once and leaves r3 at 0.
void CallReplaced(uint32_t address, rex::ppc::PPCContext& ctx, uint8_t* base);

// Display and render.
void OverridePresentParameters(rex::ppc::PPCContext& ctx, uint8_t* base);
void OverrideVideoModeSelection(rex::ppc::PPCContext& ctx, uint8_t* base);
void LogDisplayInit(rex::ppc::PPCContext& ctx, uint8_t* base);
void ExpandBoardViewport(rex::ppc::PPCContext& ctx, uint8_t* base);
void BypassGprDrainWorkaround(rex::ppc::PPCContext& ctx, uint8_t* base);
void OverrideRenderTargetMsaa(rex::ppc::PPCContext& ctx, uint8_t* base);
uint32_t ComputeTilingBands(uint32_t width, uint32_t height, uint32_t factor);

// Fast boot and busy-wait relief.
void FastBootStateMachine(rex::ppc::PPCContext& ctx, uint8_t* base);
void RepeatFrameDuringFastBoot(rex::ppc::PPCContext& ctx, uint8_t* base);
void RelaxBusyPoll(rex::ppc::PPCContext& ctx, uint8_t* base);

// True while the boot sequence is being fast-forwarded.
extern std::atomic<bool> FastBootActive;

// Forgets every once-only log flag and the fast-boot state: the overrides start over as at
// the first launch.
void ResetOverrideState();

}  // namespace host
