// Recording stand-in for the game flow's online tasks not built yet (see title/core/flow/flow.h):
// calls are recorded in the stub journal, queries answer from the scripted results. A start
// answers the stand-in task when its scripted result (default 1) is non-zero, else null.

#include "title/core/app/app.h"
#include "title/core/flow/flow.h"
#include "title/stubs/stub_journal.h"

namespace title::core {
namespace {

// Starts that go through here share one static Task, so two different starts answer the same
// pointer and cannot be told apart by it. The call is recorded before the result is read, so a
// start scripted to 0 still shows in the journal although it answers null.
Task* StandInTask(const char* name) {
  static Task task;
  stubs::RecordCall(name);
  return stubs::ResultOf(name, 1) != 0 ? &task : nullptr;
}

// Answers 0 unless scripted and records nothing itself. The result is cut to eight bits, so a
// scripted 256 reads as 0.
uint8_t Query(const char* name) { return static_cast<uint8_t>(stubs::ResultOf(name, 0)); }

}  // namespace

void StartOnlineBackdrop() { stubs::RecordCall("StartOnlineBackdrop"); }
void EndOnlineBackdrop() { stubs::RecordCall("EndOnlineBackdrop"); }
uint8_t IsFlowTaskActive() { return Query("IsFlowTaskActive"); }

Task* StartMatchPlayerList(const MatchPlayerListBytes*) { return StandInTask("StartMatchPlayerList"); }
void EndMatchPlayerList() { stubs::RecordCall("EndMatchPlayerList"); }
uint8_t IsMatchPlayerListAlive() { return Query("IsMatchPlayerListAlive"); }
uint8_t IsMatchFlowTaskAlive() { return Query("IsMatchFlowTaskAlive"); }

// The flag becomes part of the name, which serves both the journal and the scripted result, so the
// refusing start can be scripted apart from the plain one.
Task* StartMatchLeaveWatch(uint8_t refuse_leave) {
  return StandInTask(refuse_leave != 0 ? "StartMatchLeaveWatch(refuse)" : "StartMatchLeaveWatch");
}
void KillFlowTask() { stubs::RecordCall("KillFlowTask"); }
bool IsMatchLeaveConfirmed() { return Query("IsMatchLeaveConfirmed") != 0; }
bool IsLeaveConfirmed(const frontend::MatchQuitPrompt&) { return Query("IsLeaveConfirmed") != 0; }

void StartTimedNotice() { stubs::RecordCall("StartTimedNotice"); }
void EndTimedNotice() { stubs::RecordCall("EndTimedNotice"); }
// The default is 1 here, unlike Query, so a flow that waits for the notice moves on at once unless
// a test scripts 0.
bool IsTimedNoticeDone() { return stubs::ResultOf("IsTimedNoticeDone", 1) != 0; }

Task* StartOnlinePlayMenu(const LocalPlayerBlockBytes*) { return StandInTask("StartOnlinePlayMenu"); }
uint8_t IsOnlinePlayMenuAlive() { return Query("IsOnlinePlayMenuAlive"); }
void EndOnlinePlayMenu() { stubs::RecordCall("EndOnlinePlayMenu"); }
void ResetOnlinePlayMenu() { stubs::RecordCall("ResetOnlinePlayMenu"); }
bool WasOnlinePlayMenuDecided() { return Query("WasOnlinePlayMenuDecided") != 0; }

void InitMatchRequest(MatchRequest& request) {
  stubs::RecordCall("InitMatchRequest");
  // Only the bytes below kMatchRequestCreateByte are cleared; those from there on keep what the
  // caller had in them. BuildMatchRequest clears the whole request instead.
  for (uint32_t i = 0; i < kMatchRequestCreateByte; ++i) request[i] = 0;
  request[kMatchRequestSlotsByte] = 2;
}
void BuildMatchRequest(MatchRequest& request) {
  stubs::RecordCall("BuildMatchRequest");
  request.fill(0);
  // Must follow the fill, which would wipe the slot count.
  request[kMatchRequestSlotsByte] = 2;
}

Task* StartMatchPlayersMenu(const MatchPlayerListBytes*) { return StandInTask("StartMatchPlayersMenu"); }
uint8_t IsMatchPlayersMenuAlive() { return Query("IsMatchPlayersMenuAlive"); }
// Bypasses Query because the unscripted answer has to be 1.
bool IsMatchPlayersMenuFinishing() { return stubs::ResultOf("IsMatchPlayersMenuFinishing", 1) != 0; }
void EndMatchPlayersMenu() { stubs::RecordCall("EndMatchPlayersMenu"); }
const uint8_t* GetSelectedPlayerRecord() {
  // Static, so the pointer stays valid after the return and is the same on each call.
  static uint8_t zero_id[8];
  stubs::RecordCall("GetSelectedPlayerRecord");
  return zero_id;
}

}  // namespace title::core
