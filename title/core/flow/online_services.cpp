// The services of the online steps. This file holds nothing else, so a test program that links
// its own OnlineServices (testing/core/online_services.h) never pulls it in.
#include "title/core/flow/online_flow_services.h"

namespace title::core {
namespace {
constinit OnlineFlowServices g_services;
}  // namespace

OnlineFlowServices& OnlineServices() { return g_services; }

}  // namespace title::core
