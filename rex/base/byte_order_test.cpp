/*
 * Checks the raw loads and stores against fixed byte patterns, and the views at and just past the
 * ends of a six-byte array.
 */
#include "rex/base/byte_order.h"

#include <gtest/gtest.h>

namespace rex {
namespace {

TEST(ByteOrder, LoadsAndStoresInBothOrders) {
  uint8_t b[8] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};
  EXPECT_EQ(LoadBe16(b), 0x1234);
  EXPECT_EQ(LoadLe16(b), 0x3412);
  EXPECT_EQ(LoadBe32(b), 0x12345678u);
  EXPECT_EQ(LoadLe32(b), 0x78563412u);
  EXPECT_EQ(LoadBe64(b), 0x123456789ABCDEF0ull);
  EXPECT_EQ(LoadLe64(b), 0xF0DEBC9A78563412ull);

  uint8_t out[4] = {};
  StoreBe32(out, 0xA1B2C3D4);
  EXPECT_EQ(out[0], 0xA1);
  EXPECT_EQ(out[3], 0xD4);
  StoreLe16(out, 0xBEEF);
  EXPECT_EQ(out[0], 0xEF);
  EXPECT_EQ(out[1], 0xBE);
  // Reading the bits back as an integer pins the byte order; the float round trip alone would also
  // pass if load and store shared the same mistake.
  StoreBeF32(out, 1.0f);
  EXPECT_EQ(LoadBe32(out), 0x3F800000u);
  EXPECT_EQ(LoadBeF32(out), 1.0f);
}

TEST(ByteOrder, ViewsStayInsideTheirBytes) {
  uint8_t b[6] = {1, 2, 3, 4, 5, 6};
  ByteView v(b, sizeof b);
  EXPECT_TRUE(v.Has(2, 4));
  EXPECT_FALSE(v.Has(3, 4));
  EXPECT_FALSE(v.Has(SIZE_MAX, 2));  // no wrap-around
  // Even an empty range must start no later than the end, which is offset 6.
  EXPECT_FALSE(v.Has(7, 0));
  EXPECT_EQ(v.Be32(2), 0x03040506u);
  EXPECT_EQ(v.Be32(3), 0u);  // outside: zero, never a read past the end
  EXPECT_EQ(v.Sub(4).size(), 2u);
  EXPECT_EQ(v.Sub(9).size(), 0u);

  MutableByteView m(b, sizeof b);
  EXPECT_TRUE(m.SetLe16(4, 0x0A0B));
  EXPECT_EQ(b[4], 0x0B);
  EXPECT_FALSE(m.SetBe32(3, 0xFFFFFFFF));
  EXPECT_EQ(b[3], 4);  // a refused write changes nothing
  // 5 + 2 ends at 7, one byte too far.
  EXPECT_FALSE(m.Fill(5, 0, 2));
}

}  // namespace
}  // namespace rex
