// The game flow's answers to the network game, through the table the flow installs.
#include "title/base/upper_table.h"
#include "title/net/net.h"

namespace title::net {

namespace {
// Null until the flow installs its table; the functions below then answer 0 or do nothing.
constinit const NetUpperServices* g_flow = nullptr;
constexpr base::UpperSlot<NetUpperServices> kUpperSlots[] = {
    ZQR_UPPER_SLOT(NetUpperServices, isOnlineBackdropActive), ZQR_UPPER_SLOT(NetUpperServices, isMatchFlowTaskAlive),
    ZQR_UPPER_SLOT(NetUpperServices, endLeaveWatch)};
// The build stops unless the table passes this check, so a new slot in NetUpperServices needs a
// row above.
static_assert(base::NamesEverySlot<NetUpperServices>(kUpperSlots));
}  // namespace

// Just the pointer is kept, so the table must outlive its use; null removes it.
void SetNetUpperServices(const NetUpperServices* services) { g_flow = services; }

void AddUnfilledUpperSlots(std::vector<std::string>& unfilled) {
  base::AddUnfilledSlots("NetUpperServices", g_flow, kUpperSlots, unfilled);
}

uint8_t IsOnlineBackdropActive() {
  // The table and the slot are tested separately, because an installed table may still have empty
  // slots.
  return g_flow != nullptr && g_flow->isOnlineBackdropActive != nullptr ? g_flow->isOnlineBackdropActive() : 0;
}

uint8_t IsMatchFlowTaskAlive() {
  return g_flow != nullptr && g_flow->isMatchFlowTaskAlive != nullptr ? g_flow->isMatchFlowTaskAlive() : 0;
}

void EndLeaveWatch() {
  if (g_flow != nullptr && g_flow->endLeaveWatch != nullptr) g_flow->endLeaveWatch();
}

}  // namespace title::net
