/*
 * Exercises the title-function table and the memory-mapped windows through their public calls.
 * Tests that use the shared function map open a ScopedFunctionRegistry first, so that what they
 * register does not reach later tests; log captures let them check the messages. The window test
 * has no such scope and removes its window itself.
 */
#include "rex/ppc/function_table.h"

#include <gtest/gtest.h>

#include "rex/base/log.h"
#include "rex/ppc/mmio.h"

namespace rex::ppc {
namespace {

void SetR3To1(PPCContext& ctx, uint8_t*) { ctx.r[3] = 1; }
void SetR3To2(PPCContext& ctx, uint8_t*) { ctx.r[3] = 2; }

TEST(FunctionTable, RegistersAndResolvesByTitleAddress) {
  ScopedFunctionRegistry scope;
  static const FuncMapping table[] = {
      {0x820F0000, 0, SetR3To1}, {0x820F0010, 0, SetR3To2}, {0, 0, nullptr}};
  ASSERT_TRUE(RegisterFunctionTable(table));
  EXPECT_EQ(ResolveFunction(0x820F0010), &SetR3To2);
  // Lookup needs the exact address: one between two entries does not fall back to the entry below.
  EXPECT_EQ(ResolveFunction(0x820F0004), nullptr);
  PPCContext ctx{};
  CallGuest(ctx, nullptr, 0x820F0000);
  EXPECT_EQ(ctx.r[3], 1u);
  RegisterFunction(0x820F0000, SetR3To2);  // a fake replaces the registered function
  CallGuest(ctx, nullptr, 0x820F0000);
  EXPECT_EQ(ctx.r[3], 2u);
}

TEST(FunctionTable, RejectsMalformedTables) {
  static const FuncMapping descending[] = {{0x20, 0, SetR3To1}, {0x10, 0, SetR3To2}, {0, 0, nullptr}};
  static const FuncMapping duplicate[] = {{0x10, 0, SetR3To1}, {0x10, 0, SetR3To2}, {0, 0, nullptr}};
  // A null function ends the table only together with address 0; here it is an error.
  static const FuncMapping null_fn[] = {{0x10, 0, nullptr}, {0, 0, nullptr}};
  EXPECT_FALSE(ValidateFunctionTable(descending));
  EXPECT_FALSE(ValidateFunctionTable(duplicate));
  EXPECT_FALSE(ValidateFunctionTable(null_fn));
  EXPECT_FALSE(ValidateFunctionTable(nullptr));
  static const FuncMapping empty[] = {{0, 0, nullptr}};
  EXPECT_EQ(*ValidateFunctionTable(empty), 0u);
}

TEST(FunctionTable, MissingFunctionsAndTrapsAreLoggedWithTheirCodes) {
  ScopedFunctionRegistry scope;
  log::ScopedCapture capture;
  PPCContext ctx{};
  ctx.lr = 0x82000010;
  CallGuest(ctx, nullptr, 0x82001234);
  Trap(ctx, 22);
  // The missing call logs twice, once in CallGuest and once in the Trap it makes; the direct Trap
  // adds the third.
  EXPECT_EQ(capture.sink().Count("cpu", log::Level::kError), 3u);
  const std::vector<std::string> lines = capture.sink().Messages("cpu");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[0].find("0x82001234"), std::string::npos);
  EXPECT_EQ(lines[1], "trap 70196 (lr 0x82000010)");  // 0x10000 | the address's low half
  EXPECT_EQ(lines[2], "trap 22 (lr 0x82000010)");
}

TEST(Mmio, WindowsRouteLoadsAndStores) {
  log::ScopedCapture capture;
  uint32_t stored = 0, stored_offset = 0;
  ASSERT_TRUE(RegisterMmioWindow(0x7FC80000, {[](uint32_t off) { return off + 1; },
                                              [&](uint32_t off, uint32_t v) { stored_offset = off; stored = v; }}));
  // Refused for the low bits of the base, so the empty window does not replace the one above.
  EXPECT_FALSE(RegisterMmioWindow(0x7FC80004, {}));
  EXPECT_TRUE(IsMmioWindow(0x7FC8FFFC));
  EXPECT_EQ(MMIOLoad32(0x7FC80010), 0x11u);
  MMIOStore32(0x7FC80020, 99);
  EXPECT_EQ(stored_offset, 0x20u);
  EXPECT_EQ(stored, 99u);
  EXPECT_EQ(MMIOLoad32(0x7FEA0000), 0u);  // unmapped
  MMIOStore32(0x7FEA0000, 1);
  EXPECT_EQ(capture.sink().Count("cpu", log::Level::kWarning), 1u);  // once per window
  // The store callback refers to this test's locals, so the window must go before they do.
  UnregisterMmioWindow(0x7FC80000);
  EXPECT_FALSE(IsMmioWindow(0x7FC80000));
}

}  // namespace
}  // namespace rex::ppc
