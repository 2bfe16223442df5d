// The consuming side of the exchange: the inputs of one frame applied per tick of the game
// clock, the match clock that holds the game while inputs are missing, the watchdog and the
// break-off notice.
#include <algorithm>

#include "title/memory/memory.h"
#include "title/frontend/frontend.h"
#include "title/net/match/match_frame_state.h"
#include "title/net/net_constants.h"
#include "title/net/net_values.h"
#include "title/net/net_log.h"

namespace title::net {

namespace {

// Breaking off inside the application: the session is asked to end the match; no notice.
void BreakOff(MatchFrameState& state, const char* why) {
  state.env->RequestMatchEnd();
  state.noticeTimer = 0;
  state.running = 0;
  ++state.breakOffs;
  // Nothing above changes applyFrame, so the log names the frame that failed.
  rex::log::Info(kNetLog, "match broken off at frame {}: {}", state.applyFrame, why);
}

}  // namespace

// Applies one frame to both sides and steps applyFrame. Every path returns 0, so the outcome is to
// be read from the state and not from the result.
uint8_t ApplyMatchInputs(MatchFrameState& state) {
  if (state.running == 0) return 0;
  // A request turns live here, at the start of a tick, and only while the match runs.
  if (state.inputsLiveRequest != 0) {
    state.inputsLiveRequest = 0;
    state.inputsLive = 1;
  }
  if (state.inputsLive == 0) return 0;
  if (!(state.speedFactor > 0.0f)) return 0;
  // Each tick that gets this far restarts the countdown, so a held game, which returns above, lets
  // it run out.
  state.watchdog = kWatchdogAfterFrame;
  if (state.applyFrame < 0) {
    BreakOff(state, "no frame to apply");
    return 0;
  }
  const uint32_t i = RingIndex(state.applyFrame);
  AppliedFrame applied{state.applyFrame, {0, 0}};
  for (uint32_t p = 0; p < state.playerCount; ++p) {
    const InputHistoryEntry* ring = p < 2 ? GetCurrentInputRing(state, p) : nullptr;
    if (ring == nullptr) {
      BreakOff(state, "a player without inputs");
      return 0;
    }
    const InputHistoryEntry& e = ring[i];
    // The frame number is tested too, since another frame that shares this ring index may sit in
    // the entry.
    if (e.bits == kNoInputBits || e.frame != state.applyFrame) {
      BreakOff(state, "an input missing");
      return 0;
    }
    applied.bits[p] = static_cast<uint8_t>(e.bits);
    if (board::SideInputBlock* side = state.env->GetSideUserRecord(p)) {
      // DecodeOnlineInput only adds bits, so last frame's buttons have to be cleared first.
      side->currentSet = {};
      DecodeOnlineInput(static_cast<uint8_t>(e.bits), side->currentSet);
      board::InputBitSet not_previous, not_current;
      board::NotInputBits(not_previous, state.previousInputSet[p]);
      board::NotInputBits(not_current, side->currentSet);
      // Pressed is now and not before, released is before and not now. If bit 9 was held and now
      // bits 9 and 2 are, pressed holds bit 2 and released is empty.
      board::AndInputBits(side->pressedSet, side->currentSet, not_previous);
      board::AndInputBits(side->releasedSet, state.previousInputSet[p], not_current);
      // Has to follow both edge calculations; stored earlier, it would make them come out empty.
      state.previousInputSet[p] = side->currentSet;
      state.env->ReloadSidePlayerData(static_cast<int32_t>(p));
    }
  }
  // Reached once every player's input has passed, so a frame that broke off is neither reported
  // nor counted.
  if (state.appliedSink != nullptr) state.appliedSink(state.appliedContext, applied);
  ++state.appliedFrames;
  ++state.applyFrame;
  return 0;
}

// Runs the timers first, then the watchdog and the start or stop of the match, and last picks a
// speed factor of 0 or 1, which ApplyMatchInputs reads to decide whether it may apply a frame.
void UpdateMatchClock(MatchFrameState& state) {
  frontend::UpdateWindow(state.noticeWindow);
  if (state.watchdog != 0) --state.watchdog;
  // The timer acts on 1 and is off at 0. Until the match runs with a frame chosen, it asks for the
  // announcement again every kAnnounceResend calls.
  if (state.announceTimer == 1) {
    if (state.running != 0 && state.applyFrame >= 0) {
      state.announceTimer = 0;
    } else {
      state.announcePending = 1;
      state.announceTimer = kAnnounceResend;
    }
  } else if (state.announceTimer > 1) {
    --state.announceTimer;
  }
  // The first test keeps a stopped timer from going below 0, so the window is closed once, on the
  // step from 1 to 0.
  if (state.noticeTimer > 0 && --state.noticeTimer == 0) frontend::CloseWindow(state.noticeWindow);
  const uint8_t end_reason = state.env->HasEndReason();
  if (end_reason == 1) frontend::CloseWindow(state.noticeWindow);

  if (state.watchdogArmed != 0 && state.resetPending == 0) {
    if (state.watchdog == 0) {
      state.env->RequestMatchEnd();
      state.env->KillFlowTask();
      // Sets resetPending, which keeps this branch from firing again on the next call. It also
      // sets the clock to 1, but the notice timer started below makes the hold further down set it
      // back to 0.
      ResetMatchFrameState(state);
      frontend::SetWindowPriority(state.noticeWindow, 14);
      frontend::OpenWindow(state.noticeWindow, 0);
      state.noticeTimer = kNoticeFrames;
      ++state.breakOffs;
      rex::log::Info(kNetLog, "match broken off by the watchdog (nothing applied in time)");
    } else if (state.running == 0 && state.localGeneration == state.confirmedGeneration) {
      // Both generations agree, so play starts from cleared progress; the start inputs are looked
      // for in this same call.
      ClearMatchProgress(state);
      state.running = 1;
    } else if (state.running != 0 && state.localGeneration != state.confirmedGeneration) {
      ResetMatchProgress(state);
      state.running = 0;
    }
  }

  if (state.running == 0) {
    // With no match running the game goes at normal speed, except while the notice is up or an
    // armed match has end reason 1.
    const bool hold = state.noticeTimer > 0 || (state.watchdogArmed != 0 && state.resetPending == 0 && end_reason == 1);
    state.env->StoreTimingFactor(hold ? 0.0f : 1.0f);
    return;
  }

  state.speedFactor = 1.0f;
  bool check_lockstep = true;
  if (state.applyFrame < 0) {
    if (AreStartInputsComplete(state) != 0) {
      state.applyFrame = state.startFrame;
    } else {
      state.speedFactor = 0.0f;
      check_lockstep = false;
    }
  }
  if (check_lockstep && state.inputsLive != 0) {
    // Holds until the local frame leads the applied one by inputDelay. With a delay of 4 and
    // applyFrame 20, localFrame 23 holds and 24 goes on to the input check.
    if (state.localPlayer < 2 && static_cast<int64_t>(state.localFrame) - state.applyFrame < state.inputDelay) {
      state.speedFactor = 0.0f;
    } else {
      state.speedFactor = AreFrameInputsComplete(state, RingIndex(state.applyFrame), state.applyFrame) != 0 ? 1.0f : 0.0f;
    }
  }
  state.env->StoreTimingFactor(state.speedFactor);
  const float speed = state.env->GetStageAverage();
  // The events are raised only when the stage's speed disagrees with the new factor, which marks a
  // change; heldFrames counts every held call. Comparing with 0 exactly works because the factor
  // is only ever set to 0 or 1 here.
  if (state.speedFactor == 0.0f) {
    ++state.heldFrames;
    if (speed > 0.0f) memory::RaiseEvent(kEventGameHeld, 0);
  } else if (speed == 0.0f) {
    memory::RaiseEvent(kEventGameResumed, 0);
  }
}

void DrawMatchNotice(MatchFrameState& state) {
  if (!frontend::IsWindowOpen(state.noticeWindow)) return;
  float part[3];
  if (!frontend::GetWindowPartPosition(state.noticeWindow, part, kMatchNoticePart, true)) return;
  const char* text = frontend::GetMessageText(kMatchNoticeText);
  if (text == nullptr) return;
  frontend::TextElement element;
  frontend::InitTextElement(element);
  frontend::ApplyTextFont(element, 1);
  frontend::SetTextLayoutMode(element, 2);
  frontend::SetTextHeight(element, CurrentNetTitleValues().matchNoticeTextHeight);
  frontend::TextStyle style;
  frontend::InitTextStyle(style);
  style.element = &element;
  // Clamped first so that the cast to a byte cannot wrap; 0.5 gives 127.5, cut to 127.
  const float alpha = std::clamp(part[2], 0.0f, 1.0f) * 255.0f;
  style.textColour[3] = static_cast<uint8_t>(static_cast<int32_t>(alpha));
  style.pen[0] = style.lineOrigin[0] = part[0];
  style.pen[1] = style.lineOrigin[1] = part[1];
  // The text goes in as an argument so that a percent sign in it is not read as a format.
  frontend::FormatTextV(style, "%s", text);
}

}  // namespace title::net
