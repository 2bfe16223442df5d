// The deferred 2D draw queue, its overlay pass and the 2D screen-space record.
#include <fmt/format.h>

#include <cstdio>
#include <new>

#include "rex/app/app.h"
#include "rex/hid/pad_script.h"
#include "title/base/unicode.h"
#include "title/memory/memory.h"
#include "title/frontend/frontend_log.h"
#include "title/frontend/overlay/overlay.h"
#include "title/frontend/overlay/overlay_constants.h"
#include "title/render/render.h"

namespace title::frontend {
namespace {

// Static storage of the title's one queue; its row of the initialiser table builds it.
alignas(DrawQueue) constinit unsigned char g_queue_storage[sizeof(DrawQueue)] = {};
// Null before BuildDrawQueue and after DestroyDrawQueue; the functions below test it and stay
// callable in both states.
constinit DrawQueue* g_queue = nullptr;
constinit ScreenSpace2D g_screen_space{};
OverlayRenderCalls g_render_calls;
std::vector<QueuedText> g_texts;  // the texts of the items queued since the last clear

// Heap kind of the title's new, whose free batch brackets the clear.
constexpr uint32_t kObjectHeapKind = 7;

// The render area's display passes draw layers 0 and 1 through this table.
constinit const render::OverlayPassServices kOverlayPass{.drawOverlayPass = DrawOverlayPass};

}  // namespace

DrawQueue* GetDrawQueue() { return g_queue; }

void BuildDrawQueue() { BuildDrawQueue(g_render_calls); }

void InstallOverlayPassServices() { render::SetOverlayPassServices(&kOverlayPass); }

// Builds in the static storage, so nothing is allocated for the queue object itself. A second call
// keeps the existing queue and ignores the calls passed in.
void BuildDrawQueue(OverlayRenderCalls& calls) {
  if (g_queue == nullptr) g_queue = ::new (static_cast<void*>(g_queue_storage)) DrawQueue(calls);
}

// Without a queue the default calls answer, so DrawOverlayPass can still reset the render state.
OverlayRenderCalls& OverlayCalls() { return g_queue != nullptr ? *g_queue->calls : g_render_calls; }

void ConstructDrawQueue() {
  BuildDrawQueue();
  rex::hid::SetTextCapture(WriteQueuedTexts);
  rex::app::RegisterExitFunction(DestroyDrawQueue);
}

// The text capture is removed before the queue goes. The destructor is called by hand because the
// object lives in static storage and must not be deleted. A repeated call returns at once.
void DestroyDrawQueue() {
  if (g_queue == nullptr) return;
  rex::hid::SetTextCapture({});
  g_queue->~DrawQueue();
  g_queue = nullptr;
  g_texts = {};
}

void NoteQueuedText(QueuedText text) {
  if (g_queue != nullptr) g_texts.push_back(std::move(text));
}

const std::vector<QueuedText>& QueuedTexts() { return g_texts; }

// Writes one line per text: x, y, width, height, slot, a tab, then the text in UTF-8. On failure
// error is written without a null check, so callers must pass a string.
bool WriteQueuedTexts(const std::string& path, std::string* error) {
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (f == nullptr) {
    *error = fmt::format("cannot open {} for writing", path);
    return false;
  }
  for (const QueuedText& t : g_texts) {
    // Positions are scaled to a 1280 x 720 screen: in a 640 wide mode x = 100 is written as 200. A
    // mode size of zero or less leaves the values unscaled.
    const float sx = t.modeWidth > 0.0f ? 1280.0f / t.modeWidth : 1.0f;
    const float sy = t.modeHeight > 0.0f ? 720.0f / t.modeHeight : 1.0f;
    // The first conversion only measures, and one byte is added for the terminator; the resize
    // after the second cuts the string back to the bytes written.
    const uint32_t size = base::Utf16ToUtf8String(nullptr, t.text.c_str(), 0) + 1;
    std::string utf8(size, '\0');
    utf8.resize(base::Utf16ToUtf8String(utf8.data(), t.text.c_str(), size));
    fmt::print(f, "{:.1f} {:.1f} {:.1f} {:.1f} {}\t{}\n", t.x * sx, t.y * sy, t.width * sx, t.height * sy, t.slot, utf8);
  }
  // Buffered output may fail as late as the close, so its result decides success.
  const bool ok = std::fclose(f) == 0;
  if (!ok) *error = fmt::format("cannot write {}", path);
  return ok;
}

void ConstructScreenSpace2D() { g_screen_space = ScreenSpace2D{}; }

size_t CountQueuedItems() {
  size_t n = 0;
  if (g_queue != nullptr)
    for (const auto& list : g_queue->lists) n += list.size();
  return n;
}

// Takes over the item: it ends up either in a list, to be destroyed by ClearDrawQueue, or
// destroyed here when refused. The caller must not use it after a refusal.
void AddToDrawQueue(OverlayItem* item, int32_t slot, int32_t layer_offset, int32_t layer) {
  if (item == nullptr) return;
  // A layer of -1 means the queue's base layer; the offset is added in either case.
  const int32_t base = g_queue != nullptr ? g_queue->baseLayer : kDrawQueueBaseLayer;
  // Wrapping sums: an effective layer far outside 0..2 is refused like any other.
  const int32_t effective = static_cast<int32_t>(static_cast<uint32_t>(layer == -1 ? base : layer) +
                                                 static_cast<uint32_t>(layer_offset));
  if (g_queue == nullptr || slot < 0 || slot >= kDrawQueueSlots || effective < 0 ||
      effective >= kDrawQueueLayers) {
    rex::log::Warning(kFrontendLog, "overlay item for layer {} slot {} not queued: {}", effective, slot,
                      g_queue == nullptr ? "there is no draw queue" : "outside the queue's 3 x 32 lists");
    DestroyOverlayItem(item, 1);
    return;
  }
  // The lists lie layer by layer, 32 slots each: layer 2, slot 5 is list 2 * 32 + 5 = 69.
  g_queue->lists[static_cast<size_t>(effective * kDrawQueueSlots + slot)].push_back(item);
}

// Draws one layer in slot order, and within a slot in the order of queueing, so later items cover
// earlier ones. Items stay queued afterwards; ClearDrawQueue removes them. A layer outside the
// queue draws nothing but still resets the states.
void DrawOverlayPass(uint32_t layer) {
  ResetOverlayRenderStates();
  OverlayCalls().SelectMatrixStack(kMatrixStackModelView);
  OverlayCalls().LoadIdentityMatrix();
  if (g_queue != nullptr && layer < static_cast<uint32_t>(kDrawQueueLayers)) {
    for (int32_t slot = 0; slot < kDrawQueueSlots; ++slot) {
      // An item's draw queues nothing, so the list does not change while it is walked.
      for (OverlayItem* item : g_queue->lists[layer * kDrawQueueSlots + static_cast<uint32_t>(slot)])
        if (item != nullptr) item->Draw();
    }
  }
  ResetOverlayRenderStates();
}

// The items are destroyed before their list is emptied, as the list holds bare pointers. The texts
// go in the same step so that a capture never lists texts of items already gone.
void ClearDrawQueue() {
  memory::BeginBatchedFree(kObjectHeapKind);
  if (g_queue != nullptr) {
    for (auto& list : g_queue->lists) {
      for (OverlayItem* item : list)
        if (item != nullptr) DestroyOverlayItem(item, 1);
      list.clear();
    }
  }
  g_texts.clear();
  memory::EndBatchedFree(kObjectHeapKind);
}

void ClearDrawQueueOnRelease() { ClearDrawQueue(); }

void SetUp2DScreenSpace() {
  const render::VideoModeRecord r = render::GetDisplayModeRecord();
  g_screen_space.displayModeIndex = r.index;
  g_screen_space.x = 0.0f;
  g_screen_space.y = 0.0f;
  // The size passes through int32_t, so it is read as a signed number before it becomes a float.
  g_screen_space.width = static_cast<float>(static_cast<int32_t>(r.width));
  g_screen_space.height = static_cast<float>(static_cast<int32_t>(r.height));
}

const ScreenSpace2D& GetScreenSpace2D() { return g_screen_space; }

}  // namespace title::frontend
