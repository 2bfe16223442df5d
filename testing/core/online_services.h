// The online steps' services for tests. A test program that links testing_core_online_services
// gets its title::core::OnlineServices in place of the flow's own
// (title/core/flow/online_services.cpp): the services put in place here, else the default ones.
#pragma once

#include "title/core/flow/online_flow_services.h"

namespace test::core {

// Puts services (kept by the caller) in the default ones' place (null: the default ones again).
void UseOnlineServices(title::core::OnlineFlowServices* services);

}  // namespace test::core
