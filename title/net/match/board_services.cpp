// What the network game gives the board (title::board::BoardNetServices): the input stage's
// match logic, the online match's state, the board session and the notice overlay.
#include "title/board/board.h"
#include "title/net/net.h"

namespace title::net {
namespace {

constinit const board::BoardNetServices kBoardServices{
    RunMatchFrameLogic, IsMatchActiveAndReady, SetDemoTimer, IsMatchHoldOver, IsMatchActiveAndCounting,
    ResetMatchResync, IsNetGameRunning, IsNetGameFlagBit6, GetSharedMatchValue, ResumeBoardSession,
    SyncBoardSession, IsNoticeOverlayIdle, ShowNoticeKind0};

}  // namespace

void InstallBoardNetServices() { board::SetBoardNetServices(&kBoardServices); }

}  // namespace title::net
