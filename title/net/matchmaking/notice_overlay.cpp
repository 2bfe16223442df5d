// The notice overlay task and its entry points (see notice_overlay.h).
#include "title/net/matchmaking/notice_overlay.h"

#include <new>

#include "title/base/outside_lifetime.h"
#include "title/frontend/frontend.h"
#include "title/live/live.h"
#include "title/net/net.h"
#include "title/net/net_constants.h"
#include "title/net/net_values.h"
#include "title/render/render.h"

namespace title::net {

namespace {

// Keeps one overlay object in static storage, reached through a single pointer that is null until
// construction and again after destruction. A switch of kind swaps the scene pictures at once and
// raises a request, which the next update clears as it settles the state. The draw hook reads that
// state and the kind to decide whether to queue a rectangle. Construction has to come before the
// task is started.
alignas(NoticeOverlay) unsigned char g_storage[sizeof(NoticeOverlay)];
NoticeOverlay* g_overlay = nullptr;

constexpr int32_t kNoticeVideoMode = 13;

// Zeroing each handle makes a repeated call harmless: the end of the task and the destruction can
// both come here, and each picture is released once.
void ReleasePictures(NoticeOverlay& o) {
  if (o.backObject != 0) frontend::ReleaseSceneObject(o.backObject);
  o.backObject = 0;
  if (o.frontObject != 0) frontend::ReleaseSceneObject(o.frontObject);
  o.frontObject = 0;
}

uint32_t CreatePicture(uint32_t item, uint32_t flags, int32_t slot) {
  frontend::SceneObjectDesc desc;
  frontend::InitSceneObjectDesc(&desc);
  desc.itemId = kNoticePictureResource;
  desc.trackId = item;
  desc.startMarkerId = 0xFFFFFFFFu;
  desc.endMarkerId = 0xFFFFFFFFu;
  desc.flags = flags;
  desc.drawSlot = slot;
  desc.layoutVideoMode = kNoticeVideoMode;
  return frontend::CreateSceneObject(&desc);
}

void ShowKind(uint32_t kind, const char* name) {
  if (g_overlay == nullptr) {
    base::OutsideLifetime(name);
    return;
  }
  ShowNoticeOverlay(*g_overlay, kind);
}

}  // namespace

uint8_t NoticeOverlay::OnStart() { return NoticeOverlayStart(*this); }
uint8_t NoticeOverlay::OnUpdate() { return NoticeOverlayUpdate(*this); }
uint8_t NoticeOverlay::OnEnd() { return NoticeOverlayRelease(*this); }
void NoticeOverlay::OnDraw() { DrawNoticeOverlay(*this); }

void ConstructNoticeOverlay() {
  // A second call keeps the existing object and its handles.
  if (g_overlay == nullptr) g_overlay = ::new (static_cast<void*>(g_storage)) NoticeOverlay();
}

void DestroyNoticeOverlay() {
  if (g_overlay == nullptr) return;
  // Has to run before the destructor, as the handles are read from the object.
  ReleasePictures(*g_overlay);
  g_overlay->~NoticeOverlay();
  g_overlay = nullptr;
}

NoticeOverlay* GetNoticeOverlay() { return g_overlay; }

// Clears the handles without releasing them, so pictures still held must be released first, as
// NoticeOverlayRelease does.
uint8_t NoticeOverlayStart(NoticeOverlay& o) {
  o.state = kNoticeSettled;
  o.backObject = 0;
  o.frontObject = 0;
  o.kind = 0;
  o.spare = 0;
  o.requestPending = 0;
  return 1;
}

uint8_t NoticeOverlayUpdate(NoticeOverlay& o) {
  if (o.requestPending != 0) {
    // Callers see the busy phase through requestPending, since state is back at kNoticeSettled
    // when this returns.
    o.requestPending = 0;
    o.state = 0;
  }
  // 0 passes through 1 to the settled state within the same update.
  while (o.state < kNoticeSettled) ++o.state;
  if (o.state > kNoticeSettled) o.state = kNoticeSettled;
  return 0;
}

uint8_t NoticeOverlayRelease(NoticeOverlay& o) {
  ReleasePictures(o);
  o.OnStart();
  return 1;
}

// With an aspect of 1.5 and a centring of 0.5, say, layout 1 on 1280 x 720 gives width 1080 and x
// = (1280 - 1080) * 0.5 = 100. On 1280 x 1024 the width is 1536 and x is -128, so the rectangle
// overhangs both sides equally.
NoticeRect ComputeNoticeRect(uint32_t display_width, uint32_t display_height, int32_t layout) {
  const float w = static_cast<float>(display_width);
  const float h = static_cast<float>(display_height);
  const NetTitleValues& v = CurrentNetTitleValues();
  NoticeRect r;
  if (layout == 2) {
    r.x = v.noticeOrigin;
    r.y = v.noticeOrigin;
    r.width = w;
    r.height = h;
    return r;
  }
  r.height = h;
  r.width = h * v.noticeAspect;
  if (layout == 0) {
    r.width = r.width * v.noticeLayout0Scale;
    r.height = r.height * v.noticeLayout0Scale;
  }
  r.x = (w - r.width) * v.noticeCentring;
  r.y = (h - r.height) * v.noticeCentring;
  return r;
}

void DrawNoticeOverlay(NoticeOverlay& o) {
  if (o.state != kNoticeSettled || o.kind != 1) return;
  const render::VideoModeRecord display = render::GetDisplayModeRecord();
  // Display size and layout are read at each draw, so a changed setting moves the rectangle
  // without a new switch.
  const NoticeRect rect = ComputeNoticeRect(display.width, display.height, live::GetStoredOptions().Word(0));
  frontend::RectDrawParams params;
  params.x = rect.x;
  params.y = rect.y;
  params.width = rect.width;
  params.height = rect.height;
  params.blendMode = 0;
  for (int i = 0; i < 4; ++i) params.colour[i] = CurrentNetTitleValues().noticeColour[static_cast<size_t>(i)];
  // Measured on the display itself, so drawn as it stands: laid out in another mode, it would be
  // scaled again about the centre and leave the picture's edges bare on a display of another size.
  params.videoMode = frontend::kDisplayModePixels;
  frontend::QueueRectItem(params, 1, 0, -1);
}

void ShowNoticeOverlay(NoticeOverlay& o, uint32_t kind) {
  // Done before the comparison, so kind 7 while 0 is shown counts as no change.
  if (kind > 3) kind = 0;
  if (kind == o.kind) return;
  // The old handles must go before new ones overwrite them. Going from 3 to 2 therefore also
  // builds a fresh back picture.
  ReleasePictures(o);
  if (kind == 3) o.frontObject = CreatePicture(kNoticeFrontItem, frontend::kSceneLoop, 23);
  if (kind == 2 || kind == 3) o.backObject = CreatePicture(kNoticeBackItem, frontend::kSceneHoldAtEnd, 1);
  o.kind = kind;
  o.requestPending = 1;
}

uint8_t GetNoticeOverlayState(const NoticeOverlay& o) {
  return o.requestPending != 0 || o.state != kNoticeSettled ? 1 : 0;
}

// --- the entry points of title/net/net.h ----------------------------------------------------------

void StartNoticeOverlay() {
  if (g_overlay == nullptr) {
    base::OutsideLifetime("StartNoticeOverlay");
    return;
  }
  base::StartTask(*g_overlay, kNoticeOverlayTaskName);
}

void KillNoticeOverlay() {
  if (g_overlay == nullptr) {
    base::OutsideLifetime("KillNoticeOverlay");
    return;
  }
  // The task can stay listed for some frames after this; the tests step frames until it is
  // unlisted before destroying the overlay.
  base::EndTask(*g_overlay);
}

void ShowNoticeKind0() { ShowKind(0, "ShowNoticeKind0"); }
void ShowNoticeKind1() { ShowKind(1, "ShowNoticeKind1"); }
void ShowNoticeKind2() { ShowKind(2, "ShowNoticeKind2"); }
void ShowNoticeKind3() { ShowKind(3, "ShowNoticeKind3"); }

uint8_t IsNoticeOverlayIdle() {
  if (g_overlay == nullptr) return static_cast<uint8_t>(base::OutsideLifetime("IsNoticeOverlayIdle"));
  // Kind 0 never counts as idle, even when settled, so a caller waiting for 1 after
  // ShowNoticeKind0 would wait until another kind is shown.
  return GetNoticeOverlayState(*g_overlay) == 0 && g_overlay->kind != 0 ? 1 : 0;
}

}  // namespace title::net
