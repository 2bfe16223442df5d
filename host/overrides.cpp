/*
 * Code that runs in place of title functions: it adjusts the arguments or guest memory around a
 * call and reaches the title's own function through CallReplaced, so the registry must be filled
 * before the title runs. Two pieces of state travel between overrides. OverridePresentParameters
 * notes the back buffer's size, which OverrideVideoModeSelection later follows, and
 * FastBootStateMachine raises and lowers FastBootActive, which makes RepeatFrameDuringFastBoot run
 * extra frames. Launch options are read anew on each call that uses them, and the once-only log
 * flags last until ResetOverrideState.
 */
#include "host/overrides.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <unordered_map>

#include "host/host_constants.h"
#include "host/host_os.h"
#include "host/launch_options.h"
#include "rex/base/log.h"
#include "rex/clock/clock.h"
#include "platform/d3d/d3d_constants.h"
#include "rex/memory/guest_arena.h"

// The functions that stand in the function table live in the program's "rexguest" section.
#define REX_GUEST_CODE __attribute__((section("rexguest")))

namespace host {

std::atomic<bool> FastBootActive{false};

namespace {

using rex::log::Level;
using rex::ppc::GuestFunction;
using rex::ppc::PPCContext;

struct Replaced {
  std::mutex mutex;
  std::unordered_map<uint32_t, GuestFunction> functions;
};

// Built on first use, so a registration made during static initialisation finds the map ready
// whatever the order of the source files.
Replaced& GetReplaced() {
  static Replaced r;
  return r;
}

// Once-only log flags; the flag is set before the level is asked.
// The back buffer's size as the device was made with it (the default mode follows it).
std::atomic<uint32_t> g_back_buffer_width{0}, g_back_buffer_height{0};
bool g_logged_present = false;
bool g_logged_modes = false;
bool g_logged_display = false;
bool g_logged_viewport = false;
bool g_logged_drain = false;
// One bit per render target index, so each target gets its own line in the log.
uint32_t g_logged_targets = 0;
bool g_logged_logo_skip = false;
bool g_logged_boot_done = false;
bool g_fast_boot_started = false;
uint64_t g_fast_boot_start_ticks = 0;
std::once_flag g_fast_boot_time_once;
// Counted per thread, so one thread's polls do not shift another's turn to give up the processor.
thread_local uint32_t BusyPollCount = 0;

template <typename... Args>
void LogOnce(bool& flag, fmt::string_view format, const Args&... args) {
  if (flag) return;
  // A message held back by the level here is spent: raising the level later does not bring it out.
  flag = true;
  if (!rex::log::kCore.IsEnabled(Level::kInfo)) return;
  rex::log::detail::WriteArgs(rex::log::kCore, Level::kInfo, format, fmt::make_format_args(args...));
}

rex::memory::GuestArena* Arena() { return rex::memory::CurrentArena(); }
// Without a current arena loads give 0 and stores are dropped. The overrides then see empty sizes
// and leave things as they are.
uint32_t LoadU32(uint32_t address) { auto* a = Arena(); return a ? a->LoadBe32(address) : 0; }
void StoreU32(uint32_t address, uint32_t value) { if (auto* a = Arena()) a->StoreBe32(address, value); }
float LoadF32(uint32_t address) { auto* a = Arena(); return a ? a->LoadBeF32(address) : 0.0f; }
void StoreF32(uint32_t address, float value) { if (auto* a = Arena()) a->StoreBeF32(address, value); }

// Both sides must reach the minimum: 639x1080 counts as no request at all, as does the default
// 0x0.
bool SizeRequested(const LaunchOptions& o) { return o.guest_width >= 640 && o.guest_height >= 480; }

uint64_t NowTicks() { return rex::Clock::QueryGuestTickCount(); }
// Whole milliseconds, rounded down; a start later than now gives 0 instead of a wrapped
// difference. The tick frequency must be at least 1000 a second, as it is divided down to ticks
// per millisecond first.
uint64_t ElapsedMs(uint64_t since) {
  uint64_t now = NowTicks();
  uint64_t per_ms = rex::Clock::QueryGuestTickFrequency() / 1000;
  return now >= since ? (now - since) / per_ms : 0;
}

}  // namespace

// ---- replaced functions -----------------------------------------------------------------

void RegisterReplacedFunction(uint32_t address, GuestFunction function) {
  auto& r = GetReplaced();
  std::lock_guard lock(r.mutex);
  r.functions[address] = function;
}

GuestFunction ReplacedFunction(uint32_t address) {
  auto& r = GetReplaced();
  std::lock_guard lock(r.mutex);
  auto it = r.functions.find(address);
  return it == r.functions.end() ? nullptr : it->second;
}

void CallReplaced(uint32_t address, PPCContext& ctx, uint8_t* base) {
  // The registry's lock is already released here. The title function may run for long and reach
  // other overrides, which take the same non-recursive mutex.
  if (GuestFunction f = ReplacedFunction(address)) {
    f(ctx, base);
    return;
  }
  // Kept apart from the registry, and not cleared by ResetOverrideState: an address is warned of
  // once in the life of the process.
  static std::mutex warned_mutex;
  static std::unordered_map<uint32_t, bool> warned;
  {
    std::lock_guard lock(warned_mutex);
    if (!warned[address]) {
      warned[address] = true;
      rex::log::Warning(rex::log::kCore, "no title function behind the override at {:#010x}", address);
    }
  }
  // r3 carries the result in the PowerPC calling convention, so the caller gets zero and not a
  // leftover argument.
  ctx.r[3] = 0;
}

// ---- display and render -----------------------------------------------------------------

REX_GUEST_CODE void OverridePresentParameters(PPCContext& ctx, uint8_t* base) {
  LaunchOptions o = ReadLaunchOptions();
  uint32_t params = ctx.Arg32(4);
  // Noted before any rewrite, so this is the size the title asked for. The mode selection uses it
  // only when no guest size is requested, and then the parameters are not rewritten.
  if (params != 0) {
    g_back_buffer_width.store(LoadU32(params), std::memory_order_relaxed);
    g_back_buffer_height.store(LoadU32(params + 4), std::memory_order_relaxed);
  }
  if (params != 0 && SizeRequested(o)) {
    uint32_t old_w = LoadU32(params);
    uint32_t old_h = LoadU32(params + 4);
    StoreU32(params, o.guest_width);
    StoreU32(params + 4, o.guest_height);
    LogOnce(g_logged_present, "Guest D3DPRESENT_PARAMETERS override: {}x{} -> {}x{}", old_w, old_h, o.guest_width,
            o.guest_height);
  }
  CallReplaced(platform::d3d::kCreateDeviceFromParametersAddress, ctx, base);
}

REX_GUEST_CODE void OverrideVideoModeSelection(PPCContext& ctx, uint8_t* base) {
  LaunchOptions o = ReadLaunchOptions();
  uint32_t a = ctx.Arg32(0);
  uint32_t b = ctx.Arg32(1);
  uint32_t chosen = a;
  bool exact = false;
  bool requested = SizeRequested(o);
  // Without a guest size the title's default mode gives way to the mode of the back buffer's
  // size: the composite's viewport takes the mode's size, so the default's smaller one would
  // fill only a corner of the frame. A mode the title's command line names is kept.
  uint32_t target_w = o.guest_width, target_h = o.guest_height;
  // Both arguments must be the default index; if either differs, the pair passes through
  // unchanged.
  const bool default_mode = !requested && a == kDefaultVideoModeIndex && b == kDefaultVideoModeIndex;
  if (default_mode) {
    target_w = g_back_buffer_width.load(std::memory_order_relaxed);
    target_h = g_back_buffer_height.load(std::memory_order_relaxed);
  }
  if (requested || (default_mode && target_w != 0 && target_h != 0)) {
    // Scores in 64-bit arithmetic: requested sizes may be as large as 4294967295, and even
    // then the nearest entry is chosen.
    int64_t best = INT64_MAX;
    bool any = false;
    for (uint32_t i = 0; i < kVideoModeCount; ++i) {
      uint32_t entry = kVideoModeTableAddress + i * kVideoModeStride;
      uint32_t w = LoadU32(entry);
      uint32_t h = LoadU32(entry + 4);
      uint8_t flag = Arena() ? Arena()->Load8(entry + 8) : 0;
      // Empty entries are passed over. With no arena every entry reads as empty and the title's
      // first mode stands.
      if (w == 0 || h == 0) continue;
      any = true;
      // An exact size ends the search even when the entry's flag is 0; the flag counts only
      // between inexact entries.
      if (w == target_w && h == target_h) {
        chosen = i;
        exact = true;
        break;
      }
      // The lowest score wins; a line of height weighs as much as four columns of width, and a
      // zero flag costs 200. For 1366x768, a flagged 1280x720 scores 86 + 4 * 48 = 278, and an
      // unflagged 1360x768 scores 6 + 0 + 200 = 206 and is taken.
      int64_t score = std::llabs(int64_t{w} - int64_t{target_w}) + 4 * std::llabs(int64_t{h} - int64_t{target_h}) +
                      (flag == 0 ? 200 : 0);
      // Strictly less, so of two equal scores the lower index stays.
      if (score < best) {
        best = score;
        chosen = i;
      }
    }
    if (!any) chosen = a;
    ctx.SetArg32(0, chosen);
    ctx.SetArg32(1, chosen);
  }
  CallReplaced(kSetVideoModesAddress, ctx, base);
  // The size in the message is read from the mode record after the title's function has run, so it
  // tells what was set and not what was asked.
  if (requested || chosen != a) {
    uint32_t mode_w = LoadU32(kVideoModeRecordAddress + kVideoModeRecordWidthOffset);
    uint32_t mode_h = LoadU32(kVideoModeRecordAddress + kVideoModeRecordHeightOffset);
    LogOnce(g_logged_modes, "video mode {}: {}x{} ({} {}x{}), in place of the title's mode {}", chosen, mode_w, mode_h,
            exact ? "asked for" : "the nearest to", target_w, target_h, a);
  }
}

REX_GUEST_CODE void LogDisplayInit(PPCContext& ctx, uint8_t* base) {
  // Logged before the call, while the argument registers still hold what the caller passed.
  LogOnce(g_logged_display, "display targets: a {}x{} display, {}x{} render targets", ctx.Arg32(1), ctx.Arg32(2),
          ctx.Arg32(3), ctx.Arg32(4));
  CallReplaced(kInitDisplayTargetsAddress, ctx, base);
}

REX_GUEST_CODE void ExpandBoardViewport(PPCContext& ctx, uint8_t* base) {
  // Taken before the call, as the title's function shares the context and may overwrite its
  // argument registers.
  uint32_t display = ctx.Arg32(0);
  CallReplaced(kSetBoardViewportAddress, ctx, base);
  LaunchOptions o = ReadLaunchOptions();
  if (display == 0 || o.screen_mode == ScreenMode::kOriginal) return;
  float sw = LoadF32(display + kViewportSourceWidth);
  float sh = LoadF32(display + kViewportSourceHeight);
  float tw = LoadF32(display + kViewportTargetWidth);
  float th = LoadF32(display + kViewportTargetHeight);
  // Written as a negated test so that NaN is turned away as well as zero and negative sizes,
  // before the divisions.
  if (!(sw > 0.0f && sh > 0.0f && tw > 0.0f && th > 0.0f)) return;
  // Each axis has its own scale, so the picture fills the target without bars and may change its
  // proportions: 500x400 into 1920x1080 gives 3.84 across and 2.7 down.
  float sx = tw / sw;
  float sy = th / sh;
  StoreF32(display + kViewportScaleX, sx);
  StoreF32(display + kViewportScaleY, sy);
  StoreF32(display + kViewportAspectFactor, 1.0f);
  StoreF32(display + kViewportOffsetX, 0.0f);
  StoreF32(display + kViewportOffsetY, 0.0f);
  StoreF32(display + kViewportOutputWidth, tw);
  StoreF32(display + kViewportOutputHeight, th);
  LogOnce(g_logged_viewport, "the board picture is stretched from {:.0f}x{:.0f} to {:.0f}x{:.0f} (scale {:.3f}x{:.3f}, screen mode {})",
          sw, sh, tw, th, sx, sy, static_cast<int>(o.screen_mode));
}

REX_GUEST_CODE void BypassGprDrainWorkaround(PPCContext& ctx, uint8_t* base) {
  uint32_t device = ctx.Arg32(0);
  CallReplaced(platform::d3d::kKickGpuIndirectBuffersAddress, ctx, base);
  // A zero result or a null device leaves the command buffers untouched.
  if (ctx.Result32() == 0 || device == 0) return;
  uint32_t a1 = LoadU32(device + kDeviceWorkaroundBuffer1);
  uint32_t c1 = LoadU32(device + kDeviceIndirectCommand1);
  uint32_t a2 = LoadU32(device + kDeviceWorkaroundBlock2);
  uint32_t c2 = LoadU32(device + kDeviceIndirectCommand2);
  if (a1 == 0 || a2 == 0) return;
  StoreU32(a1, 0x80000000u);
  // The low 24 bits are the length in words and the top byte is kept: 0xC0000120, 288 words,
  // becomes 0xC0000001.
  StoreU32(device + kDeviceIndirectCommand1, (c1 & 0xFF000000u) | 1);
  StoreU32(device + kDeviceIndirectCommand2, (c2 & 0xFF000000u) | 1);
  StoreU32(device + kDeviceIndirectAddress2, a2);
  LogOnce(g_logged_drain,
          "Bypassed Xenos GPR-drain workaround indirect buffers with PM4_TYPE2_NOP (dummy_shader_words={}->1, "
          "dummy_24x_pointlist_words={}->1)",
          c1 & 0xFFFFFFu, c2 & 0xFFFFFFu);
}

// Finds the fewest horizontal bands whose tallest one fits the limit of 2048, counted as columns *
// rows * 2. For 1280x720 at factor 4 there are 32 columns: two bands are 384 and 336 lines, 48
// rows, 3072, too many; three end at 256, 480 and 720, so the tallest has 32 rows and comes to
// exactly 2048.
uint32_t ComputeTilingBands(uint32_t width, uint32_t height, uint32_t factor) {
  uint32_t w8 = (width + 7) & ~7u;
  uint32_t h8 = (height + 7) & ~7u;
  uint32_t tile_w = factor < 4 ? 80 : 40;
  uint32_t tile_h = factor < 2 ? 16 : 8;
  uint32_t columns = (w8 + tile_w - 1) / tile_w;
  for (uint32_t k = 1; k <= 14; ++k) {
    uint32_t tallest = 0;
    if (k == 1) {
      tallest = h8;
    } else {
      uint32_t previous = 0;
      for (uint32_t j = 1; j <= k; ++j) {
        // Inner boundaries are rounded up to a multiple of 32 lines; the last one is the picture's
        // own height.
        uint32_t boundary = j < k ? ((j * h8) / k + 31) & ~31u : h8;
        // Rounding up can make boundaries meet or pass the height. Such a band is empty, and
        // subtracting would wrap round.
        if (boundary > previous) {
          tallest = std::max(tallest, boundary - previous);
          previous = boundary;
        }
      }
    }
    uint32_t rows = (tallest + tile_h - 1) / tile_h;
    if (uint64_t{columns} * rows * 2 <= 2048) return k;
  }
  // The largest count the four-bit field in the flags can hold, returned without a check that it
  // fits.
  return 15;
}

REX_GUEST_CODE void OverrideRenderTargetMsaa(PPCContext& ctx, uint8_t* base) {
  uint32_t table = ctx.Arg32(0);
  uint32_t n = ctx.Arg32(1);
  uint32_t w = ctx.Arg32(2);
  uint32_t h = ctx.Arg32(3);
  uint32_t flags = ctx.Arg32(4);
  uint32_t old_bands = (flags >> 16) & 0xF;
  // Index 0 and a single band without 2x or 4x pass untouched. A target with several bands is
  // worked out anew even at 1x.
  if (n == 0 || (old_bands <= 1 && (flags & 0x18) == 0)) {
    CallReplaced(kSetupFramebufferRenderTargetAddress, ctx, base);
    return;
  }
  // Target indices start at 1, so target 2 has the second record.
  uint32_t record = table + (n - 1) * kFramebufferObjectStride;
  // The record's size serves the band count only; the size arguments go on to the title's function
  // as they came.
  if (w == 0) w = LoadU32(record + kFramebufferDefaultWidthOffset);
  if (h == 0) h = LoadU32(record + kFramebufferDefaultHeightOffset);
  LaunchOptions o = ReadLaunchOptions();
  uint32_t old_factor = (flags & 0x10) ? 4 : (flags & 0x8) ? 2 : 1;
  uint32_t new_factor = old_factor;
  uint32_t new_flags = flags;
  if (o.force_1x_msaa) {
    new_flags = (new_flags & ~0x1Cu) | 0x4;
    new_factor = 1;
  }
  uint32_t new_bands = (w != 0 && h != 0) ? ComputeTilingBands(w, h, new_factor) : old_bands;
  // Bits 16 to 19 hold the band count. At 1280x720, 0x00070110 (4x, seven bands) becomes
  // 0x00030110, or 0x00010104 when 1x is forced.
  new_flags = (new_flags & ~0xF0000u) | ((new_bands & 0xF) << 16);
  ctx.SetArg32(4, new_flags);
  // Indices from 31 up share the top bit, since a shift by 32 or more is undefined.
  uint32_t bit = n < 32 ? (1u << n) : (1u << 31);
  if ((g_logged_targets & bit) == 0) {
    g_logged_targets |= bit;
    if (rex::log::kCore.IsEnabled(Level::kInfo)) {
      rex::log::detail::WriteArgs(rex::log::kCore, Level::kInfo,
                                  "Guest 3D RT[{}] {}x{}: MSAA {}x -> {}x, tiling {} -> {} band(s) (flags 0x{:08X} -> 0x{:08X})",
                                  fmt::make_format_args(n, w, h, old_factor, new_factor, old_bands, new_bands, flags,
                                                        new_flags));
    }
  }
  CallReplaced(kSetupFramebufferRenderTargetAddress, ctx, base);
}

// ---- fast boot and busy-wait relief -----------------------------------------------------

REX_GUEST_CODE void FastBootStateMachine(PPCContext& ctx, uint8_t* base) {
  std::call_once(g_fast_boot_time_once, [] { g_fast_boot_start_ticks = NowTicks(); });
  LaunchOptions o = ReadLaunchOptions();
  uint32_t task = ctx.Arg32(0);
  uint32_t state_address = task + kBootTaskStateOffset;
  uint32_t s = LoadU32(state_address);
  if (o.skip_intro_logos) {
    // The new state is written to the task before the title's update runs, so the update never
    // sees state 0.
    if (s == 0) {
      StoreU32(state_address, kBootStateFirstAfterLogos);
      s = kBootStateFirstAfterLogos;
      LogOnce(g_logged_logo_skip, "fast boot: the intro logos are skipped");
    }
    // Armed once until ResetOverrideState: a boot task seen again later does not start another
    // fast-forward.
    if (!g_fast_boot_started) {
      g_fast_boot_started = true;
      g_fast_boot_start_ticks = NowTicks();
      if (s < kBootStateFastForwardEnd) FastBootActive.store(true, std::memory_order_relaxed);
    }
    if (s >= kBootStateFastForwardEnd) FastBootActive.store(false, std::memory_order_relaxed);
    // At the title screen the update is not called; the result 1 tells the caller that the boot is
    // done.
    if (s == kBootStateTitleScreen) {
      FastBootActive.store(false, std::memory_order_relaxed);
      uint64_t ms = ElapsedMs(g_fast_boot_start_ticks);
      LogOnce(g_logged_boot_done, "fast boot: at the title screen in {} ms", ms);
      ctx.SetResult32(1);
      return;
    }
  }
  CallReplaced(kBootSequenceUpdateAddress, ctx, base);
  uint32_t r = ctx.Result32();
  uint32_t after = LoadU32(state_address);
  // A finished update ends the fast-forward whatever state it left, so no extra frames run past
  // the boot.
  if (after >= kBootStateFastForwardEnd || r != 0) FastBootActive.store(false, std::memory_order_relaxed);
  if ((r != 0 || after >= kBootStateTitleScreen) && o.skip_intro_logos) {
    uint64_t ms = ElapsedMs(g_fast_boot_start_ticks);
    LogOnce(g_logged_boot_done, "fast boot: at the title screen in {} ms", ms);
  }
  ctx.SetResult32(r);
}

REX_GUEST_CODE void RepeatFrameDuringFastBoot(PPCContext& ctx, uint8_t* base) {
  // The frame function changes the link register on every pass; the caller needs the value it came
  // with.
  uint64_t lr = ctx.lr;
  CallReplaced(kRunFrameAddress, ctx, base);
  if (FastBootActive.load(std::memory_order_relaxed)) {
    uint64_t t0 = NowTicks();
    // Up to 64 extra frames. The flag is asked again before each, so the frame in which the boot
    // leaves its fast part is the last.
    for (int pass = 0; pass < 64 && FastBootActive.load(std::memory_order_relaxed); ++pass) {
      CurrentHostOs().YieldThread();
      CallReplaced(kRunFrameAddress, ctx, base);
      // Checked after the frame, so at least one extra frame runs and the last may go over the 32
      // ms.
      if (ElapsedMs(t0) >= 32) break;
    }
  }
  ctx.lr = lr;
}

REX_GUEST_CODE void RelaxBusyPoll(PPCContext& ctx, uint8_t* base) {
  CallReplaced(platform::d3d::kPollGpuProgressAddress, ctx, base);
  if (ctx.Result32() == 0) return;
  ++BusyPollCount;
  // Three short pauses, then one switch to another thread. Polls that return zero are not counted.
  if (BusyPollCount % 4 == 0) {
    CurrentHostOs().SwitchToThread();
  } else {
    CurrentHostOs().Pause();
  }
}

// The registered title functions stay; only the state of the overrides is cleared.
void ResetOverrideState() {
  g_logged_present = g_logged_modes = g_logged_display = g_logged_viewport = g_logged_drain = false;
  g_logged_targets = 0;
  g_logged_logo_skip = g_logged_boot_done = false;
  g_fast_boot_started = false;
  g_fast_boot_start_ticks = NowTicks();
  FastBootActive.store(false);
  // Clears the calling thread's counter; other threads keep theirs.
  BusyPollCount = 0;
  g_back_buffer_width.store(0);
  g_back_buffer_height.store(0);
}

}  // namespace host
