// The board viewport: where and how large the board picture stands in the display, the
// display options whose fillTarget word changes it, and the render viewport rectangle.
#include <cmath>

#include "rex/base/log.h"
#include "rex/base/numeric.h"
#include "rex/memory/guest_arena.h"
#include "rex/ppc/function_table.h"
#include "title/display/board/board_display.h"
#include "title/display/board/board_log.h"
#include "title/render/render.h"
#include "title/display/display_values.h"

namespace title::display {
namespace {

// Zero until the title's values are installed (ResetDisplayOptions).
constinit DisplayOptionRecord g_live_options{};
// SetFrameParameterWord writes only to this copy, so a word set there has no effect on the
// viewport until RestoreDisplayOptions copies the record over the live one.
constinit DisplayOptionRecord g_saved_options{};

// The guest function at kSetBoardViewportAddress: r3 the display's guest image, f1 and f2 the
// source size.
void SetBoardViewportGuest(rex::ppc::PPCContext& ctx, uint8_t* /*base*/) {
  // The register holds the guest address of the image, not a host pointer, so the object must be
  // found before its method can be called.
  BoardDisplayObject* display = FindBoardDisplayByImage(ctx.Arg32(0));
  if (display == nullptr) {
    rex::log::Warning(kBoardDisplayLog, "viewport set-up for {:#010x}, which is no board display", ctx.Arg32(0));
    return;
  }
  // Calls the computation itself: going through SetBoardViewport would resolve this same address
  // again and recurse without end.
  display->ComputeBoardViewport(static_cast<float>(ctx.f[1]), static_cast<float>(ctx.f[2]));
}

// Rounding of a mapped coordinate to a whole pixel: below 0 the ceiling of v - c, else the
// floor of v + c.
float RoundMapped(float v) {
  // With a centring factor of 0.5 halves go away from zero: -2.5 becomes ceil(-3.0) = -3 and 2.5
  // becomes floor(3.0) = 3. NaN fails the comparison and takes the floor path.
  if (v < 0.0f) {
    const float shifted = v - CurrentDisplayTitleValues().centringFactor;
    return std::ceil(shifted);
  }
  const float shifted = v + CurrentDisplayTitleValues().centringFactor;
  return std::floor(shifted);
}

}  // namespace

std::span<const rex::ppc::FuncMapping> DisplayGuestFunctions() {
  static constexpr rex::ppc::FuncMapping kFunctions[] = {
      {kSetBoardViewportAddress, 0, SetBoardViewportGuest},
  };
  return kFunctions;
}

// --- display options ---------------------------------------------------------------------------

DisplayOptionRecord& LiveDisplayOptions() { return g_live_options; }
DisplayOptionRecord& SavedDisplayOptions() { return g_saved_options; }
void SaveDisplayOptions() { g_saved_options = g_live_options; }
// Replaces the whole record, so a live word changed since the last save is lost.
void RestoreDisplayOptions() { g_live_options = g_saved_options; }
// Both records get the same words, so a restore straight after a reset changes nothing.
void ResetDisplayOptions() {
  g_live_options.words = CurrentDisplayTitleValues().displayOptions;
  g_saved_options.words = CurrentDisplayTitleValues().displayOptions;
}

void SetFrameParameterWord(uint32_t index, uint32_t value) {
  if (index >= kDisplayOptionWords) {
    rex::log::Warning(kBoardDisplayLog, "display option word {} does not exist; not written", index);
    return;
  }
  g_saved_options.words[index] = value;
}

// --- the viewport ------------------------------------------------------------------------------

void BoardDisplayObject::SetBoardViewport(float source_width, float source_height) {
  // Through the title address, so the host shell's override runs around the computation.
  if (rex::ppc::ResolveFunction(kSetBoardViewportAddress) == nullptr) {
    // With nothing registered at the address there is no override to run, and the result is the
    // same as that of the registered SetBoardViewportGuest.
    ComputeBoardViewport(source_width, source_height);
    return;
  }
  rex::ppc::PPCContext ctx{};
  // The callee gets the guest address of the image and leaves its results in that image; no
  // register is read back after the call.
  ctx.SetArg32(0, ImageAddress());
  ctx.f[1] = source_width;
  ctx.f[2] = source_height;
  rex::memory::GuestArena* arena = rex::memory::CurrentArena();
  rex::ppc::CallGuest(ctx, arena ? arena->base() : nullptr, kSetBoardViewportAddress);
}

// Takes the target size, fit flag and scaling mode from the image, so these must be set before the
// call. Fields are big-endian because guest code reads and writes them too.
void BoardDisplayObject::ComputeBoardViewport(float sw, float sh) {
  // A source that is not above 0 would store infinities and NaNs in every scale: the previous
  // viewport stands instead.
  if (!(sw > 0.0f && sh > 0.0f)) {
    // One warning per object: the flag is not cleared here, so a bad size repeated in every frame
    // does not flood the log.
    if (!sourceSizeLogged_)
      rex::log::Warning(kBoardDisplayLog, "board picture size {}x{} is not above 0; the viewport stays as it was", sw,
                        sh);
    sourceSizeLogged_ = true;
    return;
  }
  const rex::MutableByteView v = Image();
  const int32_t fill = LiveDisplayOptions().FillTarget();
  const float tw = v.BeF32(kViewportTargetWidth);
  const float th = v.BeF32(kViewportTargetHeight);
  // MapBoardPoint takes the source's centre from these two fields, so they must change together
  // with the scales.
  v.SetBeF32(kViewportSourceWidth, sw);
  v.SetBeF32(kViewportSourceHeight, sh);
  float sx = 0.0f, sy = 0.0f, ow = 0.0f, oh = 0.0f;
  if (v.U8(kViewportFitFlag) == 0 && fill != 0) {
    // The source width is not used here; the factor carries the source's proportions. With 384 /
    // 496, a 1280 target gives 1280 / 384 * 384 / 496 = 2.5806452, exactly the width.
    const float ratio = tw / sh;
    sx = sy = ratio * CurrentDisplayTitleValues().fitToWidthFactor;
    ow = tw;
    oh = sx * sh;
  } else {
    switch (v.Be32(kViewportScalingMode)) {
      case 1: {
        const float room = th - CurrentDisplayTitleValues().viewportMargin;
        sx = sy = room / sh;
        break;
      }
      case 2:
        sx = sy = CurrentDisplayTitleValues().fixedScale;
        break;
      case 3: {
        const float room_x = tw - CurrentDisplayTitleValues().viewportMargin;
        const float room_y = th - CurrentDisplayTitleValues().viewportMargin;
        sx = room_x / sw;
        sy = room_y / sh;
        break;
      }
      // Takes mode 0 and every value above 3. A 720 target and a 384 source with factor 1 give
      // 1.875.
      default: {
        const float ratio = th / sh;
        sx = sy = ratio * CurrentDisplayTitleValues().heightFactor;
        break;
      }
    }
    // The output becomes the whole target while the scales stay those of the mode; the aspect
    // factor below records the difference in proportions.
    if (fill != 0) {
      ow = tw;
      oh = th;
    } else {
      ow = sx * sw;
      oh = sy * sh;
    }
  }
  // Negative when the picture is larger than the target: 720 - 768 = -48, which centres to an
  // offset of -24.
  const float free_x = tw - ow;
  const float free_y = th - oh;
  float aspect = 1.0f;
  if (fill != 0) {
    // Compares the vertical stretch with the horizontal one: 720 * 496 / (1280 * 384) = 0.7265625.
    // It comes to 1 when both axes are stretched equally, as in the fit-to-width case.
    const float a = oh * sw;
    const float b = ow * sh;
    aspect = a / b;
  }
  v.SetBeF32(kViewportScaleX, sx);
  v.SetBeF32(kViewportScaleY, sy);
  v.SetBeF32(kViewportOutputWidth, ow);
  v.SetBeF32(kViewportOutputHeight, oh);
  v.SetBeF32(kViewportOffsetX, free_x * CurrentDisplayTitleValues().centringFactor);
  v.SetBeF32(kViewportOffsetY, free_y * CurrentDisplayTitleValues().centringFactor);
  v.SetBeF32(kViewportAspectFactor, aspect);
}

void SetBoardViewport(BoardDisplay* display, float source_width, float source_height) {
  if (display != nullptr) display->SetBoardViewport(source_width, source_height);
}

float* MapBoardPoint(float* out, const BoardDisplayObject& display, const float* point) {
  const rex::MutableByteView v = display.Image();
  const float source[2] = {v.BeF32(kViewportSourceWidth), v.BeF32(kViewportSourceHeight)};
  const float scale[2] = {v.BeF32(kViewportScaleX), v.BeF32(kViewportScaleY)};
  const float target[2] = {v.BeF32(kViewportTargetWidth), v.BeF32(kViewportTargetHeight)};
  float mapped[2];
  for (int axis = 0; axis < 2; ++axis) {
    // Scaling runs around the centres, so the stored offsets are not needed: x = 0 of a 496 source
    // at 1.875 on a 1280 target gives (0 - 248) * 1.875 + 640 = 175, the same as the left offset.
    const float centre = source[axis] * CurrentDisplayTitleValues().centringFactor;
    const float a = point[axis] - centre;
    const float b = target[axis] * CurrentDisplayTitleValues().centringFactor;
    const float scaled = a * scale[axis];
    mapped[axis] = RoundMapped(scaled + b);
  }
  out[0] = mapped[0];
  out[1] = mapped[1];
  return out;
}

void SetScreenViewport(const float* rectangle) {
  float r[4];
  if (rectangle != nullptr) {
    for (int i = 0; i < 4; ++i) r[i] = rectangle[i];
  } else {
    const render::VideoModeRecord mode = render::GetDisplayModeRecord();
    r[0] = 0.0f;
    r[1] = 0.0f;
    r[2] = static_cast<float>(static_cast<int32_t>(mode.width));
    r[3] = static_cast<float>(static_cast<int32_t>(mode.height));
  }
  // Truncation goes toward zero, so -0.5 becomes 0 and -7.9 becomes -7; NaN gives 0 and values out
  // of range stop at the int32 limits.
  render::SetViewportRect(rex::TruncateToInt32(r[0]), rex::TruncateToInt32(r[1]), rex::TruncateToInt32(r[2]), rex::TruncateToInt32(r[3]));
}

}  // namespace title::display
