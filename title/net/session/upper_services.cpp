// The game flow's answers to the network game, through the table the flow installs.
#include "title/net/net.h"

namespace title::net {

namespace {
constinit const NetUpperServices* g_flow = nullptr;
}  // namespace

void SetNetUpperServices(const NetUpperServices* services) { g_flow = services; }

uint8_t IsOnlineBackdropActive() {
  return g_flow != nullptr && g_flow->isOnlineBackdropActive != nullptr ? g_flow->isOnlineBackdropActive() : 0;
}

uint8_t IsMatchFlowTaskAlive() {
  return g_flow != nullptr && g_flow->isMatchFlowTaskAlive != nullptr ? g_flow->isMatchFlowTaskAlive() : 0;
}

void EndLeaveWatch() {
  if (g_flow != nullptr && g_flow->endLeaveWatch != nullptr) g_flow->endLeaveWatch();
}

}  // namespace title::net
