// What the network game gives the board (title::board::BoardNetServices): the input stage's
// match logic, the online match's state, the board session and the notice overlay.
#include "title/board/board.h"
#include "title/net/net.h"

namespace title::net {
namespace {

// The board calls into the network game through these pointers, so the field name is what the
// board asks for and the function is what answers. Some pairs read differently: portInputsLive
// goes to SetDemoTimer, enableMatchInputs to ResetMatchResync and hideNotice to ShowNoticeKind0,
// so follow the table and not the names. constinit makes the build fail if the table ever needs
// run-time initialisation, which keeps it filled before any dynamic initialiser runs.
constinit const board::BoardNetServices kBoardServices{.runMatchFrameLogic = RunMatchFrameLogic,
                                                        .matchInputsLive = IsMatchActiveAndReady,
                                                        .portInputsLive = SetDemoTimer,
                                                        .matchBrokenOff = IsMatchHoldOver,
                                                        .matchFrameRunning = IsMatchActiveAndCounting,
                                                        .enableMatchInputs = ResetMatchResync,
                                                        .netGameRunning = IsNetGameRunning,
                                                        .netGameFlagBit6 = IsNetGameFlagBit6,
                                                        .sharedMatchValue = GetSharedMatchValue,
                                                        .resumeBoardSession = ResumeBoardSession,
                                                        .syncBoardSession = SyncBoardSession,
                                                        .noticeOverlayIdle = IsNoticeOverlayIdle,
                                                        .hideNotice = ShowNoticeKind0};

}  // namespace

// Hands over the table's address; the table has static storage, so the pointer never dangles.
void InstallBoardNetServices() { board::SetBoardNetServices(&kBoardServices); }
void InstallNetUpperCalls() { InstallBoardNetServices(); }

}  // namespace title::net
