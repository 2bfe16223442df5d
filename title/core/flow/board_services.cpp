// What the game flow gives the board (title::board::BoardFlowServices): the mode change a local
// play mode's start asks for.
#include "title/board/board.h"
#include "title/core/flow/flow.h"

namespace title::core {
namespace {

constinit const board::BoardFlowServices kBoardServices{.requestFlowMode = RequestFlowMode};

}  // namespace

void InstallBoardFlowServices() { board::SetBoardFlowServices(&kBoardServices); }

}  // namespace title::core
