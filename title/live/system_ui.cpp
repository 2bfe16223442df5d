// The system UI request: one of the platform's own interfaces for the active user, opened by
// one task at a time, which waits until the system UI has been shown and has gone again.
#include <new>

#include "platform/xam/xam.h"
#include "title/live/live.h"
#include "title/live/live_constants.h"
#include "title/live/live_log.h"
#include "title/live/upper_calls.h"

namespace title::live {
namespace {

// Raw, suitably aligned room for the single request. The object is built here by placement new, so
// it takes no heap memory and its destructor has to be called explicitly.
alignas(SystemUiRequest) unsigned char g_request_storage[sizeof(SystemUiRequest)];
// Null until construction and again after destruction; the starters then do nothing and the idle
// query answers 1.
constinit SystemUiRequest* g_request = nullptr;

// The one request object is reused for every start, so kind and target have to be set before the
// task runs and describe the latest call.
void Start(int32_t kind, uint64_t target) {
  if (g_request == nullptr) return;
  g_request->kind = kind;
  g_request->target = target;
  base::StartTask(*g_request, kSystemUiRequestName);
}

// The gamer card of another player needs the right to view it: 249, or 248 for a friend.
bool MayViewGamerCard(uint32_t active, uint64_t target) {
  // The wide right settles the matter without a lookup. The friend query is made only for a user
  // with the narrower right, and a failed query counts as not being friends.
  if (UserHasPrivilege(active, kPrivilegeProfileViewing) != 0) return true;
  if (UserHasPrivilege(active, kPrivilegeProfileViewingFriends) == 0) return false;
  uint32_t are_friends = 0;
  return platform::xam::QueryUsersAreFriends(active, &target, 1, &are_friends, nullptr) == 0 && are_friends != 0;
}

}  // namespace

uint8_t SystemUiRequest::OnStart() { return RunSystemUiTask(*this); }
uint8_t SystemUiRequest::OnUpdate() { return WaitSystemUiClosed(*this); }
uint8_t SystemUiRequest::OnEnd() { return EndSystemUiRequest(*this); }

void ConstructSystemUiRequest() {
  if (g_request == nullptr) g_request = ::new (static_cast<void*>(g_request_storage)) SystemUiRequest();
}

// Clearing the pointer after the destructor lets a later construction reuse the same storage.
void DestroySystemUiRequest() {
  if (g_request == nullptr) return;
  g_request->~SystemUiRequest();
  g_request = nullptr;
}

SystemUiRequest* SystemUiRequestObject() { return g_request; }

// The id is copied into the request, so the caller's variable need not outlive this call.
void ShowGamerCardTask(const uint64_t* xuid) {
  if (xuid != nullptr && *xuid != 0 && IsUserOnline() != 0) Start(kSystemUiGamerCard, *xuid);
}

void ShowPlayerReviewTask(const uint64_t* xuid) {
  if (xuid != nullptr && *xuid != 0 && IsUserOnline() != 0) Start(kSystemUiPlayerReview, *xuid);
}

// Being signed in is enough here, while the other starters need the user to be online.
void ShowAchievementsTask() {
  if (IsUserSignedIn(GetActiveUserIndex())) Start(kSystemUiAchievements, 0);
}

void ShowFriendsTask() {
  if (IsUserOnline() != 0) Start(kSystemUiFriends, 0);
}

void ShowLateBoundUiTask() {
  if (IsUserOnline() != 0) Start(kSystemUiLateBound, 0);
}

uint32_t IsSystemUiTaskIdle() { return g_request == nullptr || base::IsTaskListed(*g_request) == 0 ? 1 : 0; }

// Returns 1 on every path. Where no interface and no message box was opened, the task is ended
// first, because the update would otherwise wait for a system UI that never appears.
uint8_t RunSystemUiTask(SystemUiRequest& request) {
  request.seen_busy = 0;
  const int32_t active_index = GetActiveUserIndex();
  // Tested before the cast below, which would turn -1 into user 0xFFFFFFFF.
  if (active_index < 0) {
    base::EndTask(request);
    return 1;
  }
  const auto active = static_cast<uint32_t>(active_index);
  if (request.kind == kSystemUiGamerCard) {
    uint64_t own = 0;
    // The own id is needed because a player's own card requires no viewing right; if it cannot be
    // read, the request ends without a card.
    if (platform::xam::QueryUserXuid(active, &own) != 0) {
      base::EndTask(request);
      return 1;
    }
    if (request.target != own && !MayViewGamerCard(active, request.target)) {
      const char* buttons[1] = {upper::MessageText(kTextOkButton)};
      // With no message box object, or one that refuses to start, control falls through to EndTask
      // and the refusal stays silent.
      if (MessageBoxTask* box = MessageBoxTaskObject();
          box != nullptr && StartMessageBoxTask(*box, active_index, nullptr,
                                                upper::MessageText(kTextProfileNotViewable), buttons, 1, 0,
                                                platform::xam::kMessageBoxErrorIcon)) {
        return 1;  // the update waits for the message box
      }
      base::EndTask(request);
      return 1;
    }
  }
  uint32_t status = 0;
  switch (request.kind) {
    case kSystemUiGamerCard:
      status = platform::xam::ShowGamerCardDialog(active, request.target);
      break;
    case kSystemUiPlayerReview:
      status = platform::xam::ShowPlayerReviewDialog(active, request.target);
      break;
    case kSystemUiAchievements:
      status = platform::xam::ShowAchievementsDialog(active);
      break;
    case kSystemUiFriends:
      status = platform::xam::ShowFriendsDialog(active);
      break;
    case kSystemUiLateBound:
      status = platform::xam::CallBoundSystemExportD(active, 1);
      break;
    default:
      rex::log::Warning(kLive, "a system UI request of kind {} opens nothing", request.kind);
      base::EndTask(request);
      return 1;
  }
  if (status != 0) {
    rex::log::Info(kLive, "the system UI of kind {} was refused ({})", request.kind, status);
    base::EndTask(request);
  }
  return 1;
}

// Waits in two phases, first for busy and then for idle. With busy reading 0, 1, 1, 0 over four
// updates, the answers are 0, 0, 0, 1.
uint8_t WaitSystemUiClosed(SystemUiRequest& request) {
  const SigninState& s = GetSigninState();
  const bool busy = s.system_ui_busy != 0 || s.sign_in_requested != 0;
  // Idle at this point means the interface has not appeared yet, not that it has closed, so this
  // phase never reports completion.
  if (request.seen_busy == 0) {
    request.seen_busy = busy ? 1 : 0;
    return 0;
  }
  return busy ? 0 : 1;
}

uint8_t EndSystemUiRequest(SystemUiRequest& request) {
  request.seen_busy = 0;
  return 1;
}

}  // namespace title::live
