// The video-mode table and the two mode records in guest memory (the host shell reads and
// chooses from them there), the selection at start-up, and the mapping between modes.
#include <bit>
#include <cmath>

#include "rex/memory/guest_arena.h"
#include "rex/ppc/function_table.h"
#include "title/base/fused_path.h"
#include "title/render/device/render_device.h"
#include "title/render/render_log.h"
#include "title/render/render_values.h"

namespace title::render {
namespace {

rex::memory::GuestArena* Arena() { return rex::memory::CurrentArena(); }

// Looked up again on each call, so replaced title values show in the next host-side lookup, while
// the guest copy of the table stays old until WriteVideoModeData runs again.
const std::array<VideoModeEntry, kVideoModeCount>& Table() { return CurrentRenderTitleValues().videoModes; }

// Committing again must keep what the pages hold: SetVideoModesDirect commits on each call and may
// then read the display record for index 16.
bool CommitGuestData(rex::memory::GuestArena& arena) {
  return arena.Commit(kVideoModeTableAddress, kVideoModeCount * kVideoModeStride) &&
         arena.Commit(kRenderGuestDataBegin, kRenderGuestDataEnd - kRenderGuestDataBegin);
}

// No range check here: the index must be below kVideoModeCount, so callers handle 16 and above
// first.
VideoModeRecord FromTable(uint32_t index) {
  const VideoModeEntry& e = Table()[index];
  VideoModeRecord r;
  r.index = static_cast<int32_t>(index);
  r.width = e.width;
  r.height = e.height;
  r.aspect = static_cast<double>(e.width) / static_cast<double>(e.height);
  r.flag = e.flag;
  return r;
}

// Fills the guest record at `address` for a mode index.
void DescribeGuestRecord(uint32_t address, uint32_t index) {
  // The index is unsigned, so a negative selection such as -1 arrives as 0xFFFFFFFF and is refused
  // here as well.
  if (index > kCurrentDisplayModeIndex) {
    rex::log::Warning(kRenderLog, "video mode {} is not one of the 16 modes; the record stays as it was", index);
    return;
  }
  VideoModeRecord r = index == kCurrentDisplayModeIndex ? GetDisplayModeRecord() : FromTable(index);
  // A copied display record still carries its own index. After a selection of (3, 16) the display
  // record says 3 and the second one must say 16.
  r.index = static_cast<int32_t>(index);
  WriteVideoModeRecord(address, r);
}

// Calls the direct version because SetVideoModes would resolve this same title address and come
// back here.
void SetVideoModesGuest(rex::ppc::PPCContext& ctx, uint8_t*) {
  SetVideoModesDirect(ctx.Arg32(0), ctx.Arg32(1));
}

constexpr rex::ppc::FuncMapping kFunctions[] = {
    {kSetVideoModesAddress, 0, SetVideoModesGuest},
    {kSetupFramebufferRenderTargetAddress, 0, SetupFramebufferRenderTargetGuest},
    {kInitDisplayTargetsAddress, 0, InitDisplayTargetsGuest},
};

// The table width of a mode, as single precision, or 0 for an index outside the table.
float TableWidth(int32_t index) {
  // Index 16 also gives 0: the mapping does not look up the current display mode.
  if (index < 0 || index >= static_cast<int32_t>(kVideoModeCount)) return 0.0f;
  return static_cast<float>(Table()[static_cast<uint32_t>(index)].width);
}

// Width 0 stands for both a bad index and an empty entry, so this one test also keeps the division
// by TableWidth(b) away from zero.
bool MappingDefined(int32_t a, int32_t b) { return TableWidth(a) != 0.0f && TableWidth(b) != 0.0f; }

}  // namespace

std::span<const rex::ppc::FuncMapping> RenderGuestFunctions() { return kFunctions; }

VideoModeRecord ReadVideoModeRecord(uint32_t address) {
  VideoModeRecord r;
  rex::memory::GuestArena* arena = Arena();
  if (arena == nullptr) return r;
  r.index = static_cast<int32_t>(arena->LoadBe32(address + kVideoModeRecordIndexOffset));
  r.width = arena->LoadBe32(address + kVideoModeRecordWidthOffset);
  r.height = arena->LoadBe32(address + kVideoModeRecordHeightOffset);
  // The aspect is kept as the bit pattern of a big-endian double, so it is reinterpreted, not
  // converted from an integer.
  r.aspect = std::bit_cast<double>(arena->LoadBe64(address + kVideoModeRecordAspectOffset));
  r.flag = arena->Load8(address + kVideoModeRecordFlagOffset);
  return r;
}

void WriteVideoModeRecord(uint32_t address, const VideoModeRecord& r) {
  rex::memory::GuestArena* arena = Arena();
  if (arena == nullptr) return;
  arena->StoreBe32(address + kVideoModeRecordIndexOffset, static_cast<uint32_t>(r.index));
  arena->StoreBe32(address + kVideoModeRecordWidthOffset, r.width);
  arena->StoreBe32(address + kVideoModeRecordHeightOffset, r.height);
  arena->StoreBe64(address + kVideoModeRecordAspectOffset, std::bit_cast<uint64_t>(r.aspect));
  arena->Store8(address + kVideoModeRecordFlagOffset, r.flag);
}

// Puts the display record back to the built-in mode but leaves the second record alone;
// InitSecondModeRecord has to follow to bring that one in line.
void WriteVideoModeData() {
  rex::memory::GuestArena* arena = Arena();
  if (arena == nullptr || !CommitGuestData(*arena)) {
    rex::log::Error(kRenderLog, "the video-mode table cannot be placed in guest memory");
    return;
  }
  const std::array<VideoModeEntry, kVideoModeCount>& table = Table();
  for (uint32_t i = 0; i < kVideoModeCount; ++i) {
    const uint32_t e = kVideoModeTableAddress + i * kVideoModeStride;
    arena->StoreBe32(e, table[i].width);
    arena->StoreBe32(e + 4, table[i].height);
    arena->Store8(e + kVideoModeFlagOffset, table[i].flag);
    // Clears the rest of the stride after the flag byte, so no old bytes remain in an entry.
    for (uint32_t k = kVideoModeFlagOffset + 1; k < kVideoModeStride; ++k) arena->Store8(e + k, 0);
  }
  WriteVideoModeRecord(kVideoModeRecordAddress, FromTable(kBuiltinDisplayModeIndex));
}

void InitSecondModeRecord() {
  rex::memory::GuestArena* arena = Arena();
  if (arena == nullptr || !CommitGuestData(*arena)) return;
  VideoModeRecord second = GetDisplayModeRecord();
  second.index = static_cast<int32_t>(kSecondModeRecordInitialIndex);
  WriteVideoModeRecord(kSecondModeRecordAddress, second);
}

VideoModeRecord GetDisplayModeRecord() { return ReadVideoModeRecord(kVideoModeRecordAddress); }
VideoModeRecord GetSecondModeRecord() { return ReadVideoModeRecord(kSecondModeRecordAddress); }

void DescribeVideoMode(VideoModeRecord* record, uint32_t index) {
  if (record == nullptr) return;
  if (index > kCurrentDisplayModeIndex) {
    rex::log::Warning(kRenderLog, "video mode {} is not one of the 16 modes; the record stays as it was", index);
    return;
  }
  *record = index == kCurrentDisplayModeIndex ? GetDisplayModeRecord() : FromTable(index);
  record->index = static_cast<int32_t>(index);
}

// Goes through the function table so that a wrapper registered at the address sees the indices and
// can change them. With nothing registered there, the selection is made directly.
void SetVideoModes(int32_t first_index, int32_t second_index) {
  const uint32_t address = kSetVideoModesAddress;
  if (rex::ppc::ResolveFunction(address) == nullptr) {
    SetVideoModesDirect(static_cast<uint32_t>(first_index), static_cast<uint32_t>(second_index));
    return;
  }
  rex::ppc::PPCContext ctx{};
  ctx.SetArg32(0, static_cast<uint32_t>(first_index));
  ctx.SetArg32(1, static_cast<uint32_t>(second_index));
  rex::memory::GuestArena* arena = Arena();
  rex::ppc::CallGuest(ctx, arena ? arena->base() : nullptr, address);
}

// The display record must be filled first, since a second index of 16 copies it: (3, 16) gives 720
// x 576 in both, while the reverse order would copy the previous mode. Each index is checked
// separately, so (40, 9) keeps the display record and still sets the second.
void SetVideoModesDirect(uint32_t display_index, uint32_t second_index) {
  rex::memory::GuestArena* arena = Arena();
  if (arena == nullptr || !CommitGuestData(*arena)) return;
  DescribeGuestRecord(kVideoModeRecordAddress, display_index);
  DescribeGuestRecord(kSecondModeRecordAddress, second_index);
}

// Heights play no part: modes 6 and 0 give 1280 / 640 = 2 for both elements, which keeps shapes
// undistorted between different aspects.
void ComputeVideoModeMapping(float* result, int32_t a, int32_t b) {
  if (result == nullptr) return;
  const float scale = MappingDefined(a, b) ? TableWidth(a) / TableWidth(b) : 1.0f;
  result[0] = scale;
  result[1] = scale;
}

// --- the fused steps, built for the library's fmaf and for FMA3 ---------------------------------

#define ZQR_FUSED_STEPS "title/render/device/video_modes_fused.inc"
#include "title/base/fused_builds.inc"

// Offsets from an anchor in mode b are scaled by the width ratio and added to the anchor in mode
// a. With a factor of 0.5, (0, 0) of 640 x 480 is (-320, -240) from its anchor and becomes (0,
// -120) in 1280 x 720, so results can fall outside the mode. The tests compare exact floats, so
// the fused and rounded steps must keep their order.
void MapPointBetweenVideoModes(float* result, int32_t a, const float* point, int32_t b) { ZQR_FUSED_CALL(MapPointBetweenVideoModes(result, a, point, b)); }

}  // namespace title::render

