/*
 * Draws a frame as a fixed row of pass objects held in the slots of one DisplaySingleton.
 * CreateDisplaySingleton builds the singleton, fills the slots through RenderPassFactory and
 * prepares the render target set; DrawDisplayPasses then runs the passes in slot order and times
 * each, and DestroyDisplaySingleton takes it down. The board picture and the overlays are drawn
 * through service tables set from outside, and a drawing entry that is null draws nothing. The
 * shared state is in plain file-level pointers without locking, used by the passes and these
 * functions alike.
 */
#include "title/render/resources/display_passes.h"

#include <new>

#include "title/base/tasks.h"
#include "title/base/upper_table.h"
#include "title/memory/memory.h"
#include "title/render/device/render_device.h"
#include "title/render/resources/resources_constants.h"

namespace title::render {
namespace {

constinit DisplaySingleton* g_singleton = nullptr;
// Obtained from GetRenderTargetSet in CreateDisplaySingleton. A non-null value does not prove that
// the set still exists, so DestroyDisplaySingleton compares it with the current one before the
// release.
constinit RenderTargetSet* g_target_set = nullptr;
constinit const BoardPictureServices* g_board_picture = nullptr;
constinit const OverlayPassServices* g_overlay = nullptr;

constexpr base::UpperSlot<BoardPictureServices> kBoardPictureSlots[] = {
    ZQR_UPPER_SLOT(BoardPictureServices, drawBoardFrame), ZQR_UPPER_SLOT(BoardPictureServices, drawBoardForeground),
    ZQR_UPPER_SLOT(BoardPictureServices, copyCameraMatrix)};
// A slot added to the struct but not to the list stops the build here, so AddUnfilledUpperSlots
// cannot overlook it.
static_assert(base::NamesEverySlot<BoardPictureServices>(kBoardPictureSlots));
constexpr base::UpperSlot<OverlayPassServices> kOverlayPassSlots[] = {
    ZQR_UPPER_SLOT(OverlayPassServices, drawOverlayPass)};
static_assert(base::NamesEverySlot<OverlayPassServices>(kOverlayPassSlots));

void DrawBoardFrame() {
  if (g_board_picture != nullptr && g_board_picture->drawBoardFrame != nullptr) g_board_picture->drawBoardFrame();
}

void DrawBoardForeground() {
  if (g_board_picture != nullptr && g_board_picture->drawBoardForeground != nullptr) {
    g_board_picture->drawBoardForeground();
  }
}

void CopyCameraMatrix(float* destination, uint32_t which) {
  if (g_board_picture != nullptr && g_board_picture->copyCameraMatrix != nullptr) {
    g_board_picture->copyCameraMatrix(destination, which);
    return;
  }
  // The caller's array is uninitialised, so it has to be filled even without a service; sixteen
  // zeros then become the projection matrix.
  for (int i = 0; i < 16; ++i) destination[i] = 0.0f;
}

void DrawOverlayPass(uint32_t layer) {
  if (g_overlay != nullptr && g_overlay->drawOverlayPass != nullptr) g_overlay->drawOverlayPass(layer);
}

// Steps 2-8 of the overlay passes: the camera matrix of `which` as the projection, identity
// modelview, the queued 2D items of `layer`, with depth test off and blending on around them.
void DrawOverlayLayer(uint32_t which, uint32_t layer) {
  DisableCapability(141);
  EnableCapability(172);
  SetActiveTextureUnit(kTextureUnitBase);
  BindTextureObject(286, 0);
  SelectMatrixStack(kMatrixModeProjection);
  float camera[16];
  CopyCameraMatrix(camera, which);
  LoadMatrix(camera);
  SelectMatrixStack(kMatrixModeModelView);
  LoadIdentityMatrix();
  DrawOverlayPass(layer);
  SetActiveTextureUnit(kTextureUnitBase);
  BindTextureObject(286, 0);
  // The earlier state is not saved: whatever it was, the function leaves blending off and the
  // depth test on, and it does not put the matrices back.
  DisableCapability(172);
  EnableCapability(141);
}

template <class Pass>
SharedObject* NewPass() {
  return memory::TitleNew<Pass>();
}

}  // namespace

// The pointer is kept and nothing is copied, so the table must live as long as it is set; null
// takes the service away.
void SetBoardPictureServices(const BoardPictureServices* services) { g_board_picture = services; }
void SetOverlayPassServices(const OverlayPassServices* services) { g_overlay = services; }

void AddUnfilledUpperSlots(std::vector<std::string>& unfilled) {
  base::AddUnfilledSlots("BoardPictureServices", g_board_picture, kBoardPictureSlots, unfilled);
  base::AddUnfilledSlots("OverlayPassServices", g_overlay, kOverlayPassSlots, unfilled);
}

DisplaySingleton* DisplaySingletonInstance() { return g_singleton; }
RenderTargetSet* DisplayTargetSet() { return g_target_set; }

// --- the passes ------------------------------------------------------------------------------

void ClearPass::Draw() {
  uint32_t colour = 0;
  GetBackgroundColorWord(&colour);
  constexpr float kScale = 1.0f / 255.0f;
  // Red is the top byte, then green, then blue; the low byte is ignored and alpha is cleared to 0.
  // 0xFF800040 gives red 1.0, green 0.502 and blue 0.
  SetClearColor(static_cast<float>((colour >> 24) & 0xFF) * kScale, static_cast<float>((colour >> 16) & 0xFF) * kScale,
                static_cast<float>((colour >> 8) & 0xFF) * kScale, 0.0f);
  SetDepthGroupFloat(kDepthClearValue);
  ClearRenderBuffers(0x4100);
}

void TargetSetBeginPass::Draw() { BeginRenderToTargetSet(g_target_set); }

void BoardPicturePass::Draw() { DrawBoardFrame(); }

void TargetSetEndPass::Draw() {
  EndRenderToTargetSet(g_target_set);
  DrawTargetSetComposite(g_target_set);
}

void OverlayPass::Draw() {
  DrawBoardForeground();
  DrawOverlayLayer(0, 0);
}

void OverlayOnlyPass::Draw() { DrawOverlayLayer(1, 1); }

// --- the singleton -----------------------------------------------------------------------------

void RenderPassFactory(SharedRef* out, uint32_t kind) {
  SharedObject* pass = nullptr;
  switch (kind) {
    case kClearPassSlot: pass = NewPass<ClearPass>(); break;
    case kTargetSetBeginPassSlot: pass = NewPass<TargetSetBeginPass>(); break;
    case kBoardPicturePassSlot: pass = NewPass<BoardPicturePass>(); break;
    case kTargetSetEndPassSlot: pass = NewPass<TargetSetEndPass>(); break;
    case kOverlayPassSlot: pass = NewPass<OverlayPass>(); break;
    case kOverlayOnlyPassSlot: pass = NewPass<OverlayOnlyPass>(); break;
    default:
      *out = SharedRef{};
      return;
  }
  out->object = pass;
  MakeSharedRef(&out->block, pass);
}

DisplaySingleton* ConstructDisplaySingleton(void* memory) {
  DisplaySingleton* singleton = ::new (memory) DisplaySingleton();
  for (uint32_t i = 0; i < kDisplayPassSlots; ++i) {
    SharedRef temporary;
    RenderPassFactory(&temporary, i);
    AssignSharedRef(singleton->slots[i], temporary);
    // Gives back the temporary's use, which leaves the slot as the pass's holder.
    if (temporary.block != nullptr) memory::ReleaseSharedRef(temporary.block);
  }
  return singleton;
}

void CreateDisplaySingleton() {
  if (g_singleton != nullptr) return;
  const uint32_t block = memory::OperatorNew(sizeof(DisplaySingleton));
  g_singleton = ConstructDisplaySingleton(memory::HostPointer(block));
  const VideoModeRecord display = GetDisplayModeRecord();
  const VideoModeRecord render = GetSecondModeRecord();
  g_target_set = GetRenderTargetSet();
  CallInitDisplayTargets(g_target_set, static_cast<int32_t>(display.width), static_cast<int32_t>(display.height),
                         static_cast<int32_t>(render.width), static_cast<int32_t>(render.height));
}

void ReleaseDisplayPasses(DisplaySingleton* singleton) {
  // Last slot first. The test comes before the decrement, so slot 0 is handled too and the loop
  // still ends with an unsigned counter.
  for (uint32_t i = kDisplayPassSlots; i-- > 0;) {
    if (singleton->slots[i].block == nullptr) continue;
    memory::ReleaseSharedRef(singleton->slots[i].block);
    singleton->slots[i].block = nullptr;
  }
}

void DestroyDisplaySingleton() {
  // The set is released only when one was obtained (and still exists).
  if (g_target_set != nullptr && g_target_set == CurrentRenderTargetSet()) ReleaseRenderTargetSet(g_target_set);
  if (g_singleton == nullptr) return;
  ReleaseDisplayPasses(g_singleton);
  DisplaySingleton* singleton = g_singleton;
  // Cleared before the destructor runs, so DisplaySingletonInstance no longer returns an object
  // that is being taken apart.
  g_singleton = nullptr;
  singleton->~DisplaySingleton();
  memory::OperatorDelete(memory::GuestAddressOf(singleton));
}

void DrawDisplayPassesTimed(DisplaySingleton* singleton) {
  base::Stopwatch stopwatch;
  base::StartStopwatch(stopwatch);
  for (uint32_t i = 0; i < kDisplayPassSlots; ++i) {
    SharedRef& slot = singleton->slots[i];
    if (slot.object == nullptr) continue;
    // Read again for each pass, so drawMicros holds the time of that pass alone and not the sum so
    // far.
    base::ReadTickCounter(&stopwatch.start);
    // Kept in a local, because Draw could change the slot; the same block that was taken must be
    // released.
    memory::SharedRefBlock* block = slot.block;
    TakeSharedRefUse(block);  // the pass outlives its own Draw
    auto* pass = static_cast<RenderPass*>(static_cast<SharedObject*>(slot.object));
    pass->Draw();
    pass->drawMicros = base::ElapsedMicros(stopwatch);
    if (block != nullptr) memory::ReleaseSharedRef(block);
  }
}

void DrawDisplayPasses() {
  // Without a render device (its start-up failed) there is nothing to draw on.
  if (OwnedDevice() == nullptr && DevicePointers().sharedDevice == nullptr) return;
  if (g_singleton != nullptr) DrawDisplayPassesTimed(g_singleton);
}

}  // namespace title::render
