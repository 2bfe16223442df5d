#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "rex/base/log.h"
#include "testing/board/board_records.h"
#include "testing/board/device_fixture.h"
#include "testing/board/upper_services.h"
#include "title/board/board.h"
#include "title/board/devices/devices.h"
#include "title/board/display/display_ram.h"
#include "testing/memory/memory_fixture.h"
#include "title/display/board/board_display.h"
#include "title/display/display_list/display_list.h"
#include "testing/journal/call_journal.h"

namespace title::board {
namespace {

using test::journal::JournalOf;

class DisplayStateTest : public test::board::DeviceWindowsTest {
 protected:
  void SetUp() override {
    DeviceWindowsTest::SetUp();
    InstallDisplayWindows();
    ClearDisplayRecords();
    test::journal::ResetJournal();
    BoardDisplayState().SetByte(DisplayDeviceState::kDisplayEnableOffset, 1);
  }
  void TearDown() override {
    ClearDisplayRecords();
    test::journal::ResetJournal();
    DeviceWindowsTest::TearDown();
  }
  static DisplaySnapshot& Snap() { return GetDisplaySnapshot(); }
  static void SetLayerRegisters(std::array<uint16_t, 8> r) {
    for (uint32_t i = 0; i < 8; ++i) W16(0x100A000 + 2 * i, r[i]);
  }
  static std::array<uint16_t, 8> Set(uint32_t s) {
    std::array<uint16_t, 8> r{};
    for (uint32_t i = 0; i < 8; ++i) r[i] = Snap().LayerRegister(s, i);
    return r;
  }
  // Registers of the set the readers use: value and mode words per layer (R0/R4 for layer 0,
  // R2/R6 for layer 1, R1/R5 for layer 2, R3/R7 for layer 3).
  static void SetReadSet(std::array<uint16_t, 8> r) {
    for (uint32_t i = 0; i < 8; ++i) Snap().SetLayerRegister(Snap().ReadIndex(), i, r[i]);
  }
};

TEST_F(DisplayStateTest, ThreeHandOversMoveTheRing) {
  struct Step {
    uint8_t write, read;
    uint16_t count;
  } steps[] = {{1, 0, 1}, {0, 0, 2}, {1, 1, 2}};
  for (uint32_t i = 0; i < 3; ++i) {
    SetLayerRegisters({static_cast<uint16_t>(0x10 + i), 1, 2, 3, 4, 5, 6, 7});
    SnapshotDisplayState();
    EXPECT_EQ(Snap().WriteIndex(), steps[i].write) << i;
    EXPECT_EQ(Snap().ReadIndex(), steps[i].read) << i;
    EXPECT_EQ(Snap().SetCount(), steps[i].count) << i;
    EXPECT_EQ(Set(steps[i].write), (std::array<uint16_t, 8>{static_cast<uint16_t>(0x10 + i), 1, 2, 3, 4, 5, 6, 7}));
  }
  // From the third hand-over on, the readers see the registers latched at the latest one.
  EXPECT_EQ(Set(Snap().ReadIndex())[0], 0x12);
}

TEST_F(DisplayStateTest, HandOverCopiesTheLiveTables) {
  W32(0x1000000, 0x11223344);
  W32(0x1008FFC, 0x55667788);
  W32(0x1800000, 0x99AABBCC);
  W16(0x18100A0, 0x00DD);  // side entry 0
  SnapshotDisplayState();
  const rex::ByteView copy = Snap().DisplayRamCopy();
  EXPECT_EQ(copy.Le32(0), 0x11223344u);
  EXPECT_EQ(copy.Be32(0x8FFC), 0x55667788u);
  EXPECT_EQ(Snap().TileTableCopy().Le32(0), 0x99AABBCCu);
  EXPECT_EQ(Snap().RampSideTableCopy().U8(0), 0xDD);
  // The live tables change on; the snapshot keeps the frame's.
  W32(0x1000000, 0);
  EXPECT_EQ(Snap().DisplayRamCopy().Le32(0), 0x11223344u);
}

// The frame end copies only the blocks written since the one before; over frames of writes
// through every window and width (edges of blocks, windows and tables among them, the mirror,
// the layer registers' spill into the tile table, ramp side entries, a whole-record writer),
// each snapshot's copies still equal the live tables in full.
TEST_F(DisplayStateTest, HandOverCopiesEveryWrittenByteAcrossFrames) {
  using Live = DisplayDeviceState;
  auto expect_copies_equal_live = [](int frame) {
    const rex::ByteView live = std::as_const(BoardDisplayState()).Bytes();
    const rex::ByteView copy = Snap().DisplayRamCopy();
    for (uint32_t i = 0; i < Live::kDisplayRamSize; ++i)
      ASSERT_EQ(copy.U8(i), live.U8(Live::kDisplayRamOffset + i)) << "frame " << frame << " display RAM byte " << i;
    for (uint32_t i = 0; i < Live::kTileTableSize; ++i)
      ASSERT_EQ(Snap().TileTableCopy().U8(i), live.U8(Live::kTileTableOffset + i)) << "frame " << frame << " tile byte " << i;
    for (uint32_t i = 0; i < Live::kRampSideTableSize; ++i)
      ASSERT_EQ(Snap().RampSideTableCopy().U8(i), live.U8(Live::kRampSideTableOffset + i)) << "frame " << frame << " side " << i;
  };
  // Addresses of page 16's live windows and page 24's tile table and ramp window, with the
  // edges where a write reaches into the next block, window or table.
  const uint32_t edges[] = {0x1000000, 0x100003E, 0x1000040, 0x1007FFE, 0x1008000, 0x1008FFC, 0x1008FFE,
                            0x100A000, 0x100A00C, 0x100A00E, 0x1010000, 0x1018FFE, 0x1019010, 0x101B00E,
                            0x101B070, 0x1800000, 0x180003E, 0x1801FFC, 0x1801FFE, 0x18100A0, 0x18140A0,
                            0x18182A0, 0x1818FA0};
  std::mt19937 random(107);
  uint32_t value = 0x01020304;
  for (int frame = 0; frame < 24; ++frame) {
    const int writes = frame % 6 == 5 ? 0 : 1 + static_cast<int>(random() % 40);
    for (int w = 0; w < writes; ++w) {
      uint32_t a = edges[random() % std::size(edges)];
      if (random() % 2) a = (a & ~0xFFFFu) | ((a + 2 * (random() % 0x400)) & 0xFFFEu);
      value = value * 0x9E3779B9u + 0x7F4A7C15u;
      switch (random() % 5) {
        case 0: W8(a, static_cast<uint8_t>(value)); break;
        case 1: W16(a, static_cast<uint16_t>(value)); break;
        case 2: W32(a, value); break;
        case 3: WWords<2>(a, {value, ~value}); break;
        default: WWords<4>(a, {value, ~value, value >> 3, value << 5}); break;
      }
    }
    if (frame == 17) BoardDisplayState().Bytes().SetLe32(0x4000, value);  // a writer that names no bytes
    SnapshotDisplayState();
    expect_copies_equal_live(frame);
    if (HasFatalFailure()) return;
  }
}

TEST_F(DisplayStateTest, LayerHidingAndThePatternLatch) {
  // displayEnable 0: R4-R7 of the new set are 0x8000, the hiding flags unasked.
  SetLayerRegisters({1, 2, 3, 4, 0x0123, 0x0456, 0x0789, 0x7FFF});
  BoardDisplayState().SetByte(DisplayDeviceState::kDisplayEnableOffset, 0);
  SetDisplayControlFlags(1, -1, 1, 1);
  SnapshotDisplayState();
  EXPECT_EQ(Set(Snap().WriteIndex()), (std::array<uint16_t, 8>{1, 2, 3, 4, 0x8000, 0x8000, 0x8000, 0x8000}));
  // Enabled: hiding only adds bit 15.
  BoardDisplayState().SetByte(DisplayDeviceState::kDisplayEnableOffset, 1);
  SetLayerRegisters({1, 2, 3, 4, 0x0123, 0x0123, 0x8456, 0x0789});
  SnapshotDisplayState();
  EXPECT_EQ(Set(Snap().WriteIndex()), (std::array<uint16_t, 8>{1, 2, 3, 4, 0x0123, 0x8123, 0x8456, 0x0789}));
  // (1, 0, -5, 0): [0] cleared, [2] set, [1] and [3] as they were.
  BoardDisplayState().SetByte(DisplayDeviceState::kLayerHiddenOffset + 0, 1);
  BoardDisplayState().SetByte(DisplayDeviceState::kLayerHiddenOffset + 3, 1);
  SetDisplayControlFlags(1, 0, -5, 0);
  std::array<uint8_t, 4> hidden{};
  for (uint32_t k = 0; k < 4; ++k) hidden[k] = BoardDisplayState().LayerHidden(k);
  EXPECT_EQ(hidden, (std::array<uint8_t, 4>{0, 1, 1, 1}));
  // The pattern latch: pending moves to changed; no pending leaves changed alone.
  W16(0x1080000, 0x1234);
  SnapshotDisplayState();
  EXPECT_EQ(BoardDisplayState().Byte(DisplayDeviceState::kPatternsPendingOffset), 0);
  EXPECT_EQ(BoardDisplayState().Byte(DisplayDeviceState::kPatternsChangedOffset), 1);
  SnapshotDisplayState();
  EXPECT_EQ(BoardDisplayState().Byte(DisplayDeviceState::kPatternsChangedOffset), 1);
}

TEST_F(DisplayStateTest, Readers) {
  // The mode reader (second-group register of layer 0 is R4).
  struct ModeCase {
    uint16_t mode;
    uint32_t value;
  } modes[] = {{0x0000, 0}, {0x2000, 1}, {0x4000, 2}, {0x6000, 1}, {0x8000, 3}, {0xA000, 3}};
  for (const auto& c : modes) {
    SetReadSet({0, 0, 0, 0, c.mode, 0, 0, 0});
    EXPECT_EQ(ReadSnapshotLayerValue(0), c.value) << c.mode;
  }
  // C: minus the 9-bit (10-bit with bit 13) field of the mode word.
  struct CCase {
    uint16_t mode;
    int32_t value;
  } cs[] = {{0x01FF, 1}, {0x0100, 256}, {0x00FF, -255}, {0x21FF, -511}, {0x2200, 512}, {0x0000, 0}};
  for (const auto& c : cs) {
    SetReadSet({0, 0, 0, 0, 0, 0, c.mode, 0});  // R6: layer 1's mode word
    EXPECT_EQ(ReadSnapshotLayerValueC(1), c.value) << c.mode;
  }
  EXPECT_EQ(ReadSnapshotLayerValueC(4), 0);
  // B: the signed value word; 10 bits for layers 0 and 1 with bit 14 of the mode word.
  struct BCase {
    uint32_t layer;
    uint16_t value, mode;
    int32_t result;
  } bs[] = {{0, 0x01FF, 0, -1},      {0, 0x00FF, 0, 255},      {0, 0x8005, 0, 0},        {0, 0x01FF, 0x4000, 511},
            {0, 0x03FF, 0x4000, -1}, {2, 0x01FF, 0x4000, -1},  {1, 0x0200, 0x4000, -512}, {3, 0x0100, 0, -256}};
  for (const auto& c : bs) {
    std::array<uint16_t, 8> r{};
    const uint32_t m[4] = {0, 2, 1, 3};
    r[m[c.layer]] = c.value;
    r[4 + m[c.layer]] = c.mode;
    SetReadSet(r);
    EXPECT_EQ(ReadSnapshotLayerValueB(c.layer), c.result) << c.layer << " " << c.value << " " << c.mode;
  }
  EXPECT_EQ(ReadSnapshotLayerValueB(4), 0);
  // D: a line table read from base 510 wraps to entries 0 and 1.
  std::array<uint8_t, 1024> table{};
  for (uint32_t e = 0; e < 512; ++e) rex::StoreBe16(table.data() + 2 * e, static_cast<uint16_t>(0x1000 + e));
  std::array<uint8_t, 8> out{};
  SetReadSet({0x8000, 0, 0, 0, 0x0002, 0, 0, 0});  // base: minus the field 2, that is entry 510
  EXPECT_EQ(ReadSnapshotLayerValueD(0, rex::ByteView(table.data(), table.size()), rex::MutableByteView(out.data(), out.size()), 4), 1u);
  std::vector<uint16_t> got;
  for (uint32_t k = 0; k < 4; ++k) got.push_back(rex::LoadBe16(out.data() + 2 * k));
  EXPECT_EQ(got, (std::vector<uint16_t>{0x1000 + 510, 0x1000 + 511, 0x1000, 0x1001}));
  out.fill(0xEE);
  SetReadSet({0x0000, 0, 0, 0, 0x0002, 0, 0, 0});  // bit 15 clear: nothing
  EXPECT_EQ(ReadSnapshotLayerValueD(0, rex::ByteView(table.data(), table.size()), rex::MutableByteView(out.data(), out.size()), 4), 0u);
  EXPECT_EQ(out[0], 0xEE);
  SetReadSet({0x8000, 0, 0, 0, 0x0002, 0, 0, 0});
  EXPECT_EQ(ReadSnapshotLayerValueD(0, rex::ByteView(table.data(), table.size()), rex::MutableByteView(out.data(), 2), 4), 1u);
  EXPECT_EQ(out[2], 0xEE);  // the destination ends where its view ends
  // E: bit 15 of R0 for layers 0 and 2, of R2 for layers 1 and 3.
  SetReadSet({0, 0, 0x8000, 0, 0, 0, 0, 0});
  EXPECT_EQ(ReadSnapshotLayerValueE(1), 1u);
  EXPECT_EQ(ReadSnapshotLayerValueE(3), 1u);
  EXPECT_EQ(ReadSnapshotLayerValueE(0), 0u);
  SetReadSet({0x8000, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(ReadSnapshotLayerValueE(2), 1u);
  EXPECT_EQ(ReadSnapshotLayerValueE(0), 1u);
  EXPECT_EQ(ReadSnapshotLayerValueE(1), 0u);
  EXPECT_EQ(ReadSnapshotLayerValueE(5), 0u);
  // A read index of 2 or more has no set.
  Snap().SetReadIndex(2);
  EXPECT_EQ(ReadSnapshotLayerValue(0), 0u);
  EXPECT_EQ(ReadSnapshotLayerValueE(2), 0u);
}

TEST_F(DisplayStateTest, ClearColourTablesFillsBothTables) {
  W32(0x1002000, 0x12345678);  // past the colour entries
  ClearColourTables(0xABCD);
  for (uint32_t i = 0; i < 4096; ++i) {
    ASSERT_EQ(BoardDisplayState().Bytes().Be16(2 * i), 0xABCD) << i;
    ASSERT_EQ(Snap().DisplayRamCopy().Be16(2 * i), 0xABCD) << i;
  }
  EXPECT_EQ(R32(0x1002000), 0x12345678u);
  EXPECT_EQ(Snap().DisplayRamCopy().Be16(0x2000), 0);
}

class DisplayStartUpTest : public title::memory::MemoryTest {
 protected:
  void SetUp() override {
    MemoryTest::SetUp();
    test::board::InstallUpperServices();
    title::memory::InitMemoryManager();
    test::journal::ResetJournal();
  }
  void TearDown() override {
    title::display::DestroyDisplayListSystem();
    ClearDisplayRecords();
    test::board::ClearDevices();
    test::journal::ResetJournal();
    MemoryTest::TearDown();
  }
};

TEST_F(DisplayStartUpTest, BootSetUpOrder) {
  GetDisplaySnapshot().SetSetCount(2);
  BoardDisplayState().SetByte(DisplayDeviceState::kTablesChangedOffset, 1);
  SetGeometryWord(kChangeCountersOffset + 8, 5);
  InitBoardDevices();
  InitDisplayTables();
  EXPECT_NE(title::display::CurrentTileLayerBuffer(), nullptr);  // the tile renderer took its buffer
  EXPECT_NE(title::display::DisplayListWork(), nullptr);  // the display-list processing is made
  EXPECT_EQ(BoardDisplayState().Byte(DisplayDeviceState::kDisplayEnableOffset), 1);
  EXPECT_EQ(BoardDisplayState().Byte(DisplayDeviceState::kTablesChangedOffset), 0);
  EXPECT_EQ(GetDisplaySnapshot().SetCount(), 0);
  EXPECT_EQ(GeometryWord(kListSizeOffset), 0xFFFFFFFFu);
  EXPECT_EQ(GeometryByte(kParametersChangedOffset), 1);
  EXPECT_EQ(ReadGeometryTable(2), 0u);
}

TEST_F(DisplayStartUpTest, NoTileBufferWhenTheHeapHasNoRoomForIt) {
  // Most of heap kind 6 taken, so the tile renderer's buffer cannot be had.
  ASSERT_NE(title::memory::HeapAllocate(6, 3u << 20, 0, 0), 0u);
  rex::log::ScopedCapture capture;
  InitBoardDevices();
  EXPECT_EQ(capture.sink().Messages("board.display").size(), 1u);
  EXPECT_EQ(BoardDisplayState().Byte(DisplayDeviceState::kDisplayEnableOffset), 1);
}

// The draw's flush hands both change flags to the tile renderer, which converts the patterns and
// colours into its buffer, and clears them.
TEST_F(DisplayStartUpTest, FlushHandsTheFlagsToTheRendererAndClearsThem) {
  rex::log::ScopedCapture capture;  // the tile renderer's targets (no texture manager here)
  InitBoardDevices();
  const uint8_t* texels = title::display::CurrentTileLayerBuffer();
  ASSERT_NE(texels, nullptr);
  const rex::MutableByteView snap = GetDisplaySnapshot().Bytes();
  snap.SetU8(DisplaySnapshot::kPatternRamOffset + 1, 0x10);  // the first pattern's pixel 3 is 1
  BoardDisplayState().Bytes().SetLe16(DisplayDeviceState::kTileTableOffset, 1);  // colour 0 is blue 1
  BoardDisplayState().SetByte(DisplayDeviceState::kPatternsPendingOffset, 1);
  BoardDisplayState().SetByte(DisplayDeviceState::kTablesChangedOffset, 1);
  SnapshotDisplayState();
  FlushDisplayTableChanges();
  EXPECT_EQ(texels[3], 1);
  EXPECT_EQ(texels[title::display::kColourTexelsOffset + 2], 8);
  EXPECT_EQ(BoardDisplayState().Byte(DisplayDeviceState::kPatternsChangedOffset), 0);
  EXPECT_EQ(BoardDisplayState().Byte(DisplayDeviceState::kTablesChangedOffset), 0);
  // The next flush has no flag: nothing is converted again.
  snap.SetU8(DisplaySnapshot::kPatternRamOffset + 1, 0x20);
  FlushDisplayTableChanges();
  EXPECT_EQ(texels[3], 1);
  title::display::InitTileRenderer(0, 0);  // the renderer lets go of the buffer
}

}  // namespace
}  // namespace title::board
