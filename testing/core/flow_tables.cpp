/*
 * Keeps one borrowed pointer, read afresh by every CurrentFlowTables call, so a swap shows at the
 * next call.
 */
#include "testing/core/flow_tables.h"

namespace test::core {
namespace {
const title::core::FlowTables* g_tables = nullptr;
}  // namespace

void UseFlowTables(const title::core::FlowTables* tables) { g_tables = tables; }

}  // namespace test::core

namespace title::core {

const FlowTables& CurrentFlowTables() {
  return test::core::g_tables != nullptr ? *test::core::g_tables : ProductionFlowTables();
}

}  // namespace title::core
