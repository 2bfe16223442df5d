// The tables the game flow runs on. This file holds nothing else, so a test program that links
// its own CurrentFlowTables (testing/core/flow_tables.h) never pulls it in.
#include "title/core/flow/flow.h"

namespace title::core {

const FlowTables& CurrentFlowTables() { return ProductionFlowTables(); }

}  // namespace title::core
