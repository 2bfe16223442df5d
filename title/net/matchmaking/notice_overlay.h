// The notice overlay: a small always-running task that lays one of four notice kinds over the
// game picture while a game, a match or a screen is set up or torn down.
//   kind 0  nothing
//   kind 1  a filled rectangle over the picture area (sized by the layout setting)
//   kind 2  one animated picture (the back picture, draw slot 1)
//   kind 3  two animated pictures (the front picture at draw slot 23 over the back one)
// The pictures are registered scene objects and draw themselves; the task draws only kind 1.
//
// One static instance, built by its row of the initialiser table and started and ended by the
// application's start and release. Outside its lifetime the entry points of title/net/net.h
// report the call (title/base/outside_lifetime.h) and do nothing; IsNoticeOverlayIdle
// answers 0.
// Main thread only.
#pragma once

#include <cstdint>

#include "title/base/tasks.h"

namespace title::net {

inline constexpr uint32_t kNoticeSettled = 2;

class NoticeOverlay final : public base::Task {
 public:
  uint8_t OnStart() override;   // NoticeOverlayStart
  uint8_t OnUpdate() override;  // NoticeOverlayUpdate
  uint8_t OnEnd() override;     // NoticeOverlayRelease
  void OnDraw() override;       // DrawNoticeOverlay

  uint32_t state = kNoticeSettled;  // 0 and 1 occur only inside the update
  uint32_t backObject = 0;          // scene object at draw slot 1 (kinds 2 and 3), 0 = none
  uint32_t frontObject = 0;         // scene object at draw slot 23 (kind 3), 0 = none
  uint32_t kind = 0;
  uint32_t spare = 0;
  uint8_t requestPending = 0;  // from a switch of kind until the next update
};

// The row of the initialiser table (state 2, everything else 0) and its exit function.
void ConstructNoticeOverlay();
void DestroyNoticeOverlay();
// The static instance; null outside the row's lifetime.
NoticeOverlay* GetNoticeOverlay();

uint8_t NoticeOverlayStart(NoticeOverlay& overlay);
uint8_t NoticeOverlayUpdate(NoticeOverlay& overlay);
uint8_t NoticeOverlayRelease(NoticeOverlay& overlay);
void DrawNoticeOverlay(NoticeOverlay& overlay);
// Switches to kind 0..3 (a kind above 3 shows nothing, as 0); the kind already shown changes
// nothing and raises no request.
void ShowNoticeOverlay(NoticeOverlay& overlay, uint32_t kind);
// 1 while a switch waits for the next update or the state is not settled.
uint8_t GetNoticeOverlayState(const NoticeOverlay& overlay);

// The kind-1 rectangle for a display of width x height under the layout setting (2: the whole
// display; others: display-high, by the aspect factor wide, centred; 0 also scaled).
struct NoticeRect {
  float x = 0.0f, y = 0.0f, width = 0.0f, height = 0.0f;
};
NoticeRect ComputeNoticeRect(uint32_t display_width, uint32_t display_height, int32_t layout);

}  // namespace title::net
