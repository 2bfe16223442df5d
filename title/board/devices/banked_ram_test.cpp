#include <gtest/gtest.h>

#include "testing/board/device_fixture.h"
#include "title/board/devices/devices.h"

namespace title::board {
namespace {

using test::board::kUntouched16;
using test::board::kUntouched32;
using test::board::kUntouched8;

class BankedRamTest : public test::board::DeviceWindowsTest {
 protected:
  void SetUp() override {
    DeviceWindowsTest::SetUp();
    ResetSoundBoardLink();
  }
  static uint8_t Ram(size_t i) { return BoardBankedRam().bytes[i]; }
};

TEST_F(BankedRamTest, RegistersAfterReset) {
  EXPECT_EQ(R16(0x1A14000), 0x00FE);
  EXPECT_EQ(R16(0x1A14002), 0x007E);
  EXPECT_EQ(R8(0x1A14000), 0xFE);
  EXPECT_EQ(R8(0x1B14002), 0x7E);  // address bit 20 is ignored
  // Wide accesses do not serve the registers; the bytes between and above them are nothing.
  EXPECT_EQ(R32(0x1A14000), kUntouched32);
  EXPECT_EQ(R32(0x1A14002), kUntouched32);
  for (uint32_t a : {0x1A14001u, 0x1A14003u, 0x1A14004u, 0x1A0FFFFu, 0x1A20000u}) {
    EXPECT_EQ(R8(a), kUntouched8) << std::hex << a;
    EXPECT_EQ(R16(a), kUntouched16) << std::hex << a;
  }
  W32(0x1A14000, 0x12345678);
  WWords<2>(0x1A14000, {1, 2});
  EXPECT_EQ(R8(0x1A14000), 0xFE);
}

TEST_F(BankedRamTest, BankSelectAndByteOrder) {
  W16(0x1A14002, 0x1234);
  EXPECT_EQ(BoardBankedRam().bytes[kBankSelectOffset], 0x34);  // bank 0
  W32(0x1A10000, 0x11223344);
  EXPECT_EQ(Ram(0), 0x44);
  EXPECT_EQ(Ram(1), 0x33);
  EXPECT_EQ(Ram(2), 0x22);
  EXPECT_EQ(Ram(3), 0x11);
  EXPECT_EQ(R16(0x1A10002), 0x1122);
  EXPECT_EQ(R32(0x1B10000), 0x11223344u);
  // Bank 1: the same window address reaches RAM byte 0x4000.
  W16(0x1A14002, 0x0001);
  EXPECT_EQ(R32(0x1A10000), 0u);
  W8(0x1A10000, 0x77);
  EXPECT_EQ(Ram(0x4000), 0x77);
  EXPECT_EQ(Ram(0), 0x44);  // both banks keep their values
  W8(0x1A14002, 0x00);
  EXPECT_EQ(R8(0x1A10000), 0x44);
  W8(0x1A14002, 0x01);
  EXPECT_EQ(R8(0x1A10000), 0x77);
  // A write of 1 to the bank register, then a byte into the window: index 0x4010.
  W8(0x1A10010, 0x5A);
  EXPECT_EQ(Ram(0x4010), 0x5A);
  EXPECT_EQ(R8(0x1B10010), 0x5A);
  // Wide accesses keep the order of their words.
  WWords<4>(0x1A10100, {0x01020304, 0x05060708, 0x090A0B0C, 0x0D0E0F10});
  EXPECT_EQ(Ram(0x4100), 0x04);
  EXPECT_EQ(Ram(0x410F), 0x0D);
  EXPECT_EQ((RWords<3>(0x1A10104)), (std::array<uint32_t, 3>{0x05060708, 0x090A0B0C, 0x0D0E0F10}));
  EXPECT_EQ((RWords<2>(0x1B10100)), (std::array<uint32_t, 2>{0x01020304, 0x05060708}));
  W8(0x1A14000, 0x42);
  EXPECT_EQ(R16(0x1A14000), 0x0042);
  ResetSoundBoardLink();
  EXPECT_EQ(Ram(0x4100), 0);
  EXPECT_EQ(R8(0x1A14000), 0xFE);
  EXPECT_EQ(R8(0x1A14002), 0x7E);
}

}  // namespace
}  // namespace title::board
