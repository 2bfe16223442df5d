// The online lobby object: the net-game task's start (the lobby members reset, the layout
// anchors measured, the list-row objects and the busy indicator made), the player list rebuilt
// and read every frame, and the late per-frame timers.
#include <algorithm>
#include <utility>
#include <vector>

#include "title/board/board.h"
#include "title/frontend/frontend.h"
#include "title/net/lobby/online_lobby.h"
#include "title/net/net_log.h"

namespace title::net {

namespace {

// The start routine brings the lobby's members to a known state, the frame update rebuilds the
// player list and reads the pad against it, and the late tick runs the timers down and hides the
// row objects again. They meet in `startArmed` and `lobbyCountdown`: the update arms the host's
// start, and while it is armed at match step 4 the tick holds the countdown. Because list entries
// point into the peer nodes, the list is rebuilt on each update instead of being kept.
constexpr uint32_t kUpOrDown = 0x55000;
// A subset of `kUpOrDown`, so a press that matches the wider mask but not this one is down.
constexpr uint32_t kUp = 0x11000;
constexpr uint32_t kYButton = 0x1;
constexpr uint32_t kXButton = 0x8;
constexpr uint32_t kRightShoulder = 0x80;

// Runs the layout entry once and collects its parts' positions.
frontend::AnchorMap MeasureLayout(uint32_t entry) {
  frontend::SceneObjectDesc desc;
  frontend::InitSceneObjectDesc(&desc);
  desc.itemId = 0;
  desc.trackId = entry;
  desc.startMarkerId = 83;
  frontend::AnchorMap parts;
  frontend::DrawSceneDescriptorOnce(&desc, &parts);
  return parts;
}

// Zero means no object; clearing the handle makes a second call harmless.
void ReleaseSlot(uint32_t& handle) {
  if (handle != 0) frontend::ReleaseSceneObject(handle);
  handle = 0;
}

}  // namespace

// Returns 1 even when the session could not start. The members are still set up in that case, and
// the failure is acted on only at the end, by ending the task.
uint8_t OpenOnlineLobby(MatchSession& s) {
  int32_t r = kEFail;
  if (s.platformReady != 0) {
    r = InitMatchSession(s.core);
  } else {
    rex::log::Error(kNetLog, "the net game cannot start: no network platform is installed");
  }
  for (frontend::MenuWindow& w : s.lobbyWindows) frontend::InitWindow(w);
  s.lobbyChoice = kLobbyChoiceNone;
  s.lobbySceneObjects = {};  // cleared only: the task's end releases them
  s.lobbyListA.storage = {};
  s.rowMarks = {};
  s.lobbyListA.count = 0;
  s.lobbyListB.count = 0;
  s.lobbyCursor = 0;
  s.startArmed = 0;
  s.frameDataWord = 0;
  s.inviteDialogTimer = 0;
  s.inviteJoinable = 0;
  s.promptDrawn = 0;

  // The prompts' anchors (parts 90 and 89 of entry 110); a missing part leaves its anchor.
  const frontend::AnchorMap prompts = MeasureLayout(110);
  if (auto it = prompts.find(90); it != prompts.end()) {
    s.promptAnchorA[0] = it->second.position.x;
    s.promptAnchorA[1] = it->second.position.y;
    s.promptAnchorA[2] = 0.0f;
  }
  if (auto it = prompts.find(89); it != prompts.end()) {
    s.promptAnchorB[0] = it->second.position.x;
    s.promptAnchorB[1] = it->second.position.y;
    s.promptAnchorB[2] = 0.0f;
  }
  // The invite notice box runs from part 91 to part 92 of entry 15.
  float* n = s.noticeRect;
  n[0] = n[1] = n[2] = n[3] = 0.0f;
  const frontend::AnchorMap notice = MeasureLayout(15);
  // Part 92 goes first: its position waits in n[2] and n[3] until part 91 turns it into a size.
  // With 91 at (100, 50) and 92 at (400, 120) the box becomes 100, 50, 300, 70.
  if (auto it = notice.find(92); it != notice.end()) {
    n[2] = it->second.position.x;
    n[3] = it->second.position.y;
  }
  if (auto it = notice.find(91); it != notice.end()) {
    n[0] = it->second.position.x;
    n[1] = it->second.position.y;
    n[2] = n[2] - n[0];
    n[3] = n[3] - n[1];
  }

  for (uint32_t row = 0; row < 8; ++row) {
    uint32_t& slot = s.lobbySceneObjects[kFirstRowObject + row];
    ReleaseSlot(slot);
    frontend::SceneObjectDesc desc;
    frontend::InitSceneObjectDesc(&desc);
    desc.itemId = 0;
    desc.trackId = 115;
    desc.flags = frontend::kSceneLoop;
    slot = frontend::CreateSceneObject(&desc);
    if (slot != 0) frontend::SetSceneObjectHidden(slot, true);
  }
  frontend::CreateStatusIconA(s.busyIndicator);
  s.lobbySubTask = nullptr;

  // Covers both a missing platform and a failed `InitMatchSession`.
  if (r < 0) {
    s.core.sessionDone = 1;
    base::EndTask(s.netGameTask);
  }
  return 1;
}

void UpdateOnlineLobby(MatchSession& s) {
  MatchSessionCore& c = s.core;
  SessionServices& sv = c.services();
  auto& list = s.lobbyListA;
  // Emptied before the window check, so a closed lobby window leaves no stale entries behind.
  list.count = 0;
  if (!frontend::IsWindowOpen(s.lobbyWindows[kWindowLobbyList])) {
    s.startArmed = 0;
    return;
  }
  std::vector<std::pair<uint32_t, PeerDescription*>> rows;
  for (PeerNode* node = c.peerList.First(); node != nullptr; node = c.peerList.Next(node)) {
    rows.emplace_back(node->entry.peerIdCopy, &node->entry);
  }
  // Ordered by id rather than arrival; equal ids keep their peer list order. Sorting before the
  // cut below means that an overfull list loses its highest ids.
  std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& row : rows) {
    if (list.count >= list.capacity) break;
    list.storage[list.count++] = row.second;
  }
  const int32_t count = static_cast<int32_t>(list.count);
  s.lobbyCursor = std::max(s.lobbyCursor, 0);
  s.lobbyCursor = std::min(s.lobbyCursor, count - 1);  // -1 for an empty list

