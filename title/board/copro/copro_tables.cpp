// The command and list-operation tables in use: the title's, from its values file, or empty
// ones (every number unassigned) until the title's are set.
#include "title/board/copro/copro.h"
#include "title/board/copro/copro_constants.h"

namespace title::board {
namespace {

constinit const CoproCommandTable kNoCommands{};
constinit const CoproListOperationTable kNoListOperations{};
// Null selects the empty table. The pointer is kept as given and not copied, so the table behind
// it must outlive its use here.
constinit const CoproCommandTable* g_commands = nullptr;
constinit const CoproListOperationTable* g_list_operations = nullptr;
const CoproConstants kRuleConstants{};
const CoproConstants* g_constants = nullptr;

}  // namespace

// The coprocessor state holds table pointers of its own, so changing the globals alone would leave
// it on the old tables.
void SetTitleCoproTables(const CoproCommandTable* commands, const CoproListOperationTable* list_operations) {
  g_commands = commands;
  g_list_operations = list_operations;
  InstallTitleCoproTables(Coprocessor());
}

// Tables go in as pointers, but the two sample limits are copied by value and stay stale until
// this runs again.
void InstallTitleCoproTables(CoproState& copro) {
  copro.commandTable = &TitleCoproCommandTable();
  copro.listOperationTable = &TitleCoproListOperationTable();
  copro.maxSampleTravelSquared = TitleCoproConstants().maxSampleTravelSquared;
  copro.minSampleStep = TitleCoproConstants().minSampleStep;
}

// Reinstalls because of those copied limits; the tangent scales are read afresh at each command.
// Null returns to the default-constructed constants.
void SetTitleCoproConstants(const CoproConstants* constants) {
  g_constants = constants;
  InstallTitleCoproTables(Coprocessor());
}

const CoproConstants& TitleCoproConstants() { return g_constants ? *g_constants : kRuleConstants; }

const CoproCommandTable& TitleCoproCommandTable() { return g_commands ? *g_commands : kNoCommands; }
const CoproListOperationTable& TitleCoproListOperationTable() {
  return g_list_operations ? *g_list_operations : kNoListOperations;
}

}  // namespace title::board
