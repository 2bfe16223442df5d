// Recording stand-in for the game flow's online tasks not built yet (see title/core/flow/flow.h):
// calls are recorded in the stub journal, queries answer from the scripted results.
#include "title/core/flow/flow.h"
#include "title/stubs/stub_journal.h"

namespace title::core {

uint8_t IsFlowTaskActive() { return static_cast<uint8_t>(stubs::ResultOf("IsFlowTaskActive", 0)); }
uint8_t IsMatchFlowTaskAlive() { return static_cast<uint8_t>(stubs::ResultOf("IsMatchFlowTaskAlive", 0)); }
void KillFlowTask() { stubs::RecordCall("KillFlowTask"); }

}  // namespace title::core