  const bool list_mode = IsListMode(s);
  const bool lan = c.matchSettings[kMsLan] != 0;
  // An open popup owns the pad. Otherwise one branch at most acts per frame, with cursor movement
  // first.
  if (s.lobbySubTask == nullptr) {
    if (list_mode && sv.FindSidePressingButtons(kUpOrDown, 1) >= 0) {
      const int32_t before = s.lobbyCursor;
      if (sv.FindSidePressingButtons(kUp, 1) >= 0) s.lobbyCursor = std::max(s.lobbyCursor - 1, 0);
      else s.lobbyCursor = std::min(s.lobbyCursor + 1, count - 1);
      if (s.lobbyCursor != before) board::PlayUiSoundSecondChannel();
    } else if (list_mode && sv.FindSidePressingButtons(kYButton, 0) >= 0) {
      if (!lan && sv.IsSystemUiTaskIdle() != 0 && s.lobbyCursor >= 0 && s.lobbyCursor < count &&
          list.storage[static_cast<uint32_t>(s.lobbyCursor)] != nullptr) {
        sv.PlayUiSoundA();
        sv.ShowGamerCardTask(static_cast<PeerDescription*>(list.storage[static_cast<uint32_t>(s.lobbyCursor)])->xuid);
      }
    } else if ((c.matchStep < 5 || c.matchStep >= 18) && sv.FindSidePressingButtons(kRightShoulder, 0) >= 0 &&
               c.sessionSettings.gameMode == 1 && list.count < c.maxPublicSlots + c.maxPrivateSlots) {
      // Needs game mode 1 and a free slot but not list mode, so a two-slot session qualifies too.
      // Match steps 5 to 17 are shut out.
      OpenLobbySocialUi(c);
    }
  }

  frontend::MenuWindow& prompt = s.lobbyWindows[kWindowStartPrompt];
  if (c.isHost != 0 && list_mode && c.matchStep == 4 && list.count >= 2) {
    if (s.lobbySubTask != nullptr) {
      // Only the prompt goes: `startArmed` survives the popup, so the countdown stays held.
      frontend::SetWindowShown(prompt, 0);
    } else {
      frontend::SetWindowShown(prompt, 1);
      if (sv.FindSidePressingButtons(kXButton, 0) >= 0) {
        sv.PlayUiSoundA();
        if (s.startArmed != 0) {
          // At zero `QueryLobbyFlags` goes straight to `PollLobbyCommit`, past its refusal in list
          // mode.
          c.lobbyCountdown = 0;  // the second press starts the match at once
          s.startArmed = 0;
        } else {
          s.startArmed = 1;
        }
      }
    }
  } else {
    frontend::SetWindowShown(prompt, 0);
    // Losing any condition, such as the second player leaving, disarms the start and lets the
    // countdown resume from where it stood.
    s.startArmed = 0;
  }
}

void TickLobbyTimers(MatchSession& s) {
  MatchSessionCore& c = s.core;
  // The countdown stands still while the host's start is armed.
  if (!(c.matchStep == 4 && s.startArmed != 0) && c.lobbyCountdown != 0) --c.lobbyCountdown;
  if (c.stepTimer != 0) --c.stepTimer;
  for (uint32_t row = 0; row < 8; ++row) {
    RowMark& m = s.rowMarks[row];
    // Widened to 64 bits so that the subtraction cannot overflow; a timer of 0 gives -1 and is
    // clamped back to 0. A value with the top bit set counts as negative and expires at once.
    const int64_t t = std::max<int64_t>(int64_t{static_cast<int32_t>(m.timer)} - 1, 0);
    m.timer = static_cast<uint32_t>(t);
    // Key 0 marks the entry free for `MarkPlayerRow`; a mark set for 3 frames is freed on the
    // third tick.
    if (t <= 0) m.key = 0;
    const uint32_t handle = s.lobbySceneObjects[kFirstRowObject + row];
    // Hidden anew on each tick, so a row stays visible only if it is shown again.
    if (handle != 0) frontend::SetSceneObjectHidden(handle, true);
  }
}

}  // namespace title::net
