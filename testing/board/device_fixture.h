// Fixture of the device-window tests: the page table with the device windows installed, every
// device at its program-start contents, and bus accessors whose reads start from a marker so a
// test sees whether a handler touched the destination.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "testing/board/board_records.h"
#include "testing/board/upper_services.h"
#include "title/board/bus/board_memory.h"
#include "title/board/bus/memory_bus.h"
#include "title/board/devices/devices.h"

namespace test::board {

// What a read leaves in a destination it does not touch.
inline constexpr uint8_t kUntouched8 = 0xA5;
inline constexpr uint16_t kUntouched16 = 0xA5A5;
inline constexpr uint32_t kUntouched32 = 0xA5A5A5A5;

class DeviceWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallUpperServices();
    test::board::ClearBoardMemory();
    title::board::ResetMemoryPageTable();
    title::board::InstallDeviceWindows();
    test::board::ClearDevices();
  }
  void TearDown() override {
    title::board::ResetMemoryPageTable();
    test::board::ClearDevices();
  }

  static uint8_t R8(uint32_t a) {
    uint8_t v = kUntouched8;
    title::board::BusRead8(&v, a);
    return v;
  }
  static uint16_t R16(uint32_t a) {
    uint16_t v = kUntouched16;
    title::board::BusRead16(&v, a);
    return v;
  }
  static uint32_t R32(uint32_t a) {
    uint32_t v = kUntouched32;
    title::board::BusRead32(&v, a);
    return v;
  }
  // A wide read of 2, 3 or 4 words.
  template <size_t N>
  static std::array<uint32_t, N> RWords(uint32_t a) {
    std::array<uint32_t, N> v;
    v.fill(kUntouched32);
    if constexpr (N == 2) title::board::BusRead64(v.data(), a);
    if constexpr (N == 3) title::board::BusRead96(v.data(), a);
    if constexpr (N == 4) title::board::BusRead128(v.data(), a);
    return v;
  }
  static void W8(uint32_t a, uint8_t v) { title::board::BusWrite8(a, &v); }
  // A 16-bit store of a register holding `v` (zero-extended).
  static void W16(uint32_t a, uint16_t v) {
    const uint32_t reg = v;
    title::board::BusWrite16(a, &reg);
  }
  static void W32(uint32_t a, uint32_t v) { title::board::BusWrite32(a, &v); }
  template <size_t N>
  static void WWords(uint32_t a, const std::array<uint32_t, N>& v) {
    if constexpr (N == 2) title::board::BusWrite64(a, v.data());
    if constexpr (N == 3) title::board::BusWrite96(a, v.data());
    if constexpr (N == 4) title::board::BusWrite128(a, v.data());
  }
};

}  // namespace test::board
