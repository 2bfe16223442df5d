// The game flow's tables for tests. A test program that links testing_core_flow_tables gets its
// title::core::CurrentFlowTables in place of the flow's own (title/core/flow/flow_tables.cpp):
// the tables put in place here, else the production tables.
#pragma once

#include "title/core/flow/flow.h"

namespace test::core {

// Runs the flow on other tables, kept by the caller (null: the production tables again).
void UseFlowTables(const title::core::FlowTables* tables);

}  // namespace test::core
