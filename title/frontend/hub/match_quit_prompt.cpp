// The leave watcher of a console that watches a match: cancel, and an accepted invite unless
// leaving is refused, put a leave question; with leaving refused cancel only shows a notice.
#include <new>

#include "title/board/board.h"
#include "title/frontend/hub/online_flow_constants.h"
#include "title/frontend/hub/online_flow_screens.h"
#include "title/frontend/menus/menus.h"
#include "title/live/live.h"

namespace title::frontend {
namespace {

alignas(MatchQuitPrompt) unsigned char g_storage[sizeof(MatchQuitPrompt)];
MatchQuitPrompt* g_prompt = nullptr;

}  // namespace

uint8_t MatchQuitPrompt::OnStart() {
  inviteSeen = 0;
  InitDialogTask(dialog);
  return 1;
}

bool IsLeaveConfirmed(const MatchQuitPrompt& watcher) {
  return base::IsTaskAlive(watcher) != 0 && watcher.refuseLeave == 0 && GetDialogAnswer(watcher.dialog) == 0;
}

// Never ends by itself: a confirmed answer stays readable until the flow ends the watcher.
uint8_t MatchQuitPrompt::OnUpdate() {
  if (base::IsTaskListed(dialog) != 0) return 0;
  if (IsLeaveConfirmed(*this)) return 0;
  if (inviteSeen != 0) {
    // The invite question was declined: that invite goes, whoever's it is.
    live::PopPendingInvite();
    inviteSeen = 0;
  }
  const bool cancel = board::FindSidePressingCancel() >= 0;
  if (refuseLeave == 0) inviteSeen = live::HasPendingInviteFor(-1) ? 1 : 0;
  if (!cancel && inviteSeen == 0) return 0;
  InitDialogTask(dialog);
  dialog.drawSlotBase = kFlowDialogPriority;
  base::StartTask(dialog, kMatchQuitDialogTaskName);
  dialog.inputSideMode = 0;
  if (refuseLeave != 0) {
    dialog.message = MessageTextOrEmpty(kLeaveRefusedTextId);
    return 0;
  }
  int32_t id = kLeaveQuestionTextId;
  if (inviteSeen != 0)
    id = live::HasPendingInviteFor(live::GetActiveUserIndex()) ? kLeaveForOwnInviteTextId : kLeaveForInviteTextId;
  dialog.message = MessageTextOrEmpty(id);
  SetDialogAnswer(dialog, 1);
  return 0;
}

uint8_t MatchQuitPrompt::OnEnd() {
  base::EndTask(dialog);
  return 1;
}

MatchQuitPrompt* MatchQuitPromptObject() { return g_prompt; }

void ConstructMatchQuitPrompt() {
  if (g_prompt != nullptr) return;
  g_prompt = ::new (static_cast<void*>(g_storage)) MatchQuitPrompt();
}

void DestroyMatchQuitPrompt() {
  if (g_prompt == nullptr) return;
  g_prompt->~MatchQuitPrompt();
  g_prompt = nullptr;
}

}  // namespace title::frontend
