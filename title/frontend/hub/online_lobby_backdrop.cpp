// The backdrop of online play: its window, the background window under the online screens, the
// menu music and the storage events while it runs.
#include <new>

#include "title/frontend/hub/online_flow_constants.h"
#include "title/frontend/hub/online_flow_screens.h"
#include "title/live/live.h"
#include "title/sound/sound.h"

namespace title::frontend {
namespace {

alignas(OnlineLobbyBackdrop) unsigned char g_storage[sizeof(OnlineLobbyBackdrop)];
OnlineLobbyBackdrop* g_backdrop = nullptr;

}  // namespace

uint8_t OnlineLobbyBackdrop::OnStart() {
  InitWindow(window1);
  InitWindow(window2);
  InitWindow(window3);
  SetWindowPriority(window3, kBackdropWindowPriority);
  OpenWindow(window3, kBackdropWindowKind);
  SetWindowPriority(window1, kOnlineBackgroundWindowPriority);
  OpenWindow(window1, kOnlineBackgroundWindowKind);
  live::SetStorageEventsEnabled(1);
  sound::ResumeMenuMusic();
  return 1;
}

uint8_t OnlineLobbyBackdrop::OnUpdate() {
  UpdateWindow(window1);
  UpdateWindow(window2);
  UpdateWindow(window3);
  sound::UpdateMenuMusic();
  return 0;
}

uint8_t OnlineLobbyBackdrop::OnEnd() {
  ResetWindow(window1);
  ResetWindow(window2);
  ResetWindow(window3);
  return 1;
}

// The windows are scene objects of their own: the backdrop queues nothing.
void OnlineLobbyBackdrop::OnDraw() {}

OnlineLobbyBackdrop* OnlineLobbyBackdropObject() { return g_backdrop; }

void ConstructOnlineLobbyBackdrop() {
  if (g_backdrop != nullptr) return;
  g_backdrop = ::new (static_cast<void*>(g_storage)) OnlineLobbyBackdrop();
}

void DestroyOnlineLobbyBackdrop() {
  if (g_backdrop == nullptr) return;
  g_backdrop->~OnlineLobbyBackdrop();
  g_backdrop = nullptr;
}

}  // namespace title::frontend
