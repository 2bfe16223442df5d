// The draw methods of the online screens until their drawing is built: each records its call in
// the stub journal and draws nothing. The screens' drawing module defines them instead.
#include "title/net/lobby/online_lobby.h"
#include "title/stubs/stub_journal.h"

namespace title::net {

void DrawOnlineStatusBox(MatchSession&) { stubs::RecordCall("DrawOnlineStatusBox"); }
void DrawSessionSearchScreen(MatchSession&) { stubs::RecordCall("DrawSessionSearchScreen"); }
void DrawOnlineLobbyScreen(MatchSession&) { stubs::RecordCall("DrawOnlineLobbyScreen"); }
void DrawOnlineMatchScreen(MatchSession&) { stubs::RecordCall("DrawOnlineMatchScreen"); }

}  // namespace title::net
