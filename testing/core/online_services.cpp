/*
 * Chooses between a borrowed pointer and one static default object at each call; that default
 * object is shared by all tests in the process.
 */
#include "testing/core/online_services.h"

namespace test::core {
namespace {
title::core::OnlineFlowServices g_default_services;
title::core::OnlineFlowServices* g_services = nullptr;
}  // namespace

void UseOnlineServices(title::core::OnlineFlowServices* services) { g_services = services; }

}  // namespace test::core

namespace title::core {

OnlineFlowServices& OnlineServices() {
  return test::core::g_services != nullptr ? *test::core::g_services : test::core::g_default_services;
}

}  // namespace title::core
