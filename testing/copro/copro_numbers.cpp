/*
 * Turns the header's row lists into tables indexed by number and hands them out by reference,
 * together with one set of constants. All three are built at compile time, so no start-up order
 * matters to their users.
 */
#include "testing/copro/copro_numbers.h"

namespace test::copro {
namespace {

constexpr title::board::CoproCommandTable BuildCommandTable() {
  title::board::CoproCommandTable table{};
  // An index past the table's end is not a constant expression, so such a row stops the build
  // instead of writing out of bounds.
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

constexpr title::board::CoproConstants BuildConstants() {
  title::board::CoproConstants c{};
  c.hermiteTimeScale = 1.0f;
  c.hermiteSlopeFactor = 2.0f;
  c.maxSampleTravelSquared = 1.0e6f;
  c.minSampleStep = 1.0f / 64.0f;
  // Scaling and then adding the offset takes -1024 to 0 and 1024 to 64, the limit below.
  c.gridScale = 1.0f / 32.0f;
  c.gridOffset = 32.0f;
  c.gridCellBias = 0.0f;
  c.gridLimit = 64.0f;
  c.roundDistanceFactor = 1.0f;
  c.sphereFarDistance = 100.0f;
  c.boxFloorLevel = 0.0f;
  c.boxTopLevel = 2.0f;
  c.boxTouchValue = 1.0f / 1024.0f;
  return c;
}
constexpr title::board::CoproConstants kConstants = BuildConstants();

}  // namespace

const title::board::CoproCommandTable& StandardCoproCommandTable() { return kCommandTable; }
const title::board::CoproListOperationTable& StandardCoproListOperationTable() { return kListOperationTable; }
const title::board::CoproConstants& StandardCoproConstants() { return kConstants; }

}  // namespace test::copro
