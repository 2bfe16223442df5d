// Our command and list-operation tables, built from the rows of copro_constants.h.
#include "title/board/copro/copro.h"
#include "title/board/copro/copro_constants.h"

namespace title::board {
namespace {

constexpr CoproCommandTable BuildCommandTable() {
  CoproCommandTable table{};
  for (const CoproCommandRow& row : kCoproCommandRows) {
    table[row.number] = {row.handler, row.parameterCount};
  }
  return table;
}

constexpr CoproListOperationTable BuildListOperationTable() {
  CoproListOperationTable table{};
  for (const CoproListOperationRow& row : kCoproListOperationRows) table[row.number] = row.operation;
  return table;
}

constexpr CoproCommandTable kCommandTable = BuildCommandTable();
constexpr CoproListOperationTable kListOperationTable = BuildListOperationTable();

}  // namespace

void InstallDefaultCoproTables(CoproState& copro) {
  copro.commandTable = &kCommandTable;
  copro.listOperationTable = &kListOperationTable;
  copro.maxSampleTravelSquared = kCoproMaxSampleTravelSquared;
  copro.minSampleStep = kCoproMinSampleStep;
}

const CoproCommandTable& DefaultCoproCommandTable() { return kCommandTable; }
const CoproListOperationTable& DefaultCoproListOperationTable() { return kListOperationTable; }

}  // namespace title::board
