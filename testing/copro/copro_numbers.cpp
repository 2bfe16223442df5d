#include "testing/copro/copro_numbers.h"

namespace test::copro {
namespace {

constexpr title::board::CoproCommandTable BuildCommandTable() {
  title::board::CoproCommandTable table{};
  for (const CoproCommandRow& row : kCoproCommandRows) table[row.number] = {row.handler, row.parameterCount};
  return table;
}

constexpr title::board::CoproListOperationTable BuildListOperationTable() {
  title::board::CoproListOperationTable table{};
  for (const CoproListOperationRow& row : kCoproListOperationRows) table[row.number] = row.operation;
  return table;
}

constexpr title::board::CoproCommandTable kCommandTable = BuildCommandTable();
constexpr title::board::CoproListOperationTable kListOperationTable = BuildListOperationTable();

}  // namespace

const title::board::CoproCommandTable& StandardCoproCommandTable() { return kCommandTable; }
const title::board::CoproListOperationTable& StandardCoproListOperationTable() { return kListOperationTable; }

}  // namespace test::copro
